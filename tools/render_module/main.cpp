// Renders a music module to a WAV file the way the game's player sounds it,
// for listening to a score before the game is around it:
//   render_module MODULE BANK -o OUT.wav [--device fm|speaker] [--seconds S]
//           [--speed X] [--solo TRACK] [--log]
// The FM device drives our chip model with the player's register writes; the
// speaker is an ideal square wave. --speed X runs the timer X times faster,
// as the game does when it speeds up. --log prints every tick that plays
// events.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "make_bank/bank.h"
#include "music/module.h"
#include "pc/opl2.h"

namespace {

// The input clock of the PC's programmable interval timer, in Hz, which divides both the tick
// count and the speaker count.
constexpr double kTimerClock = 1193182.0;

// Register values of a note, by the player's table: block and F-number.
std::uint16_t fmFrequency(int note) {
  static constexpr std::array<std::uint16_t, 12> kFnum = {342, 363, 386, 408, 432, 458, 485, 514, 544, 577, 611, 647};
  if (note < 1 || note > 61) return 0;
  // The block goes in bits 10-12 and the F-number in bits 0-9. For example, note 13 gives block 3
  // and F-number 342, so 3 * 1024 + 342 = 0D56h: 56h goes to A0h and 0Dh to B0h. Notes outside
  // 1-61 give 0.
  return static_cast<std::uint16_t>((2 + (note - 1) / 12) * 1024 + kFnum[static_cast<std::size_t>((note - 1) % 12)]);
}

// Indexed by note, 1-61; index 0 stands for a quiet speaker. For example, note 34 is 440 Hz.
constexpr std::array<int, 62> kSpeakerHz = {
    0,   65,  69,  73,  78,  82,  87,  92,  98,  104, 110, 117,  123,  131,  139,  147,  156,  165,  175,  185,  196,
    208, 220, 233, 247, 262, 277, 294, 311, 330, 349, 370, 392,  415,  440,  466,  494,  523,  554,  587,  622,  659,
    698, 740, 784, 831, 880, 932, 988, 1047, 1109, 1175, 1245, 1319, 1397, 1480, 1568, 1661, 1760, 1864, 1976, 2094};

struct Player {
  music::Module m;
  std::vector<bank::Patch> patches;
  bool fm = true;
  bool log = false;
  int solo = -1;  // play only this track

  pc::Opl2 chip;
  // This is 9 minus 3 for each unit of trackChannels[11], so it is 6 when rhythm mode takes
  // channels 6-8 for the drums.
  int channelCount = 9;
  std::array<int, 9> channelNote{}, channelTrack{};
  // The music time at which each channel's note began; interpret gives a new note to the channel
  // of its track that has held its note longest.
  std::array<std::uint32_t, 9> channelStart{};
  // A copy of the last value written to BDh, since drum bits can only be changed by writing the
  // whole byte.
  std::uint8_t rhythmShadow = 0;
  std::uint32_t musicTime = 0, nextEventTime = 0, eventIndex = 0, increment = 15;
  // Register writes collected while one tick's events are interpreted; they are sent to the chip
  // only after all of that tick's events.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> queue;
  std::vector<int> speakerQueue;
  int speakerNote = 0;  // 0: quiet
  long tick = 0;

  void write(std::uint8_t reg, std::uint8_t value) { chip.write(reg, value); }

  // Silences the channel first by zeroing A0h and B0h. It then writes d[10] to C0h, d[5..9] to the
  // modulator slot and d[0..4] to the carrier slot, which sits three slots above it.
  void setInstrument(int c, const std::array<std::uint8_t, 11>& d) {
    static constexpr std::array<int, 9> kOp = {0, 1, 2, 8, 9, 10, 16, 17, 18};
    auto ch = static_cast<std::uint8_t>(c);
    auto op = static_cast<std::uint8_t>(kOp[static_cast<std::size_t>(c)]);
    write(0xA0 + ch, 0);
    write(0xB0 + ch, 0);
    write(0xC0 + ch, d[10]);
    for (int i = 0; i < 5; ++i) write(static_cast<std::uint8_t>(0x20 + 0x20 * i + op), d[static_cast<std::size_t>(5 + i)]);
    for (int i = 0; i < 5; ++i) write(static_cast<std::uint8_t>(0x20 + 0x20 * i + op + 3), d[static_cast<std::size_t>(i)]);
  }

