// A message the machine has for the user: a file it could not save, a
// synthesizer left without its sound font. A device never writes to the
// user itself; it hands the message on, and the host shows it as it shows
// everything (a terminal's standard error, a web page's console).
#pragma once
#include <functional>
#include <string>

namespace pc {

// One line of text, without its line end; may be called from the sound
// thread. Empty: the message is dropped.
using UserMessage = std::function<void(const std::string&)>;

}  // namespace pc
