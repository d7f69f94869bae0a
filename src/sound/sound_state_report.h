// The sound records in the program's state report.
#pragma once
#include "base/json_writer.h"

namespace stackle {

void reportSoundState(JsonWriter& j);

}  // namespace stackle
