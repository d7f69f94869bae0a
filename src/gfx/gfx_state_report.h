// The graphics records in the program's state report.
#pragma once
#include "base/json_writer.h"

namespace stackle {

void reportGraphicsState(JsonWriter& j);

}  // namespace stackle
