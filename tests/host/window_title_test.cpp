// The window's title: a lasting title, and notices over it for a while.
#include "host/window_title.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using host::WindowTitle;
using namespace std::chrono_literals;
using Shown = std::optional<std::string>;

// expire returns the new text only when the shown title changes and std::nullopt otherwise.
TEST(WindowTitle, ANoticeShowsForFourSecondsAndTheLastingTitleComesBack) {
  WindowTitle title;
  auto t = WindowTitle::Clock::now();
  EXPECT_EQ(title.setLasting("Stackle - waiting for a guest, join code k7mq-2xpa"),
            Shown("Stackle - waiting for a guest, join code k7mq-2xpa"));
  EXPECT_EQ(title.notice("screenshot saved as /g/s.png", t), Shown("Stackle - screenshot saved as /g/s.png"));
  EXPECT_EQ(title.expire(t + 3s), std::nullopt);
  EXPECT_EQ(title.shown(), "Stackle - screenshot saved as /g/s.png");
  // A notice set at t ends at exactly t + 4s, not later.
  EXPECT_EQ(title.expire(t + 4s), Shown("Stackle - waiting for a guest, join code k7mq-2xpa"));
  EXPECT_EQ(title.expire(t + 9s), std::nullopt);
}

// The second notice, given at t + 3s, runs to t + 7s, so the first notice's end at t + 4s changes
// nothing.
TEST(WindowTitle, ALaterNoticeIsNotCutShortByTheEarlierOnesEnd) {
  WindowTitle title;
  auto t = WindowTitle::Clock::now();
  title.notice("screenshot saved as /g/s.png", t);
  EXPECT_EQ(title.notice("controllers left: Pad, right: none", t + 3s),
            Shown("Stackle - controllers left: Pad, right: none"));
  EXPECT_EQ(title.expire(t + 4s), std::nullopt) << "the first notice's end";
  EXPECT_EQ(title.shown(), "Stackle - controllers left: Pad, right: none");
  // With no lasting title ever set, the plain name comes back.
  EXPECT_EQ(title.expire(t + 7s), Shown("Stackle"));
}

TEST(WindowTitle, ALastingTitleSetDuringANoticeWaitsForItsEnd) {
  WindowTitle title;
  auto t = WindowTitle::Clock::now();
  title.notice("controllers left: Pad, right: none", t);
  // The shown text does not change, so no new title is returned until the notice expires.
  EXPECT_EQ(title.setLasting("Stackle - network game, host (left player)"), std::nullopt);
  EXPECT_EQ(title.shown(), "Stackle - controllers left: Pad, right: none");
  EXPECT_EQ(title.expire(t + 4s), Shown("Stackle - network game, host (left player)"));
}

}  // namespace