  void load() {
    increment = music::tickIncrement(m);
    // In rhythm mode, load sets the drum patches on channels 6-8 and gives each a fixed frequency.
    // The keying bit stays clear, because the drums sound through the bits of BDh and not through
    // the channels' own key bits.
    channelCount = 9 - 3 * m.trackChannels[11];
    write(0x01, 0);
    write(0x04, 0);
    write(0x08, 0);
    if (m.trackChannels[11] == 0) {
      rhythmShadow = 0;
      write(0xBD, 0);
    } else {
      // Turns a volume into the chip's attenuation, 63 minus the volume.
      auto v = [&](int t) { return static_cast<std::uint8_t>(63 - m.trackVolume[static_cast<std::size_t>(t)]); };
      setInstrument(6, {0x00, v(11), 0xD6, 0x68, 0x00, 0x00, 0x0A, 0xD6, 0x68, 0x00, 0x04});
      setInstrument(7, {0x00, v(12), 0xD8, 0x4F, 0x00, 0x00, v(14), 0xF8, 0xFF, 0x00, 0x0E});
      setInstrument(8, {0x00, v(15), 0xF5, 0xC8, 0x00, 0x00, v(13), 0xD6, 0x88, 0x00, 0x00});
      write(0xA6, 0x58);
      write(0xB6, 0x02);
      write(0xA7, 0x90);
      write(0xB7, 0x01);
      write(0xA8, 0x86);
      write(0xB8, 0x15);
      rhythmShadow = 0x20;
      write(0xBD, 0x20);
    }
  }

  // Channels go to tracks in track order, trackChannels[t] each, until channelCount runs out. For
  // example, {2, 3, ...} gives channels 0-1 to track 0 and channels 2-4 to track 1. Channels that
  // get no track keep track 0.
  void start() {
    int next = 0;
    for (int t = 0; t < 16; ++t)
      for (int k = 0; k < m.trackChannels[static_cast<std::size_t>(t)] && next < channelCount; ++k)
        channelTrack[static_cast<std::size_t>(next++)] = t;
    for (int c = 0; c < channelCount; ++c) {
      auto d = patches[m.trackInstrument[static_cast<std::size_t>(channelTrack[static_cast<std::size_t>(c)])]].data;
      // The track volume replaces the low six bits of d[1] as attenuation; the top two bits of the
      // patch byte are kept.
      d[1] = static_cast<std::uint8_t>((d[1] & 0xC0) | (63 - m.trackVolume[static_cast<std::size_t>(channelTrack[static_cast<std::size_t>(c)])]));
      setInstrument(c, d);
    }
    // Both start one unit before the first event, so the first tick already reaches it.
    musicTime = nextEventTime = (m.events[0] >> 12) - 1;
    eventIndex = 0;
  }

