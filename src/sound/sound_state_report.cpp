/*
 * Writes the music and speech records into the program's state report: musicPlaying and
 * midiProgram at the top level, then everything else inside a "sound" object: the clock position,
 * the loaded module's track tables, the channel assignments and the Sound Blaster settings.
 */
#include "sound/sound_state_report.h"

#include "sound/adlib.h"
#include "sound/music.h"
#include "sound/sound_clock.h"
#include "sound/speech.h"

namespace stackle {

namespace {

// N comes from the array's type, so trackInstrument writes 16 numbers and channelNote writes
// kMaxChannels (9).
template <typename T, std::size_t N>
void reportArray(JsonWriter& j, const char* key, const T (&values)[N]) {
  j.beginArray(key);
  for (const T& v : values) j.number(v);
  j.endArray();
}

}  // namespace

void reportSoundState(JsonWriter& j) {
  j.value("musicPlaying", soundClock.musicPlaying);
  j.value("midiProgram", musicPlayer.midiProgram);
  // Every field from here to endObject nests under "sound"; the two calls must stay paired.
  j.beginObject("sound");
  j.value("musicTime", soundClock.musicTime);
  j.value("nextEventTime", soundClock.nextEventTime);
  j.value("eventIndex", soundClock.eventIndex);
  j.value("tickIncrement", soundClock.tickIncrement);
  j.value("eventCount", musicPlayer.eventCount);
  j.value("channelCount", musicPlayer.channelCount);
  reportArray(j, "trackInstrument", musicPlayer.trackInstrument);
  reportArray(j, "trackQuantize", musicPlayer.trackQuantize);
  reportArray(j, "trackChannels", musicPlayer.trackChannels);
  reportArray(j, "trackVolume", musicPlayer.trackVolume);
  reportArray(j, "channelNote", musicPlayer.channelNote);
  reportArray(j, "channelTrack", musicPlayer.channelTrack);
  reportArray(j, "channelStart", musicPlayer.channelStart);
  j.value("rhythmShadow", rhythmShadow);
  j.value("firstMusicLoad", musicPlayer.firstMusicLoad);
  j.value("blasterPort", blasterPort);
  j.value("blasterDma", blasterDma);
  j.value("blasterParsed", blasterParsed);
  j.endObject();
}

}  // namespace stackle
