// The Pro Audio Spectrum's PCM side at its fixed ports: a local 8254 whose
// timer 0 sets the sample rate, the cross-channel control that enables the
// PCM engine and its DMA requests, the audio filter control that gates the
// sample-rate timer, and DMA channel 1. With all three enabled the card
// keeps its request raised; each time the channel is unmasked it takes the
// whole block and a new phrase starts, replacing the one that was playing.
#pragma once
#include <cstdint>

#include "pc/dma.h"
#include "pc/sound_queue.h"

namespace pc {

class ProAudioSpectrum : public PortDevice, private DmaController::Requester {
 public:
  static constexpr std::uint16_t kSampleRateTimer = 0x1388;  // local timer 0
  static constexpr std::uint16_t kSampleCountTimer = 0x1389; // local timer 1
  static constexpr std::uint16_t kLocalTimerControl = 0x138B;
  static constexpr std::uint16_t kCrossChannel = 0x0F8A;
  static constexpr std::uint16_t kAudioFilter = 0x0B8A;
  static constexpr std::uint16_t kInterruptControl = 0x0B8B;
  static constexpr std::uint16_t kInterruptStatus = 0x0B89;
  static constexpr int kDmaChannel = 1;
  static constexpr double kTimerHz = 1193180.0;  // the card's own timer clock

  ProAudioSpectrum(DmaController& dma, SoundQueue& queue);
  void attach(PortBus& bus);

  std::uint8_t in(std::uint16_t port, Clocks now) override;
  void out(std::uint16_t port, std::uint8_t value, Clocks now) override;

 private:
  static constexpr std::uint8_t kPcmEnable = 0x40;      // cross-channel bit 6
  static constexpr std::uint8_t kDmaEnable = 0x80;      // cross-channel bit 7
  static constexpr std::uint8_t kRateTimerEnable = 0x40;  // filter control bit 6

  bool running() const {
    return (crossChannel_ & kPcmEnable) && (crossChannel_ & kDmaEnable) && (filter_ & kRateTimerEnable);
  }
  void update(bool wasRunning, Clocks now);
  void dmaGranted(int channel, Clocks now) override;

  DmaController& dma_;
  SoundQueue& queue_;
  // Local timer 0, loaded low byte then high byte.
  std::uint32_t rateCount_ = 65536;
  std::uint8_t rateLow_ = 0;
  bool rateHighNext_ = false;
  std::uint8_t crossChannel_ = 0, filter_ = 0, interruptControl_ = 0;
};

}  // namespace pc
