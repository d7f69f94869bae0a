/*
 * Adds the graphics level and the current and target pan positions to the state report.
 */
#include "gfx/gfx_state_report.h"

#include "gfx/effects.h"
#include "gfx/video_modes.h"

namespace stackle {

void reportGraphicsState(JsonWriter& j) {
  j.value("graphicsLevel", graphicsLevel);
  j.value("panPosition", effects.panPosition);
  j.value("panTarget", effects.panTarget);
}

}  // namespace stackle
