#include "sound/sound_state_report.h"

#include "sound/adlib.h"
#include "sound/music.h"
#include "sound/sound_clock.h"
#include "sound/speech.h"

namespace stackle {

namespace {

template <typename T, std::size_t N>
void reportArray(JsonWriter& j, const char* key, const T (&values)[N]) {
  j.beginArray(key);
  for (const T& v : values) j.number(v);
  j.endArray();
}

}  // namespace

void reportSoundState(JsonWriter& j) {
  j.value("musicPlaying", musicPlaying);
  j.value("midiProgram", midiProgram);
  j.beginObject("sound");
  j.value("musicTime", musicTime);
  j.value("nextEventTime", nextEventTime);
  j.value("eventIndex", eventIndex);
  j.value("tickIncrement", tickIncrement);
  j.value("eventCount", eventCount);
  j.value("channelCount", channelCount);
  reportArray(j, "trackInstrument", trackInstrument);
  reportArray(j, "trackQuantize", trackQuantize);
  reportArray(j, "trackChannels", trackChannels);
  reportArray(j, "trackVolume", trackVolume);
  reportArray(j, "channelNote", channelNote);
  reportArray(j, "channelTrack", channelTrack);
  reportArray(j, "channelStart", channelStart);
  j.value("rhythmShadow", rhythmShadow);
  j.value("firstMusicLoad", firstMusicLoad);
  j.value("blasterPort", blasterPort);
  j.value("blasterDma", blasterDma);
  j.value("blasterParsed", blasterParsed);
  j.endObject();
}

}  // namespace stackle
