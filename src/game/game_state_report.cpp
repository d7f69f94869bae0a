#include "shell/state_report.h"

namespace stackle {

void reportGameState(JsonWriter& j) {
  j.beginObject("game").endObject();
}

}  // namespace stackle
