#include "sound/speech.h"

#include <optional>
#include <string>

#include "base/records.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "sound/sound_clock.h"

namespace stackle {

std::uint16_t blasterPort = 0x220;
std::uint16_t blasterDma = 1;
std::int16_t blasterParsed = 0;

void resetSpeech() {
  blasterPort = 0x220;
  blasterDma = 1;
  blasterParsed = 0;
}

const std::uint16_t dmaPageRegister[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

namespace {

constexpr std::size_t kHeaderBytes = 44;
constexpr std::size_t kPhraseBytes = 32000;
// A reset the card never answers is given up after this many attempts, and
// the phrase is skipped.
constexpr int kDspResetAttempts = 3;
// A DSP whose write port stays busy gets the byte anyway after this many
// status reads.
constexpr int kDspWritePolls = 65536;

// The PC speaker and the Covox play from a counting loop of speechSpeed
// steps; here each loop is a machine delay. One sample costs a fixed 32
// clocks (the port writes and the loop's own overhead) plus half a clock per
// step, so the shipped speechSpeed of 200 gives 132 clocks a sample, about
// 9,040 samples a second: the rate the cards play the same recordings at.
// The speaker path spends it in its two loops, the Covox in its one.
// speechSpeed 0 plays about four times too fast; 9999 about 240 samples a
// second.
constexpr std::uint32_t kSampleFixedClocks = 32;
constexpr std::uint32_t kStepsPerClock = 2;

void speakerGate(pc::Machine& pc, bool on) {
  std::uint8_t gate = pc.inPort(0x61);
  pc.outPort(0x61, on ? (gate | 0x03) : (gate & ~0x03));
}

void maskTimerUnlessMusic(pc::Machine& pc, bool mask) {
  if (soundClock.musicPlaying == 0) pc.outPort(0x21, mask ? 0x01 : 0x00);
}

// Each sample as two pulses of its top six bits' length in timer clocks.
void playOnSpeaker(pc::Machine& pc, int f) {
  std::uint8_t* samples = pc.memory(speechSampleBuffer, kPhraseBytes);
  std::size_t n = pc.files().read(f, samples, kPhraseBytes);
  if (n < 2) return;
  speakerGate(pc, true);
  maskTimerUnlessMusic(pc, true);
  std::uint32_t sample = speechSampleClocks(settings.speechSpeed);
  for (std::size_t i = 0; i + 2 < n; ++i) {
    for (std::uint32_t loop : {sample / 2, sample - sample / 2}) {
      pc.outPort(0x43, 0x90);  // channel 2, low byte only, one-shot
      pc.outPort(0x42, static_cast<std::uint8_t>(samples[i] >> 2));
      pc.delay(loop);
    }
  }
  maskTimerUnlessMusic(pc, false);
  speakerGate(pc, false);
}

void playOnCovox(pc::Machine& pc, int f) {
  std::uint8_t* samples = pc.memory(speechSampleBuffer, kPhraseBytes);
  std::size_t n = pc.files().read(f, samples, kPhraseBytes);
  if (n < 2) return;
  maskTimerUnlessMusic(pc, true);
  std::uint32_t sample = speechSampleClocks(settings.speechSpeed);
  for (std::size_t i = 0; i + 2 < n; ++i) {
    pc.outPort(0x22F, samples[i]);
    pc.delay(sample);
  }
  maskTimerUnlessMusic(pc, false);
}

// The samples go to the half of the buffer that lies within one 64 KB page.
std::size_t readPhraseForDma(pc::Machine& pc, int f, std::uint32_t& address) {
  address = speechHalf(speechSampleBuffer);
  return pc.files().read(f, pc.memory(address, kPhraseBytes), kPhraseBytes);
}

void writeDsp(pc::Machine& pc, std::uint8_t value) {
  const std::uint16_t port = static_cast<std::uint16_t>(blasterPort + 0x0C);
  for (int i = 0; i < kDspWritePolls && (pc.inPort(port) & 0x80); ++i) {
  }
  pc.outPort(port, value);
}

void playOnSoundBlaster(pc::Machine& pc, int f) {
  readBlasterEnvironment(pc);
  if (resetBlasterDsp(pc) != 0) return;
  std::uint32_t address = 0;
  std::size_t n = readPhraseForDma(pc, f, address);
  if (n == 0) return;
  const std::uint16_t last = static_cast<std::uint16_t>(n - 1);
  writeDsp(pc, 0xD1);  // speaker on
  writeDsp(pc, 0x40);  // time constant: 256 - 1,000,000 / 9,009
  writeDsp(pc, 0x91);
  writeDsp(pc, 0x14);  // 8-bit single-cycle output by DMA
  writeDsp(pc, static_cast<std::uint8_t>(last));
  writeDsp(pc, static_cast<std::uint8_t>(last >> 8));

  const std::uint16_t d = blasterDma <= 3 ? blasterDma : 1;
  pc.outPort(0x0A, static_cast<std::uint8_t>(d + 4));  // mask the channel
  pc.outPort(0x0C, 0);                                 // clear the byte flip-flop
  pc.outPort(0x0B, static_cast<std::uint8_t>(d + 0x48));  // single, increment, memory to device
  pc.outPort(static_cast<std::uint16_t>(2 * d), static_cast<std::uint8_t>(address));
  pc.outPort(static_cast<std::uint16_t>(2 * d), static_cast<std::uint8_t>(address >> 8));
  pc.outPort(static_cast<std::uint16_t>(2 * d + 1), static_cast<std::uint8_t>(last));
  pc.outPort(static_cast<std::uint16_t>(2 * d + 1), static_cast<std::uint8_t>(last >> 8));
  pc.outPort(dmaPageRegister[d], static_cast<std::uint8_t>((address >> 16) & 0x0F));
  pc.outPort(0x0A, static_cast<std::uint8_t>(d));  // unmask
}

void playOnProAudio(pc::Machine& pc, int f) {
  std::uint32_t address = 0;
  std::size_t n = readPhraseForDma(pc, f, address);
  if (n == 0) return;
  const std::uint16_t last = static_cast<std::uint16_t>(n - 1);
  pc.outPort(0x138B, 0x36);  // local timer control
  pc.outPort(0x1388, 0x84);  // sample-rate count 132
  pc.outPort(0x1388, 0x00);
  pc.outPort(0x0F8A, 0xF9);  // cross-channel control
  pc.outPort(0x0B8A, 0xF9);  // audio filter control
  pc.outPort(0x0B8B, 0x08);  // interrupt control
  pc.outPort(0x0A, 0x05);
  pc.outPort(0x83, static_cast<std::uint8_t>((address >> 16) & 0x0F));
  pc.outPort(0x0C, 0x00);
  pc.outPort(0x02, static_cast<std::uint8_t>(address));
  pc.outPort(0x02, static_cast<std::uint8_t>(address >> 8));
  pc.outPort(0x03, static_cast<std::uint8_t>(last));
  pc.outPort(0x03, static_cast<std::uint8_t>(last >> 8));
  pc.outPort(0x0B, 0x49);
  pc.outPort(0x0A, 0x01);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::uint32_t speechSampleClocks(std::int16_t speechSpeed) {
  std::uint32_t steps = speechSpeed < 0 ? 0 : static_cast<std::uint32_t>(speechSpeed);
  return kSampleFixedClocks + steps / kStepsPerClock;
}

std::uint32_t speechHalf(std::uint32_t buffer) {
  return (buffer & 0xFFFF) <= 0x82FF ? buffer : buffer + static_cast<std::uint32_t>(kPhraseBytes);
}

std::int16_t playSpeech(pc::Machine& pc, const char* name) {
  int f = pc.files().open(name, "rb");
  if (f < 0) return -1;
  if (speechSampleBuffer != 0) {
    if (pc.files().read(f, pc.memory(speechSampleBuffer, kHeaderBytes), kHeaderBytes) == kHeaderBytes) {
      switch (settings.speechDevice) {
        case kSpeechPcSpeaker: playOnSpeaker(pc, f); break;
        case kSpeechCovox: playOnCovox(pc, f); break;
        case kSpeechSoundBlaster: playOnSoundBlaster(pc, f); break;
        case kSpeechProAudio: playOnProAudio(pc, f); break;
        default: break;
      }
    } else if (settings.speechDevice == kSpeechSoundBlaster) {
      // A file shorter than its header holds no phrase, but the card is
      // reset as for any file that opens, which ends the phrase before.
      readBlasterEnvironment(pc);
      resetBlasterDsp(pc);
    }
  }
  pc.files().close(f);
  return 0;
}

// "A220 I5 D1 T3": A the base port in hexadecimal, D the 8-bit DMA channel.
// A channel above 3 has no place in the DMA ports used and is not taken.
void readBlasterEnvironment(pc::Machine& pc) {
  if (blasterParsed != 0) return;
  blasterParsed = 1;
  std::optional<std::string> value = pc.getEnv("BLASTER");
  if (!value) return;
  const std::string& s = *value;
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i++];
    if (c == 'A' || c == 'a') {
      blasterPort = 0;
      for (int digit; i < s.size() && (digit = hexDigit(s[i])) >= 0; ++i)
        blasterPort = static_cast<std::uint16_t>(blasterPort * 16 + digit);
    } else if ((c == 'D' || c == 'd') && i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (s[i] <= '3') blasterDma = static_cast<std::uint16_t>(s[i] - '0');
      ++i;
    }
  }
}

std::int16_t resetBlasterDsp(pc::Machine& pc) {
  const std::uint16_t reset = static_cast<std::uint16_t>(blasterPort + 0x06);
  for (int attempt = 0; attempt < kDspResetAttempts; ++attempt) {
    pc.outPort(reset, 1);
    for (int i = 0; i < 128; ++i) pc.inPort(reset);
    pc.outPort(reset, 0);
    for (int i = 0; i < 128; ++i) pc.inPort(reset);
    for (int i = 0; i < 65535; ++i) {
      if (pc.inPort(static_cast<std::uint16_t>(blasterPort + 0x0E)) & 0x80)
        return pc.inPort(static_cast<std::uint16_t>(blasterPort + 0x0A)) == 0xAA ? 0 : -1;
    }
  }
  return -1;
}

}  // namespace stackle
