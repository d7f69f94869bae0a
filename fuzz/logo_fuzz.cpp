// The logo file: whatever "dalsign.3d" holds is read, or the built-in logo
// stands in, and the logo turns and is drawn for a few frames on both title
// screens, the 350-row and the 200-row one.
#include "fuzz_support.h"
#include "gfx/graphlib.h"

namespace {

using namespace stackle;

constexpr int kFrames = 3;

// One machine for the process: each input starts by setting the title's
// video mode, which is all the drawing depends on, and a fresh adapter's
// megabyte of video memory would cost more than the drawing.
pc::Machine& machine() {
  static std::unique_ptr<pc::Machine> m = fuzz::makeMachine(fuzz::Video::Vga);
  return *m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::GameDir& dir = fuzz::GameDir::get();
  dir.write("dalsign.3d", data, size);
  for (std::int16_t graphicsMode : {0, 3}) {
    stackle::resetProgram();
    settings.graphicsMode = graphicsMode;
    pc::Machine* m = &machine();
    FUZZ_CHECK(fuzz::runs([&] {
      enterTitleVideoMode(*m);
      loadLogo(*m);
      FUZZ_CHECK(logoState.logoPolygonCount >= 0 && logoState.logoPolygonCount <= kLogoPolygons);
      for (int frame = 0; frame < kFrames; ++frame) {
        drawLogo(*m);
        advanceLogo();
      }
    }));
    FUZZ_CHECK(titleHeight == (graphicsMode == 3 ? 200 : 350));
  }
  return 0;
}
