// Vertical retrace on virtual time, as status register 1 shows it.
#include <gtest/gtest.h>

#include <vector>

#include "display_test_util.h"

namespace pc {
namespace {

using test::Rig;

TEST(DisplayTiming, RetraceEdgesComeAtTheModesFrameRate) {
  struct Case {
    AdapterKind kind;
    std::uint8_t mode;
    double hz;
  };
  for (Case c : {Case{AdapterKind::Svga, 0x03, 70.09}, Case{AdapterKind::Svga, 0x06, 70.09},
                 Case{AdapterKind::Svga, 0x10, 70.09}, Case{AdapterKind::Svga, 0x12, 59.94},
                 Case{AdapterKind::Svga, 0x38, 70.07}, Case{AdapterKind::Ega, 0x10, 59.70},
                 Case{AdapterKind::Cga, 0x06, 59.92}}) {
    SCOPED_TRACE(testing::Message() << adapterKindName(c.kind) << " mode " << std::hex << int(c.mode));
    Rig rig(c.kind);
    rig.now = 123457;
    rig.setMode(c.mode);
    EXPECT_NEAR(rig.display.refreshHz(), c.hz, 0.01);

    // Walk 20 frames edge by edge; the status port agrees on either side.
    std::vector<Clocks> rises, falls;
    Clocks t = rig.now + 1000;
    while (rises.size() < 20) {
      const Clocks edge = rig.display.nextRetraceEdge(t);
      ASSERT_GT(edge, t);
      rig.now = edge - 1;
      const bool before = rig.in(0x3DA) & 0x08;
      rig.now = edge;
      const std::uint8_t status = rig.in(0x3DA);
      const bool after = status & 0x08;
      ASSERT_NE(before, after);
      EXPECT_EQ(before, rig.display.inVerticalRetrace(edge - 1));
      if (after) {
        EXPECT_TRUE(status & 0x01);  // no picture during retrace
      }
      (after ? rises : falls).push_back(edge);
      t = edge;
    }
    const double frame = kTimerHz / rig.display.refreshHz();
    for (std::size_t i = 1; i < rises.size(); ++i) EXPECT_NEAR(double(rises[i] - rises[i - 1]), frame, 1.5);
    // The pulse lasts a few scan lines: tens of microseconds up to a millisecond.
    const Clocks pulse = falls.back() > rises.back() ? falls.back() - rises.back() : falls.back() - rises[rises.size() - 2];
    EXPECT_GT(clocksToUs(pulse), 40u);
    EXPECT_LT(clocksToUs(pulse), 1100u);
  }
}

TEST(DisplayTiming, DisplayDisabledBitFollowsLinesAndFrames) {
  Rig rig;
  rig.setMode(0x12);
  // Over one frame, bit 0 is set about (1 - 640/800 * 480/525) of the time.
  int disabled = 0, samples = 0;
  for (Clocks t = 0; t < 19900; ++t, ++samples) disabled += rig.display.inDisplayDisabled(t);
  EXPECT_NEAR(double(disabled) / samples, 1 - 0.8 * 480 / 525, 0.02);
}

TEST(DisplayTiming, ReadingStatusResetsTheAttributeFlipFlop) {
  Rig rig;
  rig.out(0x3C0, 0x31);  // index: overscan, palette source on
  rig.in(0x3DA);         // back to index
  rig.out(0x3C0, 0x32);  // index: colour plane enable
  rig.out(0x3C0, 0x05);
  EXPECT_EQ(rig.display.attribute(0x12), 0x05);
  EXPECT_EQ(rig.display.attribute(0x11), 0x00);
  EXPECT_EQ(rig.in(0x3C0), 0x32);
}

}  // namespace
}  // namespace pc
