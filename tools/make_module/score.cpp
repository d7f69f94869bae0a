#include "make_module/score.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <numeric>
#include <optional>

namespace qmd {
namespace {

using music::kTracks;

[[noreturn]] void fail(int line, const std::string& reason) { throw ScoreError(line, reason); }

// --- Words ---------------------------------------------------------------------

struct Token {
  std::string text;
  int line = 0;
};

// Braces, bar lines and the opening of a chord stand alone; a chord's
// closing '>' carries the chord's length with it ("g4>/2"). '#' starts a
// comment only at the start of a word, so "f#4" is a note.
std::vector<Token> tokenize(const std::string& text) {
  std::vector<Token> tokens;
  int line = 1;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) tokens.push_back({word, line});
    word.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      flush();
      ++line;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      flush();
    } else if (c == '#' && word.empty()) {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (c == '{' || c == '}' || c == '|' || c == '<') {
      flush();
      tokens.push_back({std::string(1, c), line});
    } else if (c == '>') {
      flush();
      word.push_back('>');  // the word is empty after flush()
    } else {
      word.push_back(c);
    }
  }
  flush();
  return tokens;
}

std::optional<long> parseNumber(const std::string& s) {
  if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return std::stol(s);
}

// --- Pitches and lengths -------------------------------------------------------

// Note names with an octave in scientific pitch: c4 is middle C. The
// player's note 1 is c2 and note 61 is c7.
int parsePitch(const std::string& s, int line) {
  static const std::map<char, int> kSemitone = {{'c', 0}, {'d', 2}, {'e', 4}, {'f', 5}, {'g', 7}, {'a', 9}, {'b', 11}};
  auto letter = s.empty() ? kSemitone.end() : kSemitone.find(static_cast<char>(std::tolower(static_cast<unsigned char>(s[0]))));
  if (letter == kSemitone.end()) fail(line, "unknown note '" + s + "'");
  std::size_t i = 1;
  int semitone = letter->second;
  if (i < s.size() && s[i] == '#') {
    ++semitone;
    ++i;
  } else if (i < s.size() && s[i] == 'b' && i + 1 < s.size()) {
    --semitone;
    ++i;
  }
  auto octave = parseNumber(s.substr(i));
  if (!octave || *octave > 9) fail(line, "unknown note '" + s + "' (a note is a letter a-g, # or b, and an octave: c4, f#3, bb2)");
  int note = (static_cast<int>(*octave) - 2) * 12 + semitone + 1;
  if (note < music::kLowestNote || note > music::kHighestNote)
    fail(line, "note '" + s + "' is out of range: it would be note " + std::to_string(note) + ", the player plays 1-61 (c2 to c7)");
  return note;
}

// A length as a fraction of a whole note.
struct Length {
  long num = 1, den = 4;
};

// "8" an eighth, "4." a dotted quarter, "2.." double-dotted half, "8*3"
// three eighths.
Length parseLength(const std::string& s, int line) {
  std::size_t i = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  auto den = parseNumber(s.substr(0, i));
  if (!den || *den == 0 || *den > 256) fail(line, "bad length '" + s + "' (lengths are 1, 2, 4, 8, 16 ... with dots or *N)");
  Length len{1, *den};
  long dotted = 1;  // each dot adds half of the last part
  while (i < s.size() && s[i] == '.') {
    dotted *= 2;
    len = Length{len.num * 2 + 1, len.den * 2};
    ++i;
  }
  if (dotted > 8) fail(line, "bad length '" + s + "': too many dots");
  if (i < s.size() && s[i] == '*') {
    auto times = parseNumber(s.substr(i + 1));
    if (!times || *times == 0 || *times > 1024) fail(line, "bad length '" + s + "': *N needs a count from 1 to 1024");
    len.num *= *times;
    i = s.size();
  }
  if (i != s.size()) fail(line, "bad length '" + s + "'");
  return len;
}

// --- The piece as read ---------------------------------------------------------

struct Note {
  int track = 0;
  int pitch = 0;
  long start = 0;   // ticks from the start of the piece
  long length = 0;  // ticks
  int line = 0;
};

