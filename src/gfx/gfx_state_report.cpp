#include "gfx/gfx_state_report.h"

#include "gfx/effects.h"
#include "gfx/video_modes.h"

namespace stackle {

void reportGraphicsState(JsonWriter& j) {
  j.value("graphicsLevel", graphicsLevel);
  j.value("panPosition", panPosition);
  j.value("panTarget", panTarget);
}

}  // namespace stackle
