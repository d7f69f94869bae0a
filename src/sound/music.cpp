#include "sound/music.h"

#include <algorithm>

#include "base/records.h"
#include "pc/machine.h"
#include "settings/settings.h"
#include "sound/adlib.h"
#include "sound/sound_clock.h"

namespace stackle {

MusicPlayer musicPlayer;

void resetMusicPlayer() { musicPlayer = MusicPlayer{}; }


bool musicOn() { return settings.musicDevice != kMusicOff && (memoryFeatures & kMusicEventBufferBit); }


// Hz, notes 1-61 from the lowest C; note 34 is 440 Hz.
const std::uint16_t pcNoteFrequency[kNotes] = {
    0,    65,   69,   73,   78,   82,   87,   92,   98,   104,  110,  117,  123,  131,  139,  147,
    156,  165,  175,  185,  196,  208,  220,  233,  247,  262,  277,  294,  311,  330,  349,  370,
    392,  415,  440,  466,  494,  523,  554,  587,  622,  659,  698,  740,  784,  831,  880,  932,
    988,  1047, 1109, 1175, 1245, 1319, 1397, 1480, 1568, 1661, 1760, 1864, 1976, 2094};

namespace {

constexpr std::uint16_t kMidiData = 0x330;
constexpr std::uint16_t kMidiStatus = 0x331;
constexpr std::uint8_t kMidiNotReady = 0x40;  // status: cannot take a byte
constexpr std::uint8_t kMidiNoInput = 0x80;   // status: nothing to read
constexpr int kMidiPolls = 256;
// Incoming MIDI bytes are drained before each tick's output; a device that
// never stops reporting input is not waited for past this many.
constexpr int kMidiDrainLimit = 1024;

constexpr std::uint8_t kMidiDrumKey[kTracks] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 38, 43, 64, 50, 48};
constexpr int kFirstDrumTrack = 11;

// The module file: a header of five 16-byte tables and the event count,
// then the events.
constexpr std::size_t kHeaderBytes = 0x52;
constexpr std::size_t kMaxModuleBytes = kHeaderBytes + kMusicEvents * 4;

std::uint8_t moduleFile[kMaxModuleBytes];

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

int device() { return settings.musicDevice; }

bool midiReady(pc::Machine& pc) {
  for (int i = 0; i < kMidiPolls; ++i)
    if (!(pc.inPort(kMidiStatus) & kMidiNotReady)) return true;
  return false;
}

void speakerGate(pc::Machine& pc, bool on) {
  std::uint8_t gate = pc.inPort(0x61);
  pc.outPort(0x61, on ? (gate | 0x03) : (gate & ~0x03));
}

// A module is taken only whole and only when it can play: a complete
// header, 1 to 8,192 events all present in the file, rhythm mode 0 or 1, a
// quantization of 1-240 on every track that has events, and, when the first
// event is not at time 0, some event due after the time the clock jumps
// back to at the loop (else the tick could never get past the loop).
bool modulePlayable(const std::uint8_t* file, std::size_t size) {
  if (size < kHeaderBytes) return false;
  const std::uint8_t* quantize = file + 0x10;
  const std::uint8_t* channels = file + 0x20;
  std::size_t count = file[0x50] | (file[0x51] << 8);
  if (count == 0 || count > kMusicEvents || size < kHeaderBytes + 4 * count) return false;
  if (channels[11] > 1) return false;
  const std::uint8_t* events = file + kHeaderBytes;
  std::uint32_t loopTime = eventTime(le32(events)) - 1;
  bool dueAfterLoop = loopTime == 0xFFFFFFFFu;  // a first event at 0 is silent, not stuck
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t event = le32(events + 4 * i);
    std::uint8_t q = quantize[eventTrack(event)];
    if (q == 0 || q > 240) return false;
    if (dueTime(event, quantize) > loopTime) dueAfterLoop = true;
  }
  return dueAfterLoop;
}

void enterUartMode(pc::Machine& pc) {
  midiReady(pc);
  pc.outPort(kMidiStatus, 0x3F);  // sent whether or not the port got ready
  for (int i = 0; i < 32000; ++i) {
    std::uint8_t answer = pc.inPort(kMidiData);
    if (answer == 0x00 || answer == 0x01) break;
  }
}

void queueMidiNote(int channel, int note, std::uint8_t velocity) {
  queueByte(channel < 6 ? 0x90 : 0x91);
  queueByte(static_cast<std::uint8_t>(note + 35));
  queueByte(velocity);
}

