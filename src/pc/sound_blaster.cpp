#include "pc/sound_blaster.h"

#include <array>

namespace pc {

namespace {

constexpr std::uint16_t kReset = 0x06;
constexpr std::uint16_t kReadData = 0x0A;
constexpr std::uint16_t kWrite = 0x0C;        // write: command or argument; read: write status
constexpr std::uint16_t kReadStatus = 0x0E;   // read: bit 7 set when a byte waits

constexpr std::uint8_t kDirectOutput = 0x10;
constexpr std::uint8_t kSingleCycleOutput = 0x14;
constexpr std::uint8_t kTimeConstant = 0x40;
constexpr std::uint8_t kSpeakerOn = 0xD1;
constexpr std::uint8_t kSpeakerOff = 0xD3;
constexpr std::uint8_t kVersion = 0xE1;

struct CommandShape {
  std::uint8_t op;
  std::uint8_t arguments;
};

// The commands this DSP knows and the argument bytes each takes; any other
// byte is taken as a command without arguments and ignored.
constexpr std::array<CommandShape, 6> kCommands = {{
    {kDirectOutput, 1},
    {kSingleCycleOutput, 2},
    {kTimeConstant, 1},
    {kSpeakerOn, 0},
    {kSpeakerOff, 0},
    {kVersion, 0},
}};

std::size_t argumentsOf(std::uint8_t op) {
  for (const CommandShape& c : kCommands)
    if (c.op == op) return c.arguments;
  return 0;
}

}  // namespace

SoundBlasterDsp::SoundBlasterDsp(std::uint16_t base, int dmaChannel, DmaController& dma, SoundQueue& queue)
    : base_(base), dmaChannel_(dmaChannel), dma_(dma), queue_(queue) {}

void SoundBlasterDsp::attach(PortBus& bus) {
  for (std::uint16_t offset : {kReset, kReadData, kWrite, kReadStatus})
    bus.claim(static_cast<std::uint16_t>(base_ + offset), static_cast<std::uint16_t>(base_ + offset), this);
}

// ---- reset handshake -------------------------------------------------------------

void SoundBlasterDsp::reset(Clocks now) {
  // Reset stops whatever plays and forgets any half-received command.
  dma_.request(dmaChannel_, this, false, now);
  wanted_ = 0;
  pending_.clear();
  output_.clear();
  queue_.push(now, PcmStopEvent{PcmCard::Blaster});
  if (speaker_) queue_.push(now, PcmSpeakerEvent{PcmCard::Blaster, false});
  speaker_ = false;
}

std::uint8_t SoundBlasterDsp::in(std::uint16_t port, Clocks) {
  switch (port - base_) {
    case kReadData:
      if (!output_.empty()) {
        lastRead_ = output_.front();
        output_.pop_front();
      }
      return lastRead_;
    case kWrite:
      return 0x7F;  // bit 7 clear: always ready for the next byte
    case kReadStatus:
      return output_.empty() ? 0x7F : 0xFF;
    default:
      return 0xFF;
  }
}

void SoundBlasterDsp::out(std::uint16_t port, std::uint8_t value, Clocks now) {
  std::uint16_t offset = static_cast<std::uint16_t>(port - base_);
  if (offset == kReset) {
    // Writing 1 holds the DSP in reset; writing 0 releases it, and it
    // answers AAh as soon as it is up again.
    if (value & 1) {
      inReset_ = true;
      reset(now);
    } else if (inReset_) {
      inReset_ = false;
      output_.push_back(kResetAnswer);
    }
    return;
  }
  if (offset != kWrite || inReset_) return;
  pending_.push_back(value);
  if (pending_.size() < 1 + argumentsOf(pending_[0])) return;
  std::vector<std::uint8_t> args(pending_.begin() + 1, pending_.end());
  std::uint8_t op = pending_[0];
  pending_.clear();
  command(op, args, now);
}

// ---- commands --------------------------------------------------------------------

void SoundBlasterDsp::command(std::uint8_t op, const std::vector<std::uint8_t>& args, Clocks now) {
  switch (op) {
    case kSpeakerOn:
    case kSpeakerOff:
      speaker_ = op == kSpeakerOn;
      queue_.push(now, PcmSpeakerEvent{PcmCard::Blaster, speaker_});
      break;
    case kTimeConstant:
      timeConstant_ = args[0];
      break;
    case kSingleCycleOutput:
      // Length + 1 bytes; the DSP asks for them on its DMA channel and
      // starts playing when the channel serves it.
      wanted_ = static_cast<std::size_t>(args[0] | args[1] << 8) + 1;
      dma_.request(dmaChannel_, this, true, now);
      break;
    case kVersion:
      output_.push_back(2);
      output_.push_back(1);
      break;
    default:
      break;
  }
}

void SoundBlasterDsp::dmaGranted(int channel, Clocks now) {
  // The samples are copied now: the program may reuse its buffer later. If
  // the channel holds fewer bytes than asked for, the phrase is what it got.
  std::vector<std::uint8_t> samples = dma_.take(channel, wanted_);
  dma_.request(dmaChannel_, this, false, now);
  wanted_ = 0;
  if (samples.empty()) return;
  double rate = 1e6 / (256 - timeConstant_);
  queue_.push(now, PcmStartEvent{PcmCard::Blaster, rate, std::move(samples)});
}

}  // namespace pc
