// The machine's sound devices, as one group: each attached to the port bus
// and each telling the mixer what it does through one queue. The program
// reaches them only through their ports; the hosts reach the mixer.
#pragma once
#include <cstdint>
#include <string>

#include "pc/covox.h"
#include "pc/dma.h"
#include "pc/fm_chip.h"
#include "pc/mixer.h"
#include "pc/mpu401.h"
#include "pc/pas_card.h"
#include "pc/sound_blaster.h"
#include "pc/sound_queue.h"
#include "pc/timer.h"

namespace pc {

class SoundDevices {
 public:
  struct Settings {
    std::uint16_t blasterPort = 0x220;  // the Sound Blaster's base port, as its jumpers set it
    int blasterDma = 1;                 // and its 8-bit DMA channel
    std::string soundFont;              // for the MIDI synthesizer; empty: Debian's General MIDI one
  };

  SoundDevices(const Settings& settings, PortBus& bus, Timer& timer, DmaController& dma, UserMessage tell = {});
  SoundDevices(const SoundDevices&) = delete;
  SoundDevices& operator=(const SoundDevices&) = delete;

  Mixer& mixer() { return mixer_; }

 private:
  SoundQueue queue_;
  std::uint32_t speakerLoads_ = 0;
  SoundBlasterDsp blaster_;
  ProAudioSpectrum proAudio_;
  Covox covox_;
  Mpu401 mpu_;
  MidiParser midi_;
  FmChip fm_;
  Mixer mixer_;
};

}  // namespace pc
