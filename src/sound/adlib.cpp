#include "sound/adlib.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pc/machine.h"
#include "sound/music.h"
#include "sound/sound_clock.h"

namespace stackle {

std::uint8_t instrumentBank[kInstruments][32] = {};
std::uint8_t rhythmShadow = 0;

void resetAdlib() {
  std::memset(instrumentBank, 0, sizeof instrumentBank);
  rhythmShadow = 0;
}

namespace {

constexpr std::uint16_t kAdlibIndex = 0x388;
constexpr std::uint16_t kAdlibData = 0x389;
constexpr std::uint8_t kKeyOn = 0x20;  // in the high byte of a frequency word

constexpr std::size_t kBankRecordBytes = 33;
constexpr std::size_t kBankFileBytes = kInstruments * kBankRecordBytes;

// The first operator of each channel; its second operator is 3 further on.
constexpr std::uint8_t kOperatorOffset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

// Block and F-number per note: block 2 + (note - 1) / 12, the F-number by
// the note's place in its octave.
constexpr std::uint16_t frequencyWord(int note) {
  constexpr std::uint16_t fNumber[12] = {342, 363, 386, 408, 432, 458, 485, 514, 544, 577, 611, 647};
  return note == 0 ? 0 : static_cast<std::uint16_t>((2 + (note - 1) / 12) * 1024 + fNumber[(note - 1) % 12]);
}

template <std::size_t... I>
constexpr auto frequencyTable(std::index_sequence<I...>) {
  return std::array<std::uint16_t, sizeof...(I)>{frequencyWord(static_cast<int>(I))...};
}

struct Drum {
  std::uint8_t bit;        // in register BDh
  std::uint8_t channel;    // whose frequency the note sets
  std::uint16_t lowering;  // subtracted from the note's frequency word
};
// Tracks 11 to 15: bass drum, snare drum, tom-tom, top cymbal, hi-hat.
constexpr Drum kDrums[5] = {
    {0x10, 6, 0x800}, {0x08, 7, 0x800}, {0x04, 8, 0}, {0x02, 8, 0}, {0x01, 7, 0x800}};

std::uint8_t bankFile[kBankFileBytes];

void queuePair(std::uint8_t reg, std::uint8_t value) {
  queueByte(reg);
  queueByte(value);
}

std::uint8_t level(int track) { return static_cast<std::uint8_t>((63 - musicPlayer.trackVolume[track]) & 0x3F); }

}  // namespace

const std::array<std::uint16_t, 62> adlibNoteFrequency = frequencyTable(std::make_index_sequence<62>{});
static_assert(frequencyWord(1) == 0x0956 && frequencyWord(61) == 0x1D56);

// The chip needs time after the index and after the data write; the status
// reads give it.
void adlibWrite(pc::Machine& pc, std::uint8_t reg, std::uint8_t value) {
  pc.outPort(kAdlibIndex, reg);
  for (int i = 0; i < 5; ++i) pc.inPort(kAdlibIndex);
  pc.outPort(kAdlibData, value);
  for (int i = 0; i < 33; ++i) pc.inPort(kAdlibData);
}

void setAdlibInstrument(pc::Machine& pc, int channel, const std::uint8_t d[kInstrumentDataBytes]) {
  const std::uint8_t c = static_cast<std::uint8_t>(channel);
  const std::uint8_t op = kOperatorOffset[channel];
  adlibWrite(pc, 0xA0 + c, 0);
  adlibWrite(pc, 0xB0 + c, 0);
  adlibWrite(pc, 0xC0 + c, d[10]);
  const std::uint8_t bases[5] = {0x20, 0x40, 0x60, 0x80, 0xE0};
  for (int k = 0; k < 5; ++k) adlibWrite(pc, bases[k] + op, d[5 + k]);      // modulator
  for (int k = 0; k < 5; ++k) adlibWrite(pc, bases[k] + op + 3, d[k]);      // carrier
}

std::int16_t readInstrumentBank(pc::Machine& pc) {
  int f = pc.files().open("insts.dat", "rb");
  if (f < 0) return -1;
  std::size_t size = pc.files().read(f, bankFile, sizeof bankFile);
  pc.files().close(f);
  if (size < kBankFileBytes) return -1;  // an incomplete bank is not taken
  for (int i = 0; i < kInstruments; ++i) {
    const std::uint8_t* record = bankFile + i * kBankRecordBytes;
    std::copy_n(record, kInstrumentNameBytes, instrumentBank[i]);
    instrumentBank[i][kInstrumentNameBytes] = 0;
    std::copy_n(record + kInstrumentNameBytes, kInstrumentDataBytes, instrumentBank[i] + kInstrumentNameBytes + 1);
  }
  adlibWrite(pc, 0x01, 0);
  adlibWrite(pc, 0x04, 0);
  adlibWrite(pc, 0x08, 0);
  return 0;
}

void setAdlibMode(pc::Machine& pc) {
  if (musicPlayer.trackChannels[11] == 0) {
    rhythmShadow = 0;
    adlibWrite(pc, 0xBD, 0);
    return;
  }
  // The hi-hat's level comes from track 14 and the top cymbal's from track
  // 15, crosswise to the tracks that strike them.
  const std::uint8_t bass[11] = {0x00, level(11), 0xD6, 0x68, 0x00, 0x00, 0x0A, 0xD6, 0x68, 0x00, 0x04};
  const std::uint8_t snareHiHat[11] = {0x00, level(12), 0xD8, 0x4F, 0x00, 0x00, level(14), 0xF8, 0xFF, 0x00, 0x0E};
  const std::uint8_t tomCymbal[11] = {0x00, level(15), 0xF5, 0xC8, 0x00, 0x00, level(13), 0xD6, 0x88, 0x00, 0x00};
  setAdlibInstrument(pc, 6, bass);
  setAdlibInstrument(pc, 7, snareHiHat);
  setAdlibInstrument(pc, 8, tomCymbal);
  adlibWrite(pc, 0xA6, 0x58);
  adlibWrite(pc, 0xB6, 0x02);
  adlibWrite(pc, 0xA7, 0x90);
  adlibWrite(pc, 0xB7, 0x01);
  adlibWrite(pc, 0xA8, 0x86);
  adlibWrite(pc, 0xB8, 0x15);
  rhythmShadow = 0x20;
  adlibWrite(pc, 0xBD, 0x20);
}

void instrumentAdlibChannel(pc::Machine& pc, int channel) {
  int track = musicPlayer.channelTrack[channel];
  std::uint8_t d[kInstrumentDataBytes];
  std::copy_n(instrumentBank[musicPlayer.trackInstrument[track]] + kInstrumentNameBytes + 1, kInstrumentDataBytes, d);
  d[1] = static_cast<std::uint8_t>((d[1] & 0xC0) | level(track));
  setAdlibInstrument(pc, channel, d);
}

void queueAdlibNoteOff(int channel, int note) {
  std::uint16_t w = adlibNoteFrequency[note];
  queuePair(static_cast<std::uint8_t>(0xA0 + channel), static_cast<std::uint8_t>(w));
  queuePair(static_cast<std::uint8_t>(0xB0 + channel), static_cast<std::uint8_t>((w >> 8) & ~kKeyOn));
}

// Keyed off and on again in the same tick, so a repeated note strikes anew.
void queueAdlibNoteOn(int channel, int note) {
  std::uint16_t w = adlibNoteFrequency[note];
  queuePair(static_cast<std::uint8_t>(0xA0 + channel), 0x00);
  queuePair(static_cast<std::uint8_t>(0xB0 + channel), 0x00);
  queuePair(static_cast<std::uint8_t>(0xA0 + channel), static_cast<std::uint8_t>(w));
  queuePair(static_cast<std::uint8_t>(0xB0 + channel), static_cast<std::uint8_t>((w >> 8) | kKeyOn));
}

// Released and struck in the same tick; the drum's bit stays set afterwards.
void queueAdlibDrum(int track, int note) {
  const Drum& drum = kDrums[track - 11];
  std::uint16_t w = static_cast<std::uint16_t>(adlibNoteFrequency[note] - drum.lowering);
  queuePair(static_cast<std::uint8_t>(0xA0 + drum.channel), static_cast<std::uint8_t>(w));
  queuePair(static_cast<std::uint8_t>(0xB0 + drum.channel), static_cast<std::uint8_t>((w >> 8) & ~kKeyOn));
  queuePair(0xBD, static_cast<std::uint8_t>(rhythmShadow & ~drum.bit));
  rhythmShadow |= drum.bit;
  queuePair(0xBD, rhythmShadow);
}

void sendAdlibQueue(pc::Machine& pc) {
  const std::uint8_t* queue = soundClock.outputQueue;
  for (int i = 0; i + 1 < soundClock.queueLength; i += 2) adlibWrite(pc, queue[i], queue[i + 1]);
}

void silenceAdlib(pc::Machine& pc) {
  for (int c = 0; c < std::min<int>(musicPlayer.channelCount, kMaxChannels); ++c) {
    adlibWrite(pc, static_cast<std::uint8_t>(0xA0 + c), 0);
    adlibWrite(pc, static_cast<std::uint8_t>(0xB0 + c), 0);
  }
}

}  // namespace stackle
