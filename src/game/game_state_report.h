// The game's records in the program's state report.
#pragma once
#include "base/json_writer.h"

namespace stackle {

void reportGameState(JsonWriter& j);

}  // namespace stackle