struct Track {
  bool used = false;
  int firstLine = 0;     // where the track was first opened
  int firstNoteLine = 0;
  std::uint8_t instrument = 0;
  int quantize = 0;      // 0: one timer tick
  int channels = 1;
  int volume = 63;
  long gap = 1;          // ticks of silence before the next note
  Length len{};
  int drumPitch = 25;    // c4
  long time = 0;         // ticks written so far
};

bool isDrum(int track) { return track >= music::kFirstDrumTrack; }

class Reader {
 public:
  explicit Reader(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  void read() { run(0, tokens_.size()); }

  std::array<Track, kTracks> tracks;
  std::vector<Note> notes;
  bool fineRate = false;
  int rateLine = 0;
  bool rhythm = false;
  bool speakerHold = false;

 private:
  const Token& at(std::size_t i) const { return tokens_[i]; }

  // Runs the words [from, to): repeats run their bodies again.
  void run(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to;) i = step(i, to);
  }

  std::string argument(std::size_t& i, std::size_t to, const std::string& what) {
    if (i + 1 >= to) fail(at(i).line, "'" + at(i).text + "' needs " + what);
    return at(++i).text;
  }

  long number(std::size_t& i, std::size_t to, long lo, long hi) {
    const Token& directive = at(i);
    std::string s = argument(i, to, "a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    auto n = parseNumber(s);
    if (!n || *n < lo || *n > hi)
      fail(directive.line, "'" + directive.text + "' needs a number from " + std::to_string(lo) + " to " +
                               std::to_string(hi) + ", not '" + s + "'");
    return *n;
  }

  Track& current(const Token& t) {
    if (track_ < 0) fail(t.line, "'" + t.text + "' before any 'track'");
    return tracks[static_cast<std::size_t>(track_)];
  }

  long ticks(Length len, int line) const {
    long whole = 4 * quarter_;
    if (whole * len.num % len.den != 0)
      fail(line, "length " + std::to_string(len.num) + "/" + std::to_string(len.den) +
                     " of a whole note is not a whole number of ticks at 'quarter " + std::to_string(quarter_) + "'");
    return whole * len.num / len.den;
  }

  // The length written after a note ("/8."), or the track's default.
  long noteTicks(const std::string& suffix, const Track& t, int line) const {
    if (suffix.empty()) return ticks(t.len, line);
    if (suffix[0] != '/') fail(line, "bad length '" + suffix + "' (write it after a slash: c4/8)");
    return ticks(parseLength(suffix.substr(1), line), line);
  }

  void addNote(Track& t, int pitch, long start, long length, int line) {
    // Far more than a module can hold; stops a runaway repeat early.
    if (notes.size() >= 4 * music::kMaxEvents) fail(line, "too many notes for one module");
    if (!t.used) t.firstNoteLine = line;
    t.used = true;
    notes.push_back(Note{track_, pitch, start, length, line});
  }

  // One word, with its arguments; returns the index of the next word.
  std::size_t step(std::size_t i, std::size_t to) {
    const Token& t = at(i);
    const std::string& w = t.text;
    if (w == "track") {
      track_ = static_cast<int>(number(i, to, 0, kTracks - 1));
      if (inRepeat_) fail(t.line, "'track' inside a repeat: repeat each track's part on its own");
      Track& tr = tracks[static_cast<std::size_t>(track_)];
      if (!tr.firstLine) tr.firstLine = t.line;
    } else if (w == "instrument") {
      current(t).instrument = static_cast<std::uint8_t>(number(i, to, 0, 255));
    } else if (w == "quantize") {
      current(t).quantize = static_cast<int>(number(i, to, 1, 240));
    } else if (w == "channels") {
      if (isDrum(track_)) fail(t.line, "drum track " + std::to_string(track_) + " takes no channels");
      current(t).channels = static_cast<int>(number(i, to, 0, 9));
    } else if (w == "volume") {
      current(t).volume = static_cast<int>(number(i, to, 0, 63));
    } else if (w == "gap") {
      current(t).gap = number(i, to, 0, 64);
    } else if (w == "pitch") {
      Track& tr = current(t);
      tr.drumPitch = parsePitch(argument(i, to, "a note"), t.line);
    } else if (w == "len") {
      Track& tr = current(t);
      tr.len = parseLength(argument(i, to, "a length"), t.line);
    } else if (w == "quarter") {
      quarter_ = number(i, to, 1, 960);
    } else if (w == "meter") {
      std::string m = argument(i, to, "beats/unit, such as 4/4");
      auto slash = m.find('/');
      auto beats = parseNumber(m.substr(0, slash));
      auto unit = slash == std::string::npos ? std::nullopt : parseNumber(m.substr(slash + 1));
      if (!beats || !unit || *beats == 0 || *unit == 0) fail(t.line, "bad meter '" + m + "' (write it as 3/4, 4/4, 6/8)");
      barTicks_ = ticks(Length{*beats, *unit}, t.line);
    } else if (w == "rate") {
      std::string r = argument(i, to, "'normal' or 'fine'");
      if (r != "normal" && r != "fine") fail(t.line, "rate is 'normal' or 'fine', not '" + r + "'");
      fineRate = r == "fine";
      rateLine = t.line;
    } else if (w == "rhythm") {
      std::string r = argument(i, to, "'on' or 'off'");
      if (r != "on" && r != "off") fail(t.line, "rhythm is 'on' or 'off', not '" + r + "'");
      rhythm = r == "on";
    } else if (w == "speaker") {
      std::string r = argument(i, to, "'hold' or 'plain'");
      if (r != "hold" && r != "plain") fail(t.line, "speaker is 'hold' or 'plain', not '" + r + "'");
      speakerHold = r == "hold";
    } else if (w == "repeat") {
      long times = number(i, to, 1, 999);
      if (i + 1 >= to || at(i + 1).text != "{") fail(t.line, "'repeat " + std::to_string(times) + "' must be followed by '{'");
      std::size_t body = i + 2, end = body;
      for (int depth = 1; depth > 0; ++end) {
        if (end >= to) fail(t.line, "unterminated repeat: no '}' closes the '{' opened here");
        if (at(end).text == "{") ++depth;
        if (at(end).text == "}") --depth;
      }
      bool outer = inRepeat_;
      inRepeat_ = true;
      for (long k = 0; k < times; ++k) run(body, end - 1);
      inRepeat_ = outer;
      return end;
    } else if (w == "{") {
      fail(t.line, "'{' without 'repeat N' before it");
    } else if (w == "}") {
      fail(t.line, "'}' without a repeat to close");
    } else if (w == "|") {
      Track& tr = current(t);
      if (barTicks_ == 0) fail(t.line, "bar line '|' without a 'meter'");
      if (tr.time % barTicks_ != 0)
        fail(t.line, "bar check failed: track " + std::to_string(track_) + " is " + std::to_string(tr.time % barTicks_) +
                         " ticks past a bar line");
    } else if (w == "<") {
      return chord(i, to);
    } else {
      single(t);
    }
    return i + 1;
  }

  void single(const Token& t) {
    const std::string& w = t.text;
    std::size_t slash = w.find('/');
    std::string head = w.substr(0, slash), suffix = slash == std::string::npos ? "" : w.substr(slash);
    if (head == "r") {
      Track& tr = current(t);
      tr.time += noteTicks(suffix, tr, t.line);
      return;
    }
    if (head == "x") {
      Track& tr = current(t);
      if (!isDrum(track_)) fail(t.line, "drum hit 'x' in melodic track " + std::to_string(track_) + " (drums are tracks 11-15)");
      long len = noteTicks(suffix, tr, t.line);
      addNote(tr, tr.drumPitch, tr.time, len, t.line);
      tr.time += len;
      return;
    }
    if (head.empty() || !std::isalpha(static_cast<unsigned char>(head[0]))) fail(t.line, "unknown word '" + w + "'");
    if (head.size() >= 2 && std::isalpha(static_cast<unsigned char>(head[1])) && head[1] != 'b')
      fail(t.line, "unknown directive '" + head + "'");
    int pitch = parsePitch(head, t.line);
    Track& tr = current(t);
    long len = noteTicks(suffix, tr, t.line);
    addNote(tr, pitch, tr.time, len, t.line);
    tr.time += len;
  }

  std::size_t chord(std::size_t i, std::size_t to) {
    const Token& open = at(i);
    Track& tr = current(open);
    std::vector<std::pair<int, int>> pitches;  // pitch, line
    std::size_t j = i + 1;
    for (; j < to && at(j).text[0] != '>'; ++j) {
      if (at(j).text == "<" || at(j).text == "{" || at(j).text == "}" || at(j).text == "|")
        fail(at(j).line, "'" + at(j).text + "' inside a chord");
      pitches.emplace_back(parsePitch(at(j).text, at(j).line), at(j).line);
    }
    if (j >= to) fail(open.line, "unterminated chord: no '>' closes the '<' opened here");
    if (pitches.empty()) fail(open.line, "empty chord");
    if (isDrum(track_)) fail(open.line, "chord in drum track " + std::to_string(track_));
    long len = noteTicks(at(j).text.substr(1), tr, at(j).line);
    for (auto [p, line] : pitches) addNote(tr, p, tr.time, len, line);
    tr.time += len;
    return j + 1;
  }

  std::vector<Token> tokens_;
  int track_ = -1;
  long quarter_ = 8;
  long barTicks_ = 0;
  bool inRepeat_ = false;
};

// --- Compiling -------------------------------------------------------------------

// Order at one time: note-offs free their channels before the note-ons
// that follow take them; speaker-only events and the end marker last.
enum class Kind { Off, On, Hold, Marker };

struct Placed {
  std::uint32_t time = 0;
  Kind kind = Kind::On;
  int track = 0;
  int note = 0;
  std::size_t seq = 0;
};

}  // namespace

