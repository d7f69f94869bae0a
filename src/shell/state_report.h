// The program's state as JSON, under the program's own names, for the
// hosts' state captures. Passwords never appear in it.
#pragma once
#include <string>

#include "base/json_writer.h"
#include "shell/program.h"

namespace pc {
class Machine;
}

namespace stackle {

// With the machine's facts the host read.
std::string programStateJson(pc::Machine& pc, const program::MachineFacts& facts);

// The title, logo, help, options and chart screens' own records.
void reportScreenState(JsonWriter& j);

}  // namespace stackle