  // On the speaker only track 0 note-ons count; the FM path ignores speaker-only events.
  void interpret(std::uint32_t raw) {
    music::Event e = music::unpackEvent(raw);
    if (solo >= 0 && e.track != solo) return;
    if (!fm) {
      if (e.track == 0 && e.on) speakerQueue.push_back(e.note);
      return;
    }
    if (e.speakerOnly || e.note < 1 || e.note > 61) return;
    std::uint16_t w = fmFrequency(e.note);
    if (!e.on) {
      for (int c = 0; c < channelCount; ++c) {
        auto cc = static_cast<std::size_t>(c);
        if (channelNote[cc] == e.note && channelTrack[cc] == e.track) {
          queue.push_back({static_cast<std::uint8_t>(0xA0 + c), static_cast<std::uint8_t>(w & 0xFF)});
          queue.push_back({static_cast<std::uint8_t>(0xB0 + c), static_cast<std::uint8_t>((w >> 8) & ~0x20)});
          channelNote[cc] = 0;
          channelStart[cc] = 0;
          return;
        }
      }
      return;
    }
    if (e.track >= 11) {
      static constexpr std::array<int, 5> kChannel = {6, 7, 8, 8, 7};
      static constexpr std::array<int, 5> kBit = {0x10, 0x08, 0x04, 0x02, 0x01};
      static constexpr std::array<bool, 5> kLower = {true, true, false, false, true};
      auto d = static_cast<std::size_t>(e.track - 11);
      // Subtracting 800h lowers the block field by two.
      std::uint16_t dw = kLower[d] ? static_cast<std::uint16_t>(w - 0x800) : w;
      auto ch = static_cast<std::uint8_t>(kChannel[d]);
      queue.push_back({static_cast<std::uint8_t>(0xA0 + ch), static_cast<std::uint8_t>(dw & 0xFF)});
      queue.push_back({static_cast<std::uint8_t>(0xB0 + ch), static_cast<std::uint8_t>((dw >> 8) & ~0x20)});
      // Clearing the drum's bit and then setting it strikes the drum again even when it is still
      // on.
      queue.push_back({0xBD, static_cast<std::uint8_t>(rhythmShadow & ~kBit[d])});
      rhythmShadow = static_cast<std::uint8_t>(rhythmShadow | kBit[d]);
      queue.push_back({0xBD, rhythmShadow});
      return;
    }
    int best = -1;
    std::uint32_t age = 0;
    for (int c = 0; c < channelCount; ++c) {
      auto cc = static_cast<std::size_t>(c);
      if (channelTrack[cc] != e.track) continue;
      std::uint32_t a = nextEventTime - channelStart[cc];
      // The unsigned difference gives an age even across time wrap; with >=, ties go to the higher
      // channel.
      if (best < 0 || a >= age) {
        best = c;
        age = a;
      }
    }
    // A note-on for a track with no channels is dropped.
    if (best < 0) return;
    auto b = static_cast<std::uint8_t>(best);
    // Keying off with zeros before keying on with bit 20h restarts the envelope.
    queue.push_back({static_cast<std::uint8_t>(0xA0 + b), 0});
    queue.push_back({static_cast<std::uint8_t>(0xB0 + b), 0});
    queue.push_back({static_cast<std::uint8_t>(0xA0 + b), static_cast<std::uint8_t>(w & 0xFF)});
    queue.push_back({static_cast<std::uint8_t>(0xB0 + b), static_cast<std::uint8_t>((w >> 8) | 0x20)});
    channelNote[static_cast<std::size_t>(best)] = e.note;
    channelStart[static_cast<std::size_t>(best)] = nextEventTime;
  }

  // One timer tick of the player.
  void onTick() {
    ++tick;
    musicTime += increment;
    // Ticks with nothing due write nothing and leave the speaker note as it is.
    if (musicTime < nextEventTime) return;
    queue.clear();
    speakerQueue.clear();
    std::ostringstream line;
    // Plays every event due by now, which may be several in one tick.
    while (nextEventTime <= musicTime) {
      if (log) {
        music::Event e = music::unpackEvent(m.events[eventIndex]);
        line << " " << (e.speakerOnly ? "s" : "") << (e.on ? "+" : "-") << e.track << ":" << e.note;
      }
      interpret(m.events[eventIndex]);
      if (++eventIndex >= m.events.size()) {
        eventIndex = 0;
        // The loop restarts from the first event, with time set one unit before it as in start.
        musicTime = (m.events[0] >> 12) - 1;
        if (log) line << " [loop]";
      }
      std::uint32_t e = m.events[eventIndex];
      std::uint32_t q = 240u / m.trackQuantize[(e >> 8) & 15];
      // Snaps the next event to its track's grid. For example, a quantize of 4 gives q = 60, and
      // time 95 becomes 60 * ((95 + 30) / 60) = 120.
      nextEventTime = q * (((e >> 12) + q / 2) / q);
    }
    for (auto [reg, value] : queue) write(reg, value);
    // The speaker plays the highest track-0 note-on of this tick. A tick with events but no such
    // note-on turns the speaker quiet.
    if (!fm) speakerNote = speakerQueue.empty() ? 0 : *std::max_element(speakerQueue.begin(), speakerQueue.end());
    if (log) std::cout << "tick " << tick << (fm ? "" : " speaker " + std::to_string(speakerNote)) << ":" << line.str() << "\n";
  }
};

// Writes a 44-byte header for 16-bit mono PCM. The samples are written as they lie in memory,
// which matches WAV's little-endian order only on a little-endian host.
void writeWav(const std::string& path, const std::vector<std::int16_t>& samples, int rate) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) o.put(static_cast<char>((v >> (8 * i)) & 0xFF)); };
  auto u16 = [&](std::uint16_t v) { o.put(static_cast<char>(v & 0xFF)); o.put(static_cast<char>(v >> 8)); };
  auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  o << "RIFF";
  // The RIFF size is the file length minus the 8 bytes of "RIFF" and this field.
  u32(36 + bytes);
  o << "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * 2));
  u16(2);
  u16(16);
  o << "data";
  u32(bytes);
  o.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
}

