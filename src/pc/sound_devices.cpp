/*
 * Builds the group and wires each device to the one queue: timer speaker states, FM register
 * writes and complete MIDI messages parsed from the MPU-401's bytes arrive there as timestamped
 * events, and each card claims its ports on the bus.
 */
#include "pc/sound_devices.h"

namespace pc {

SoundDevices::SoundDevices(const Settings& settings, PortBus& bus, Timer& timer, DmaController& dma,
                           UserMessage tell)
    : blaster_(settings.blasterPort, settings.blasterDma, dma, queue_),
      proAudio_(dma, queue_),
      covox_(queue_),
      midi_([this](Clocks t, const MidiMessage& m) { queue_.push(t, m); }),
      mixer_(queue_, settings.soundFont, std::move(tell)) {
  // The speaker is the timer's channel 2 and port 61h, already on the bus.
  timer.observeSpeaker([this](Clocks t, const Timer::SpeakerState& s) {
    // Comparing load counts tells whether the counter restarted since the last state seen.
    bool loaded = s.loads != speakerLoads_;
    speakerLoads_ = s.loads;
    queue_.push(t, SpeakerEvent{s, loaded});
  });
  blaster_.attach(bus);
  proAudio_.attach(bus);
  covox_.attach(bus);
  mpu_.setSink([this](Clocks t, std::uint8_t byte) { midi_.feed(t, byte); });
  mpu_.attach(bus);
  fm_.setSink([this](Clocks t, std::uint8_t reg, std::uint8_t value) { queue_.push(t, FmEvent{reg, value}); });
  fm_.attach(bus);
}

}  // namespace pc
