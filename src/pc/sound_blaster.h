// The Sound Blaster's DSP: reset handshake, speaker switch, time constant
// and 8-bit single-cycle DMA output. Only the DSP's own ports are claimed
// (base + 6, + 0Ah, + 0Ch, + 0Eh), so a parallel-port DAC at base + 0Fh
// stays reachable.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "pc/dma.h"
#include "pc/sound_queue.h"

namespace pc {

class SoundBlasterDsp : public PortDevice, private DmaController::Requester {
 public:
  SoundBlasterDsp(std::uint16_t base, int dmaChannel, DmaController& dma, SoundQueue& queue);
  void attach(PortBus& bus);

  std::uint8_t in(std::uint16_t port, Clocks now) override;
  void out(std::uint16_t port, std::uint8_t value, Clocks now) override;

  static constexpr std::uint8_t kResetAnswer = 0xAA;

 private:
  void reset(Clocks now);
  void command(std::uint8_t op, const std::vector<std::uint8_t>& args, Clocks now);
  void dmaGranted(int channel, Clocks now) override;

  std::uint16_t base_;
  int dmaChannel_;
  DmaController& dma_;
  SoundQueue& queue_;

  bool inReset_ = false;
  std::deque<std::uint8_t> output_;  // bytes for the program to read
  std::uint8_t lastRead_ = 0xFF;
  // The command being received: its opcode and the arguments so far.
  std::vector<std::uint8_t> pending_;
  std::uint8_t timeConstant_ = 0;
  bool speaker_ = false;
  std::size_t wanted_ = 0;  // bytes of the single-cycle transfer asked for
};

}  // namespace pc
