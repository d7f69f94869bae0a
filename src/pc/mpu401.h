// The MPU-401 in UART mode, and the MIDI byte stream it carries.
//
// Mpu401: data port 330h, status and command port 331h. It is always ready
// to receive (status bit 6 clear) and never holds incoming MIDI, so status
// bit 7 is set except while an acknowledge byte (FEh) waits after a reset
// (FFh) or the UART-mode command (3Fh). In UART mode every byte written to
// the data port is a MIDI byte, handed on with its virtual time.
//
// MidiParser: turns that byte stream into complete messages, expanding
// running status, letting real-time bytes through wherever they fall and
// skipping system-exclusive data.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>

#include "pc/sound_queue.h"

namespace pc {

class Mpu401 : public PortDevice {
 public:
  static constexpr std::uint16_t kDataPort = 0x330;
  static constexpr std::uint16_t kStatusPort = 0x331;
  static constexpr std::uint8_t kNotReady = 0x40;   // status: cannot take a byte
  static constexpr std::uint8_t kNoData = 0x80;     // status: nothing to read
  static constexpr std::uint8_t kReset = 0xFF;
  static constexpr std::uint8_t kUartMode = 0x3F;
  static constexpr std::uint8_t kAcknowledge = 0xFE;

  using Sink = std::function<void(Clocks, std::uint8_t)>;

  void attach(PortBus& bus) { bus.claim(kDataPort, kStatusPort, this); }
  void setSink(Sink sink) { sink_ = std::move(sink); }
  bool uartMode() const { return uart_; }

  std::uint8_t in(std::uint16_t port, Clocks now) override;
  void out(std::uint16_t port, std::uint8_t value, Clocks now) override;

 private:
  bool uart_ = false;
  std::deque<std::uint8_t> incoming_;
  Sink sink_;
};

class MidiParser {
 public:
  using Sink = std::function<void(Clocks, const MidiMessage&)>;
  explicit MidiParser(Sink sink) : sink_(std::move(sink)) {}

  // A message is complete, and stamped, at its last byte.
  void feed(Clocks time, std::uint8_t byte);

 private:
  Sink sink_;
  std::uint8_t status_ = 0;  // running status; 0 when there is none
  std::uint8_t data_[2] = {};
  int have_ = 0;
  bool inSysex_ = false;
};

}  // namespace pc