music::Module compileScore(const std::string& text, Summary* summary) {
  Reader r(tokenize(text));
  r.read();
  auto& tracks = r.tracks;

  const std::uint32_t inc = r.fineRate ? 10 : 15;
  long pieceTicks = 0;
  int usedCount = 0;
  for (const Track& t : tracks) {
    pieceTicks = std::max(pieceTicks, t.time);
    usedCount += t.used;
  }
  if (usedCount == 0) fail(0, "the score has no notes");
  for (int k = 0; k < kTracks; ++k) {
    const Track& t = tracks[static_cast<std::size_t>(k)];
    if (t.used && t.time != pieceTicks)
      fail(t.firstLine, "track " + std::to_string(k) + " lasts " + std::to_string(t.time) + " ticks, the piece " +
                            std::to_string(pieceTicks) + ": every track must fill the whole piece");
  }

  if (pieceTicks >= (1L << 20) / static_cast<long>(inc) - 240)
    fail(0, "the piece is too long for the 20-bit event time");

  // Header.
  music::Module m;
  const std::uint8_t tickQuantize = static_cast<std::uint8_t>(240 / inc);
  int channelsAsked = 0;
  const int channelsThere = r.rhythm ? 6 : 9;
  for (int k = 0; k < kTracks; ++k) {
    const Track& t = tracks[static_cast<std::size_t>(k)];
    auto kk = static_cast<std::size_t>(k);
    m.trackQuantize[kk] = t.used && t.quantize ? static_cast<std::uint8_t>(t.quantize) : tickQuantize;
    if (!t.used) continue;
    m.trackInstrument[kk] = t.instrument;
    m.trackVolume[kk] = static_cast<std::uint8_t>(t.volume);
    if (isDrum(k)) {
      if (!r.rhythm) fail(t.firstNoteLine, "drum track " + std::to_string(k) + " needs 'rhythm on'");
      continue;
    }
    if (t.channels == 0) fail(t.firstLine, "track " + std::to_string(k) + " has notes but no channels");
    m.trackChannels[kk] = static_cast<std::uint8_t>(t.channels);
    channelsAsked += t.channels;
    if (channelsAsked > channelsThere)
      fail(t.firstLine, "tracks 0-" + std::to_string(k) + " ask for " + std::to_string(channelsAsked) + " channels, the FM chip has " +
                            std::to_string(channelsThere) + (r.rhythm ? " beside its drums" : ""));
  }
  m.trackChannels[music::kRhythmEntry] = r.rhythm ? 1 : 0;
  // The player takes each drum's level from one track's volume; the hi-hat
  // (struck by track 15) and the top cymbal (track 14) take each other's.
  std::swap(m.trackVolume[14], m.trackVolume[15]);

  if (r.fineRate) {
    if (!tracks[1].used) {
      m.trackQuantize[1] = 6;
    } else if (!music::usesFineRate(m)) {
      fail(r.rateLine, "the fine rate needs 'quantize 3' in track 0 or 'quantize 6' in track 1, or track 1 left empty");
    }
  } else if (music::usesFineRate(m)) {
    fail(tracks[m.trackQuantize[0] == 3 ? 0 : 1].firstLine,
         "'quantize 3' in track 0 or 'quantize 6' in track 1 selects the fine rate: say 'rate fine'");
  }

  // The end marker lives on the last free melodic track, on the tick grid.
  int markerTrack = -1;
  for (int k = music::kFirstDrumTrack - 1; k >= 2 && markerTrack < 0; --k)
    if (!tracks[static_cast<std::size_t>(k)].used) markerTrack = k;
  if (markerTrack < 0) fail(0, "no free track among 2-10 for the end-of-piece marker");
  m.trackQuantize[static_cast<std::size_t>(markerTrack)] = tickQuantize;

  // Every event sits on its track's grid, so the player's quantization
  // leaves it in place; the piece starts at a time that is on every grid.
  std::uint32_t origin = inc;
  const std::uint32_t length = static_cast<std::uint32_t>(pieceTicks) * inc;
  for (int k = 0; k < kTracks; ++k) {
    if (!tracks[static_cast<std::size_t>(k)].used) continue;
    std::uint32_t q = music::quantum(m.trackQuantize[static_cast<std::size_t>(k)]);
    origin = std::lcm(origin, q);
    if (length % q != 0)
      fail(tracks[static_cast<std::size_t>(k)].firstLine, "the piece (" + std::to_string(pieceTicks) +
                                                              " ticks) is not a whole number of track " + std::to_string(k) +
                                                              "'s quantum of " + std::to_string(q) + " time units");
  }
  const std::uint32_t end = origin + length;
  if (end >= (1u << 20)) fail(0, "the piece is too long for the 20-bit event time");

  auto place = [&](int track, long tick) {
    std::uint32_t q = music::quantum(m.trackQuantize[static_cast<std::size_t>(track)]);
    return music::snapToQuantum(origin + static_cast<std::uint32_t>(tick) * inc, q);
  };
  // The tick of a piece pass in which the player plays a time: the clock
  // starts one unit before the first event and advances inc per tick.
  auto tickOf = [&](std::uint32_t time) { return static_cast<long>((time - origin) / inc) + 1; };

  std::vector<Placed> events;
  struct Span {
    long onTick, offTick;
    int note;
  };
  std::vector<Span> melody;  // track 0, for the speaker
  for (const Note& n : r.notes) {
    std::uint32_t on = place(n.track, n.start);
    events.push_back({on, Kind::On, n.track, n.pitch, events.size()});
    if (isDrum(n.track)) continue;  // drums are struck, never released
    const Track& t = tracks[static_cast<std::size_t>(n.track)];
    long offTick = n.start + (n.length > t.gap ? n.length - t.gap : n.length);
    std::uint32_t off = place(n.track, offTick);
    if (n.track == 0) melody.push_back({tickOf(on), tickOf(off), n.pitch});
    // A note still sounding at the end is released as the piece starts
    // over; on the first pass that release finds nothing to stop.
    if (off >= end) off -= length;
    events.push_back({off, Kind::Off, n.track, n.pitch, events.size()});
  }

  // The player goes back to the first event right after the last one, so
  // the last event must fall in the last tick of the piece.
  auto byTime = [](const Placed& a, const Placed& b) {
    return a.time != b.time ? a.time < b.time : a.kind != b.kind ? a.kind < b.kind : a.seq < b.seq;
  };
  std::sort(events.begin(), events.end(), byTime);
  if (events.front().time != origin)
    events.insert(events.begin(), Placed{origin, Kind::Marker, markerTrack, 0, events.size()});
  if (tickOf(events.back().time) < pieceTicks) events.push_back({end - inc, Kind::Marker, markerTrack, 0, events.size()});

  // Channels: a track never sounds more notes than it has channels, or the
  // player would take a sounding channel and its MIDI note would hang.
  {
    std::array<int, kTracks> sounding{};
    for (const Placed& e : events) {
      if (isDrum(e.track) || e.kind == Kind::Marker) continue;
      auto k = static_cast<std::size_t>(e.track);
      if (e.kind == Kind::Off) sounding[k] = std::max(0, sounding[k] - 1);
      if (e.kind == Kind::On && ++sounding[k] > tracks[k].channels) {
        int line = 0;
        for (const Note& n : r.notes)
          if (n.track == e.track && place(n.track, n.start) == e.time) line = n.line;
        fail(line, "track " + std::to_string(e.track) + " sounds " + std::to_string(sounding[k]) + " notes at once but has " +
                       std::to_string(tracks[k].channels) + " channels");
      }
    }
  }

  // The speaker: in a tick where events fall due it sounds the highest
  // track-0 note that starts, or goes quiet. Where the tune should go on
  // sounding through such a tick, a speaker-only event can keep it.
  Summary s;
  {
    std::map<long, int> started;  // tick -> highest track-0 note starting, 0 if none
    for (const Placed& e : events) {
      int& top = started[tickOf(e.time)];
      if (e.track == 0 && e.kind == Kind::On) top = std::max(top, e.note);
    }
    std::uint32_t q0 = music::quantum(m.trackQuantize[0]);
    std::vector<Placed> holds;
    for (auto [tick, top] : started) {
      int tune = 0;
      for (const Span& sp : melody)
        if (sp.onTick <= tick && tick < sp.offTick) tune = std::max(tune, sp.note);
      if (tune == 0 || tune == top) continue;
      ++s.speakerGaps;
      if (!r.speakerHold) continue;
      // The hold must sit on track 0's grid inside the tick.
      std::uint32_t first = origin + static_cast<std::uint32_t>(tick - 1) * inc;
      std::uint32_t time = (first + q0 - 1) / q0 * q0;
      if (time >= first + inc) continue;
      holds.push_back({time, Kind::Hold, 0, tune, events.size() + holds.size()});
      ++s.speakerHolds;
    }
    events.insert(events.end(), holds.begin(), holds.end());
    std::sort(events.begin(), events.end(), byTime);
  }

  if (events.size() > music::kMaxEvents)
    fail(0, "too many events: " + std::to_string(events.size()) + ", the player holds " + std::to_string(music::kMaxEvents));
  {
    // The player collects a tick's device bytes in 512 bytes; the FM
    // chip's share is the largest: 8 per note-on or drum, 4 per note-off.
    std::map<long, int> bytes;
    for (const Placed& e : events) {
      if (e.kind == Kind::On) bytes[tickOf(e.time)] += 8;
      if (e.kind == Kind::Off) bytes[tickOf(e.time)] += 4;
    }
    for (auto [tick, n] : bytes)
      if (n > 512) fail(0, "tick " + std::to_string(tick) + " has too many events at once for the player's queue");
  }

  for (const Placed& e : events)
    m.events.push_back(music::packEvent(
        {e.note, e.kind == Kind::On || e.kind == Kind::Hold, e.kind == Kind::Hold, e.track, e.time}));

  s.ticks = static_cast<int>(pieceTicks);
  s.origin = origin;
  s.tickIncrement = static_cast<int>(inc);
  if (summary) *summary = s;
  return m;
}

}  // namespace qmd
