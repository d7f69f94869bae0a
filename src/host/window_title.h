#pragma once
// The window's title: a lasting title ("Stackle", or what a network game
// says while it waits and plays) and, for a few seconds, a notice over it
// (where a screenshot went, which controller plays which side). One notice
// shows at a time, the newest; when it runs out the lasting title comes
// back, whatever was set while the notice showed.

#include <chrono>
#include <optional>
#include <string>

namespace host {

class WindowTitle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kNoticeTime = std::chrono::seconds(4);

  // Each call gives the text to show when what the window should show
  // changed, and nothing when it stays as it is.
  std::optional<std::string> setLasting(const std::string& title);
  std::optional<std::string> notice(const std::string& text, Clock::time_point now);
  std::optional<std::string> expire(Clock::time_point now);

  const std::string& shown() const { return notice_ ? *notice_ : lasting_; }

 private:
  std::string lasting_ = "Stackle";
  std::optional<std::string> notice_;
  Clock::time_point noticeUntil_;
};

}  // namespace host
