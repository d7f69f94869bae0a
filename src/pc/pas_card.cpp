#include "pc/pas_card.h"

#include <cstddef>

namespace pc {

ProAudioSpectrum::ProAudioSpectrum(DmaController& dma, SoundQueue& queue) : dma_(dma), queue_(queue) {}

void ProAudioSpectrum::attach(PortBus& bus) {
  for (std::uint16_t port : {kSampleRateTimer, kSampleCountTimer, kLocalTimerControl, kCrossChannel, kAudioFilter,
                             kInterruptControl, kInterruptStatus})
    bus.claim(port, port, this);
}

void ProAudioSpectrum::out(std::uint16_t port, std::uint8_t value, Clocks now) {
  bool wasRunning = running();
  switch (port) {
    case kLocalTimerControl:
      // A control word for timer 0 restarts its low/high byte sequence.
      if ((value >> 6) == 0) rateHighNext_ = false;
      break;
    case kSampleRateTimer:
      if (!rateHighNext_) {
        rateLow_ = value;
        rateHighNext_ = true;
      } else {
        rateHighNext_ = false;
        rateCount_ = rateLow_ | static_cast<std::uint32_t>(value) << 8;
        if (rateCount_ == 0) rateCount_ = 65536;
      }
      break;
    case kCrossChannel:
      crossChannel_ = value;
      break;
    case kAudioFilter:
      filter_ = value;
      break;
    case kInterruptControl:
      interruptControl_ = value;
      break;
    default:  // timer 1 counts samples for an interrupt nobody takes
      break;
  }
  update(wasRunning, now);
}

std::uint8_t ProAudioSpectrum::in(std::uint16_t port, Clocks) {
  switch (port) {
    case kCrossChannel: return crossChannel_;
    case kAudioFilter: return filter_;
    case kInterruptControl: return interruptControl_;
    case kInterruptStatus: return 0;
    default: return 0xFF;
  }
}

void ProAudioSpectrum::update(bool wasRunning, Clocks now) {
  if (running() == wasRunning) return;
  // The PCM engine keeps its DMA request raised while it runs.
  dma_.request(kDmaChannel, this, running(), now);
  if (!running()) queue_.push(now, PcmStopEvent{PcmCard::ProAudio});
}

void ProAudioSpectrum::dmaGranted(int channel, Clocks now) {
  // The whole block is copied now; the request stays raised for the next.
  std::vector<std::uint8_t> samples = dma_.take(channel, std::size_t{65536});
  if (samples.empty()) return;
  queue_.push(now, PcmStartEvent{PcmCard::ProAudio, kTimerHz / rateCount_, std::move(samples)});
}

}  // namespace pc
