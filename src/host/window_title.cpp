/*
 * Keeps a lasting title and the newest notice, which covers it for kNoticeTime; a notice ends only
 * when expire is called at or after its deadline.
 */
#include "host/window_title.h"

namespace host {

std::optional<std::string> WindowTitle::setLasting(const std::string& title) {
  lasting_ = title;
  if (notice_) return std::nullopt;  // shown when the notice runs out
  return lasting_;
}

std::optional<std::string> WindowTitle::notice(const std::string& text, Clock::time_point now) {
  notice_ = "Stackle - " + text;
  noticeUntil_ = now + kNoticeTime;
  return notice_;
}

std::optional<std::string> WindowTitle::expire(Clock::time_point now) {
  // With no notice, or before the deadline, nothing changes; afterwards the lasting title comes
  // back, including one set while the notice showed.
  if (!notice_ || now < noticeUntil_) return std::nullopt;
  notice_.reset();
  return lasting_;
}

}  // namespace host
