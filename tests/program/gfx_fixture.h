// A machine with a display adapter, and the program's graphics records
// reset, for tests of the game screen's drawing.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/records.h"
#include "gfx/blocks.h"
#include "gfx/effects.h"
#include "gfx/graphlib.h"
#include "gfx/video_modes.h"
#include "pc/display.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "shell/entry.h"
#include "support/picture_file.h"

namespace gfx_testing {

class GfxTest : public ::testing::Test {
 protected:
  void makeMachine(pc::AdapterKind kind = pc::AdapterKind::Svga, bool blockBuffer = true) {
    pc::Machine::Config c;
    c.gameDir = "/nonexistent";
    c.seed = 7;
    machine = std::make_unique<pc::Machine>(c, std::make_unique<pc::Display>(kind));
    machine->srand(7);
    stackle::resetProgram();
    if (blockBuffer) {
      stackle::blockImageBuffer = machine->allocate(stackle::kBlockImageBufferSize, "blocks");
      stackle::memoryFeatures |= stackle::kBlockImageBufferBit;
    }
  }
  void SetUp() override { makeMachine(); }
  pc::Display& display() { return *machine->display(); }

  // Enters the game mode for a graphics option and draws the screen's
  // background and both wells.
  void gameScreen(int graphicsMode) {
    stackle::settings.graphicsMode = static_cast<std::int16_t>(graphicsMode);
    stackle::enterGameVideoMode(*machine);
    stackle::drawScreenBackground(*machine);
    stackle::drawWell(*machine, 0);
    stackle::drawWell(*machine, 1);
  }

  // The colour index of a pixel of the active picture (planar, two-colour
  // or 256-colour), read from the adapter's memory.
  int pixel(int x, int y) {
    pc::Display& d = display();
    switch (d.currentMode()) {
      case 0x38: return d.memoryByte(static_cast<std::uint32_t>(1024 * y + x));
      case 0x06: {
        // The CGA layout at B8000h, held in plane 0.
        std::uint32_t a = (y & 1 ? 0x2000u : 0u) + static_cast<std::uint32_t>((y / 2) * 80 + x / 8);
        return (d.planeByte(0, a) >> (7 - x % 8)) & 1;
      }
      default: {
        int v = 0;
        auto a = static_cast<std::uint32_t>(y * 80 + x / 8);
        for (int p = 0; p < 4; ++p) v |= ((d.planeByte(p, a) >> (7 - x % 8)) & 1) << p;
        return v;
      }
    }
  }

  // With STACKLE_TEST_PICTURES set to a directory, writes the picture there
  // (NAME.ppm) for a person to look at.
  void dump(const std::string& name) {
    const char* dir = std::getenv("STACKLE_TEST_PICTURES");
    if (!dir) return;
    pc::Frame f;
    display().scanOut(f);
    testing_support::writePicture(f, std::string(dir) + "/" + name + ".ppm");
  }

  std::unique_ptr<pc::Machine> machine;
};

}  // namespace gfx_testing
