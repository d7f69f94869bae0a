#include "pc/mpu401.h"

namespace pc {

int MidiMessage::size() const {
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;  // program change, channel pressure: one data byte
  switch (status) {
    case 0xF1:  // time code quarter frame
    case 0xF3:  // song select
      return 2;
    case 0xF2:  // song position
      return 3;
    default:
      return 1;
  }
}

// ---- the interface -------------------------------------------------------------

std::uint8_t Mpu401::in(std::uint16_t port, Clocks) {
  if (port == kStatusPort) return incoming_.empty() ? kNoData : 0x00;
  if (incoming_.empty()) return 0xFF;
  std::uint8_t byte = incoming_.front();
  incoming_.pop_front();
  return byte;
}

void Mpu401::out(std::uint16_t port, std::uint8_t value, Clocks now) {
  if (port == kDataPort) {
    if (uart_ && sink_) sink_(now, value);
    return;
  }
  // In UART mode the interface listens only for its reset.
  if (value == kReset) {
    uart_ = false;
    incoming_.push_back(kAcknowledge);
  } else if (value == kUartMode && !uart_) {
    uart_ = true;
    incoming_.push_back(kAcknowledge);
  }
}

// ---- the byte stream -------------------------------------------------------------

void MidiParser::feed(Clocks time, std::uint8_t byte) {
  if (byte >= 0xF8) {  // real-time: a message of its own, wherever it falls
    sink_(time, MidiMessage{byte, 0, 0});
    return;
  }
  if (byte & 0x80) {
    // Any other status byte ends system-exclusive data and starts afresh.
    inSysex_ = byte == 0xF0;
    status_ = byte == 0xF0 || byte == 0xF7 ? 0 : byte;
    have_ = 0;
    if (status_ && MidiMessage{status_, 0, 0}.size() == 1) {
      sink_(time, MidiMessage{status_, 0, 0});
      status_ = 0;
    }
    return;
  }
  if (inSysex_ || status_ == 0) return;  // sysex data, or data with no status to run on
  data_[have_++] = byte;
  MidiMessage m{status_, data_[0], have_ > 1 ? data_[1] : std::uint8_t{0}};
  if (have_ + 1 < m.size()) return;
  have_ = 0;
  if (status_ >= 0xF0) status_ = 0;  // system common messages do not run on
  sink_(time, m);
}

}  // namespace pc