void noteOff(int track, int note) {
  for (int c = 0; c < std::min<int>(musicPlayer.channelCount, kMaxChannels); ++c) {
    if (musicPlayer.channelNote[c] != note || musicPlayer.channelTrack[c] != track) continue;
    if (device() == kMusicMidi)
      queueMidiNote(c, note, 0x00);
    else
      queueAdlibNoteOff(c, note);
    musicPlayer.channelNote[c] = 0;
    musicPlayer.channelStart[c] = 0;
    return;
  }
}

// The track's channel that has sounded longest (a free one counts from
// time 0); on a tie the higher channel.
void noteOn(int track, int note) {
  int chosen = -1;
  std::uint32_t longest = 0;
  for (int c = 0; c < std::min<int>(musicPlayer.channelCount, kMaxChannels); ++c) {
    if (musicPlayer.channelTrack[c] != track) continue;
    std::uint32_t age = soundClock.nextEventTime - musicPlayer.channelStart[c];
    if (chosen < 0 || age >= longest) {
      chosen = c;
      longest = age;
    }
  }
  if (chosen < 0) return;
  if (device() == kMusicMidi)
    queueMidiNote(chosen, note, 0x40);
  else
    queueAdlibNoteOn(chosen, note);
  musicPlayer.channelNote[chosen] = static_cast<std::uint8_t>(note);
  musicPlayer.channelStart[chosen] = soundClock.nextEventTime;
}

void drumHit(int track, int note) {
  if (device() == kMusicMidi) {
    queueByte(0x92);
    queueByte(kMidiDrumKey[track]);
    queueByte(0x40);
  } else {
    queueAdlibDrum(track, note);
  }
}

// The speaker sounds the highest track-0 note started in this tick, or
// falls silent when none did.
void sendSpeakerQueue(pc::Machine& pc) {
  std::uint8_t note = 0;
  for (int i = 0; i < soundClock.queueLength; ++i) note = std::max(note, soundClock.outputQueue[i]);
  if (note == 0 || note >= kNotes) {
    speakerGate(pc, false);
    return;
  }
  std::uint32_t count = 1193280u / pcNoteFrequency[note];
  pc.outPort(0x43, 0xB6);  // channel 2, low then high byte, square wave
  pc.outPort(0x42, static_cast<std::uint8_t>(count));
  pc.outPort(0x42, static_cast<std::uint8_t>(count >> 8));
  speakerGate(pc, true);
}

void sendMidiQueue(pc::Machine& pc) {
  for (int i = 0; i < kMidiDrainLimit && !(pc.inPort(kMidiStatus) & kMidiNoInput); ++i)
    pc.inPort(kMidiData);
  for (int i = 0; i < soundClock.queueLength; ++i) sendMidiByte(pc, soundClock.outputQueue[i]);
}

}  // namespace

std::uint32_t musicEvent(pc::Machine& pc, std::uint32_t index) {
  if (musicEventBuffer == 0 || index >= kMusicEvents) return 0;
  return le32(pc.memory(musicEventBuffer + 4 * index, 4));
}

void sendMidiByte(pc::Machine& pc, std::uint8_t value) {
  if (midiReady(pc)) pc.outPort(kMidiData, value);
}

// ---- loading ------------------------------------------------------------------

std::int16_t loadMusic(pc::Machine& pc, const char* name) {
  if (musicPlayer.firstMusicLoad == 1) {
    if (device() == kMusicMidi) enterUartMode(pc);
    if (device() == kMusicAdlib) {
      if (readInstrumentBank(pc) != 0) return -1;
      musicPlayer.firstMusicLoad = 0;
    }
  }

  if (musicEventBuffer == 0) return -1;
  int f = pc.files().open(name, "rb");
  if (f < 0) return -1;
  std::size_t size = pc.files().read(f, moduleFile, sizeof moduleFile);
  pc.files().close(f);
  if (!modulePlayable(moduleFile, size)) return -1;

  std::copy_n(moduleFile + 0x00, kTracks, musicPlayer.trackInstrument);
  std::copy_n(moduleFile + 0x10, kTracks, musicPlayer.trackQuantize);
  std::copy_n(moduleFile + 0x20, kTracks, musicPlayer.trackChannels);
  std::copy_n(moduleFile + 0x40, kTracks, musicPlayer.trackVolume);
  musicPlayer.eventCount = static_cast<std::uint16_t>(moduleFile[0x50] | (moduleFile[0x51] << 8));
  const std::size_t eventBytes = 4 * std::size_t{musicPlayer.eventCount};
  std::copy_n(moduleFile + kHeaderBytes, eventBytes, pc.memory(musicEventBuffer, eventBytes));

  soundClock.tickIncrement = (musicPlayer.trackQuantize[0] == 3 || musicPlayer.trackQuantize[1] == 6) ? 10 : 15;
  musicPlayer.channelCount = static_cast<std::uint16_t>(9 - 3 * musicPlayer.trackChannels[11]);
  if (device() == kMusicMidi) sendMidiPrograms(pc);
  if (device() == kMusicAdlib) setAdlibMode(pc);
  return 0;
}