// A file that cannot be read yields an empty string, which decodeModule rejects as too short.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string modulePath, bankPath, out;
  double seconds = 30, speed = 1;
  Player p;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool more = i + 1 < args.size();
    if (a == "-o" && more) out = args[++i];
    else if (a == "--device" && more) p.fm = args[++i] != "speaker";
    else if (a == "--seconds" && more) seconds = std::stod(args[++i]);
    else if (a == "--speed" && more) speed = std::stod(args[++i]);
    else if (a == "--log") p.log = true;
    else if (a == "--solo" && more) p.solo = std::stoi(args[++i]);
    else if (modulePath.empty()) modulePath = a;
    else bankPath = a;
  }
  if (modulePath.empty() || bankPath.empty() || out.empty()) {
    std::cerr << "usage: render_module MODULE BANK -o OUT.wav [--device fm|speaker] [--seconds S] [--speed X] [--solo TRACK] [--log]\n";
    return 2;
  }
  if (!music::decodeModule(slurp(modulePath), p.m) || p.m.events.empty()) {
    std::cerr << modulePath << ": not a module\n";
    return 1;
  }
  if (!bank::decodeBank(slurp(bankPath), p.patches)) {
    std::cerr << bankPath << ": not an instrument bank\n";
    return 1;
  }
  // load must run before start, because start uses the channelCount that load sets.
  p.load();
  p.start();

  // The count the timer runs per tick. The fine rate keeps the pace: 1193182 / 65536 * 15 and
  // 1193182 / 43775 * 10 are both about 273 time units a second. --speed divides the count.
  const double divisor = (music::usesFineRate(p.m) ? 43775.0 : 65536.0) / speed;
  const double tickSamples = divisor / kTimerClock * pc::Opl2::kSampleRate;
  const auto total = static_cast<std::size_t>(seconds * pc::Opl2::kSampleRate);
  std::vector<std::int16_t> samples(total);
  double nextTick = tickSamples;
  std::size_t at = 0;
  double phase = 0;
  while (at < total) {
    // Renders up to the next tick boundary and then runs the tick. nextTick stays fractional, so
    // the spacing of ticks is exact on average.
    auto upTo = std::min(total, static_cast<std::size_t>(nextTick));
    if (p.fm) {
      p.chip.generate(samples.data() + at, upTo - at);
    } else {
      for (std::size_t i = at; i < upTo; ++i) {
        if (p.speakerNote) {
          // The count the player writes, as the timer divides it.
          double hz = kTimerClock / (1193280 / kSpeakerHz[static_cast<std::size_t>(p.speakerNote)]);
          phase += hz / pc::Opl2::kSampleRate;
          // Phase stays in [0, 1) for the square wave; while the speaker is quiet, the samples
          // stay at their initial zero.
          phase -= std::floor(phase);
          samples[i] = phase < 0.5 ? 6000 : -6000;
        }
      }
    }
    at = upTo;
    if (at >= static_cast<std::size_t>(nextTick)) {
      p.onTick();
      nextTick += tickSamples;
    }
  }
  writeWav(out, samples, static_cast<int>(pc::Opl2::kSampleRate));
  return 0;
}