// ---- starting and stopping ----------------------------------------------------

void startMusic(pc::Machine& pc) {
  int channels = std::min<int>(musicPlayer.channelCount, kMaxChannels);
  for (int c = 0; c < channels; ++c) {
    musicPlayer.channelTrack[c] = 0;
    musicPlayer.channelStart[c] = 0;
  }
  // Consecutive channels per track in track order; leftovers serve track 0.
  int next = 0;
  for (int track = 0; track < kTracks; ++track)
    for (int k = 0; k < musicPlayer.trackChannels[track] && next < channels; ++k)
      musicPlayer.channelTrack[next++] = static_cast<std::uint8_t>(track);
  for (int c = 0; c < channels; ++c) {
    if (device() == kMusicAdlib) instrumentAdlibChannel(pc, c);
    musicPlayer.channelNote[c] = 0;
  }
  startSoundClock(pc);
}

void stopMusic(pc::Machine& pc) {
  stopSoundClock(pc);
  if (device() == kMusicPcSpeaker) speakerGate(pc, false);
  if (device() == kMusicMidi) {
    // A key-off on every channel, also those holding no note (key 35).
    for (int c = 0; c < std::min<int>(musicPlayer.channelCount, kMaxChannels); ++c) {
      sendMidiByte(pc, c < 6 ? 0x90 : 0x91);
      sendMidiByte(pc, static_cast<std::uint8_t>(musicPlayer.channelNote[c] + 35));
      sendMidiByte(pc, 0x00);
    }
  }
  if (device() == kMusicAdlib) silenceAdlib(pc);
  soundClock.musicPlaying = 0;
}

// ---- the MIDI interface -------------------------------------------------------

void sendMidiPrograms(pc::Machine& pc) {
  musicPlayer.midiProgramsSending = true;
  const std::uint8_t program = static_cast<std::uint8_t>(musicPlayer.midiProgram);
  const std::uint8_t bytes[] = {0xC0, program, 0xC1, program, 0xC2, 0x0E};
  for (std::uint8_t b : bytes) sendMidiByte(pc, b);
  musicPlayer.midiProgramsSending = false;
}

void resetMidiInterface(pc::Machine& pc) {
  midiReady(pc);
  pc.outPort(kMidiStatus, 0xFF);
  for (int i = 0; i < 256; ++i) {
    std::uint8_t answer = pc.inPort(kMidiData);
    if (answer == 0x00 || answer == 0x01) break;
  }
}

// ---- the tick's hooks ---------------------------------------------------------

void interpretEvent(pc::Machine& pc) {
  std::uint32_t event = musicEvent(pc, soundClock.eventIndex);
  std::uint8_t low = static_cast<std::uint8_t>(event);
  int note = low & 0x3F;
  int track = static_cast<int>(eventTrack(event));

  if (device() == kMusicPcSpeaker) {
    // Notes 62 and 63 have no frequency: they start no note.
    if (track == 0 && (low & 0x40) && note < kNotes) queueByte(static_cast<std::uint8_t>(note));
    return;
  }
  if (device() != kMusicMidi && device() != kMusicAdlib) return;
  if (low >= 0x01 && low <= 0x3D)
    noteOff(track, note);
  else if (low >= 0x41 && low <= 0x7D && track < kFirstDrumTrack)
    noteOn(track, note);
  else if (low >= 0x41 && low <= 0x7D)
    drumHit(track, note);
}

void sendOutputQueue(pc::Machine& pc) {
  if (device() == kMusicPcSpeaker) sendSpeakerQueue(pc);
  if (device() == kMusicMidi) sendMidiQueue(pc);
  if (device() == kMusicAdlib) sendAdlibQueue(pc);
}

}  // namespace stackle
