/*
 * Checks the music player through the SoundTest fixture, which logs port writes and builds test
 * modules. startMusic and stopMusic program timer channel 0 and swap the 0x1C vector to and from
 * musicTick. Each tick advances soundClock and passes the events that are due to interpretEvent,
 * which queues bytes for the speaker (device 1), the MIDI interface at 0x330/0x331 (device 2) or
 * the AdLib at 0x388/0x389 (device 3). loadMusic checks a module file and keeps the loaded one
 * when it refuses a file. musicPlayer, soundClock, settings and rhythmShadow are globals that all
 * of these share.
 */
#include "sound_fixture.h"

#include "sound/sound_state_report.h"

namespace {

using namespace stackle;
using namespace sound_test;

// Stands in for the handler that was on vector 0x1C before music started, so the test can see it
// put back.
void systemHandler(pc::Machine&) {}

// Every tick ends by writing 0x20 to the interrupt controller's port 0x20.
constexpr Write kEndOfInterrupt{0x20, 0x20};

// ---- the timer steps --------------------------------------------------------

TEST_F(SoundTest, StartWritesTheNormalRateAndTheFineRateForFineModules) {
  struct Case {
    std::uint8_t quantize0, quantize1;
    Writes timer;
    std::uint32_t increment;
  };
  // Mode 0x36 and a count of 0 give a period of 65536. The fine rate then adds the count 0xAAFF,
  // which is 43775, and ticks of 10 instead of 15.
  const Writes normal = {{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}};
  Writes fine = normal;
  fine.insert(fine.end(), {{0x43, 0x36}, {0x40, 0xFF}, {0x40, 0xAA}});
  // A quantization of 240 on both of tracks 0 and 1 keeps the normal rate; 3 or 6 on either one
  // gives the fine rate.
  const Case cases[] = {{240, 240, normal, 15}, {3, 240, fine, 10}, {240, 6, fine, 10}};
  for (const Case& c : cases) {
    // A fresh machine for each case keeps one case's timer writes out of the next.
    makeMachine({});
    settings.musicDevice = 1;
    Module m;
    m.quantize[0] = c.quantize0;
    m.quantize[1] = c.quantize1;
    m.events = {noteOn(100, 0, 34), noteOff(400, 0, 34)};
    loadModule(m);
    writes.clear();
    startMusic(*machine);
    EXPECT_EQ(writesTo(0x40, 0x43), c.timer);
    EXPECT_EQ(soundClock.tickIncrement, c.increment);
    EXPECT_EQ(machine->timer().channel0Period(), c.increment == 10 ? 43775u : 65536u);
  }
}

TEST_F(SoundTest, StopWritesTheNormalRateAfterTheGamesCountAndPutsTheOldHandlerBack) {
  settings.musicDevice = 1;
  Module m;
  m.events = {noteOn(100, 0, 34), noteOff(400, 0, 34)};
  loadModule(m);
  machine->setVector(0x1C, systemHandler);
  startMusic(*machine);
  EXPECT_EQ(machine->getVector(0x1C), &musicTick);
  EXPECT_EQ(soundClock.musicPlaying, 1u);
  // The game's own count must not survive: stopMusic writes 0 again, which is the normal period.
  machine->outPort(0x40, 0xF3);  // the game's count, 65,523
  machine->outPort(0x40, 0xFF);
  writes.clear();
  stopMusic(*machine);
  EXPECT_EQ(writesTo(0x40, 0x43), (Writes{{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}}));
  EXPECT_EQ(machine->timer().channel0Period(), 65536u);
  EXPECT_EQ(machine->getVector(0x1C), &systemHandler);
  EXPECT_EQ(soundClock.musicPlaying, 0u);
  // Stopping again, and a start that comes twice, still end with the old handler.
  stopMusic(*machine);
  startMusic(*machine);
  startMusic(*machine);
  stopMusic(*machine);
  EXPECT_EQ(machine->getVector(0x1C), &systemHandler);
}

// ---- the tick -----------------------------------------------------------------

TEST_F(SoundTest, TickPlaysDueEventsTogetherAndLoopsBackToTheFirst) {
  settings.musicDevice = 2;
  attachMpu();
  Module m;
  m.events = {noteOn(100, 0, 34), noteOn(100, 0, 36), noteOff(130, 0, 34), noteOff(130, 0, 36)};
  loadModule(m);
  startMusic(*machine);
  // Starting sets the clock one below the first event's time, 100 - 1.
  EXPECT_EQ(soundClock.musicTime, 99u);
  EXPECT_EQ(soundClock.nextEventTime, 99u);

  writes.clear();
  // The clock goes from 99 to 114, which passes both events at 100. Note 34 is sent as key 69, and
  // channelStart takes nextEventTime: 99 before the first event, then 100 once the clock points at
  // the second.
  tick();  // 114: both note-ons, on the highest free channels first
  EXPECT_EQ(valuesTo(0x330), (std::vector<std::uint8_t>{0x91, 69, 0x40, 0x91, 71, 0x40}));
  EXPECT_EQ(musicPlayer.channelNote[8], 34);
  EXPECT_EQ(musicPlayer.channelNote[7], 36);
  EXPECT_EQ(musicPlayer.channelStart[8], 99u);
  EXPECT_EQ(musicPlayer.channelStart[7], 100u);

  writes.clear();
  tick();  // 129: nothing due, only the end of interrupt
  EXPECT_EQ(writes, Writes{kEndOfInterrupt});

  writes.clear();
  // 129 + 15 = 144 passes the note-offs at 130. After the last event the index wraps to 0 and the
  // clock returns to 99.
  tick();  // 144: both note-offs, then the clock jumps back to 99
  EXPECT_EQ(valuesTo(0x330), (std::vector<std::uint8_t>{0x91, 69, 0x00, 0x91, 71, 0x00}));
  EXPECT_EQ(soundClock.eventIndex, 0u);
  EXPECT_EQ(soundClock.musicTime, 99u);
  EXPECT_EQ(soundClock.nextEventTime, 100u);
  EXPECT_EQ(writes.back(), kEndOfInterrupt);

  writes.clear();
  tick();  // 114 again: the module starts over
  EXPECT_EQ(valuesTo(0x330).size(), 6u);
}

TEST_F(SoundTest, ModuleWhoseFirstEventIsAtZeroStaysSilent) {
  settings.musicDevice = 2;
  attachMpu();
  Module m;
  m.events = {noteOn(0, 0, 34), noteOff(50, 0, 34)};
  loadModule(m);
  startMusic(*machine);
  // 0 - 1 wraps to 0xFFFFFFFF; the first tick's 15 wraps it to 14, and each later tick adds 15.
  EXPECT_EQ(soundClock.musicTime, 0xFFFFFFFFu);
  writes.clear();
  for (int i = 0; i < 1000; ++i) tick();
  EXPECT_EQ(writes, Writes(1000, kEndOfInterrupt));
  EXPECT_EQ(soundClock.musicTime, 14u + 999u * 15u);
}

TEST_F(SoundTest, SpeakerSoundsTheHighestTrackZeroNoteAndFallsSilentOnOtherTicks) {
  settings.musicDevice = 1;
  Module m;
  // With no channels for track 0, the test checks that the speaker does not depend on channel
  // assignment.
  m.channels[0] = 0;
  m.events = {noteOn(100, 0, 20), noteOn(100, 0, 34), noteOn(100, 1, 50), noteOn(130, 1, 50),
              noteOff(160, 0, 34)};
  loadModule(m);
  startMusic(*machine);
  writes.clear();
  // Mode 0xB6 selects timer channel 2, the count 2712 = 0x0A98 is sent low byte first, and 3 on
  // port 0x61 turns the speaker on.
  tick();  // note 34: 1,193,280 / 440 = 2,712
  EXPECT_EQ(writesTo(0x42, 0x61), (Writes{{0x43, 0xB6}, {0x42, 0x98}, {0x42, 0x0A}, {0x61, 0x03}}));
  writes.clear();
  tick();
  // The ticks reach 129 and then 144; across them the only speaker write is the one turning it
  // off.
  tick();  // only a track-1 note: the speaker goes off though note 34 still holds
  EXPECT_EQ(writesTo(0x42, 0x61), (Writes{{0x61, 0x00}}));
}

TEST_F(SoundTest, TickLeavesWhatTheQueueCannotTakeForTheNextTick) {
  settings.musicDevice = 2;
  attachMpu();
  Module m;
  // 200 note-ons are due at the same time, each 3 bytes long.
  for (int i = 0; i < 200; ++i) m.events.push_back(noteOn(100, 0, 1 + i % 61));
  m.events.push_back(noteOff(1000, 0, 1));
  loadModule(m);
  startMusic(*machine);
  writes.clear();
  tick();
  // Events are queued while 8 more bytes still fit: after 168 the queue holds 504 and 504 + 8 =
  // 512 fits, after 169 it holds 507 and no more fit.
  EXPECT_EQ(valuesTo(0x330).size(), 169u * 3);  // while another 8 bytes fit in 512
  EXPECT_LE(soundClock.queueLength, 512);
  writes.clear();
  tick();
  EXPECT_EQ(valuesTo(0x330).size(), 31u * 3);
  // The note-off at 1000 is not yet due, so the index stops at 200.
  EXPECT_EQ(soundClock.eventIndex, 200u);
}

TEST_F(SoundTest, TickPlaysAtMostOnePassOfEventsThatNeverStopComingDue) {
  // Both events quantize to 0, before the loop point 9: the event loop could
  // never end. loadMusic refuses such a module; the tick still ends.
  settings.musicDevice = 2;
  attachMpu();
  // Writes the events and player fields directly, because loadMusic would refuse this module.
  std::uint8_t* buffer = machine->memory(musicEventBuffer, 8);
  const std::uint32_t events[] = {noteOn(10, 0, 34), noteOn(20, 0, 36)};
  std::memcpy(buffer, events, sizeof events);
  musicPlayer.eventCount = 2;
  musicPlayer.trackQuantize[0] = 1;
  musicPlayer.trackChannels[0] = 9;
  musicPlayer.channelCount = 9;
  startMusic(*machine);
  writes.clear();
  tick();
  // Each note-on is sent once, which is 6 bytes.
  EXPECT_EQ(valuesTo(0x330).size(), 6u);
  EXPECT_EQ(writes.back(), kEndOfInterrupt);
}

TEST_F(SoundTest, ProgramChangeIsNotSplitByATickArrivingWhileItIsSent) {
  settings.musicDevice = 2;
  bool interrupt = false;
  int polls = 0;
  // A status of 0x80 lets every byte go out; on the third status poll a tick runs in the middle of
  // the program changes.
  attachMpu([&](std::uint16_t port) -> std::uint8_t {
    if (port == 0x331 && interrupt && ++polls == 3) musicTick(*machine);  // between two bytes
    return 0x80;
  });
  Module m;
  m.events = {noteOn(100, 0, 34), noteOff(400, 0, 34)};
  loadModule(m);
  startMusic(*machine);
  writes.clear();
  musicPlayer.midiProgram = 5;
  interrupt = true;
  sendMidiPrograms(*machine);
  interrupt = false;
  // One poll for each of the six program-change bytes.
  EXPECT_EQ(polls, 6);
  tick();  // the note held back comes with the next tick
  // The program changes arrive whole, and the note the tick found due is queued for the next tick.
  EXPECT_EQ(valuesTo(0x330), (std::vector<std::uint8_t>{0xC0, 5, 0xC1, 5, 0xC2, 0x0E, 0x91, 69, 0x40}));
}

// ---- events, per device ---------------------------------------------------------

TEST_F(SoundTest, EventsBecomeDeviceBytes) {
  struct Case {
    int device;
    std::uint32_t event;
    std::vector<std::uint8_t> queue;
  };
  // For the AdLib a note-on first keys the channel off, then writes the frequency with 0x20 added
  // to the B register (0x12 | 0x20 = 0x32), and a note-off writes 0x12 alone. Drum tracks 11 to 15
  // write 0xBD as the shadow 0x20 and then with their own bit added.
  const Case cases[] = {
      {2, noteOn(0, 1, 34), {0x91, 69, 0x40}},  // track 1 owns channel 7
      {2, noteOn(0, 2, 34), {0x90, 69, 0x40}},
      {2, noteOn(0, 13, 29), {0x92, 64, 0x40}},  // drums: the track's key
      {2, noteOn(0, 11, 5), {0x92, 38, 0x40}},
      {2, noteOff(0, 3, 34), {0x90, 69, 0x00}},
      {2, noteOff(0, 3, 35), {}},  // no channel sounds note 35
      {2, noteOff(0, 1, 34), {}},  // note 34 sounds on track 3 only
      {2, noteOn(0, 5, 34), {}},   // track 5 has no channel
      {2, event(0, 2, 0x00), {}},
      {2, event(0, 2, 0x3E), {}},
      {2, event(0, 2, 0x3F), {}},
      {2, event(0, 2, 0x40), {}},
      {2, event(0, 2, 0x7E), {}},
      {2, event(0, 2, 0x7F), {}},
      {2, event(0, 2, 0xC1), {}},  // bit 7 set
      {3, noteOn(0, 2, 34), {0xA2, 0x00, 0xB2, 0x00, 0xA2, 0x41, 0xB2, 0x32}},
      {3, noteOff(0, 3, 34), {0xA3, 0x41, 0xB3, 0x12}},
      {3, noteOn(0, 11, 34), {0xA6, 0x41, 0xB6, 0x0A, 0xBD, 0x20, 0xBD, 0x30}},
      {3, noteOn(0, 12, 34), {0xA7, 0x41, 0xB7, 0x0A, 0xBD, 0x20, 0xBD, 0x28}},
      {3, noteOn(0, 13, 34), {0xA8, 0x41, 0xB8, 0x12, 0xBD, 0x20, 0xBD, 0x24}},
      {3, noteOn(0, 14, 34), {0xA8, 0x41, 0xB8, 0x12, 0xBD, 0x20, 0xBD, 0x22}},
      {3, noteOn(0, 15, 34), {0xA7, 0x41, 0xB7, 0x0A, 0xBD, 0x20, 0xBD, 0x21}},
      {3, event(0, 2, 0x3F), {}},
      {3, event(0, 2, 0x7E), {}},
      {1, noteOn(0, 0, 34), {34}},
      {1, noteOn(0, 0, 61), {61}},
      {1, noteOn(0, 0, 62), {}},  // no frequency for notes 62 and 63
      {1, noteOn(0, 0, 63), {}},
      {1, noteOn(0, 1, 34), {}},
      {1, noteOff(0, 0, 34), {}},
      {0, noteOn(0, 0, 34), {}},
  };
  for (const Case& c : cases) {
    settings.musicDevice = static_cast<std::int16_t>(c.device);
    musicPlayer.channelCount = 9;
    // Channel 2 belongs to track 2, channel 3 to track 3 and channel 7 to track 1; the rest belong
    // to track 0. Channel 3 already holds note 34.
    const std::uint8_t tracks[9] = {0, 0, 2, 3, 0, 0, 0, 1, 0};
    std::copy(std::begin(tracks), std::end(tracks), musicPlayer.channelTrack);
    std::fill(std::begin(musicPlayer.channelNote), std::end(musicPlayer.channelNote), 0);
    std::fill(std::begin(musicPlayer.channelStart), std::end(musicPlayer.channelStart), 0);
    musicPlayer.channelNote[3] = 34;
    musicPlayer.channelStart[3] = 200;
    // The shadow starts in rhythm mode so the drum bytes can be predicted; nextEventTime becomes
    // channelStart on each note-on.
    rhythmShadow = 0x20;
    soundClock.nextEventTime = 500;
    *reinterpret_cast<std::uint32_t*>(machine->memory(musicEventBuffer, 4)) = c.event;
    soundClock.eventIndex = 0;
    soundClock.queueLength = 0;
    interpretEvent(*machine);
    EXPECT_EQ(queue(), c.queue) << "device " << c.device << " event " << std::hex << c.event;
  }
}

TEST_F(SoundTest, NoteOnsAndOffsKeepTheChannelState) {
  settings.musicDevice = 2;
  musicPlayer.channelCount = 9;
  musicPlayer.channelNote[3] = 34;
  musicPlayer.channelStart[3] = 200;
  soundClock.nextEventTime = 500;
  auto play = [&](std::uint32_t e) {
    *reinterpret_cast<std::uint32_t*>(machine->memory(musicEventBuffer, 4)) = e;
    soundClock.eventIndex = 0;
    soundClock.queueLength = 0;
    interpretEvent(*machine);
  };
  play(noteOff(0, 0, 34));
  EXPECT_EQ(musicPlayer.channelNote[3], 0);
  EXPECT_EQ(musicPlayer.channelStart[3], 0u);
  play(noteOn(0, 0, 40));  // every channel free: the highest
  EXPECT_EQ(musicPlayer.channelNote[8], 40);
  EXPECT_EQ(musicPlayer.channelStart[8], 500u);
  play(noteOn(0, 0, 41));
  EXPECT_EQ(musicPlayer.channelNote[7], 41);
  play(noteOn(0, 11, 41));  // drums leave the channels alone
  // Only channels 8 and 7 hold notes after the drum hit, leaving seven zeros.
  EXPECT_EQ(std::count(std::begin(musicPlayer.channelNote), std::end(musicPlayer.channelNote), 0), 7);
}

TEST_F(SoundTest, SecondBassDrumHitStrikesAfresh) {
  settings.musicDevice = 3;
  rhythmShadow = 0x20;
  *reinterpret_cast<std::uint32_t*>(machine->memory(musicEventBuffer, 4)) = noteOn(0, 11, 34);
  for (int hit = 0; hit < 2; ++hit) {
    soundClock.queueLength = 0;
    interpretEvent(*machine);
    // Each hit writes 0xBD without the bass bit and then with it, so the second hit strikes again
    // even though the shadow already had the bit set.
    EXPECT_EQ(queue(), (std::vector<std::uint8_t>{0xA6, 0x41, 0xB6, 0x0A, 0xBD, 0x20, 0xBD, 0x30}));
  }
  EXPECT_EQ(rhythmShadow, 0x30);
}

TEST_F(SoundTest, StartGivesTracksConsecutiveChannelsAndLeftoversToTrackZero) {
  struct Case {
    std::vector<std::uint8_t> trackChannels;
    std::vector<std::uint8_t> owners;
  };
  // Tracks take channels in track order until nine are gone: in {0,5,5}, track 2 gets only four.
  // Leftover channels go to track 0, and a twelfth entry of 1 turns on rhythm mode, which leaves
  // six channels.
  const Case cases[] = {
      {{2, 1}, {0, 0, 1, 0, 0, 0, 0, 0, 0}},
      {{0, 5, 5}, {1, 1, 1, 1, 1, 2, 2, 2, 2}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5}},  // rhythm mode: six channels
  };
  for (const Case& c : cases) {
    makeMachine({});
    settings.musicDevice = 1;
    Module m;
    std::fill(std::begin(m.channels), std::end(m.channels), 0);
    std::copy(c.trackChannels.begin(), c.trackChannels.end(), m.channels);
    m.events = {noteOn(100, 0, 34), noteOff(400, 0, 34)};
    loadModule(m);
    startMusic(*machine);
    ASSERT_EQ(musicPlayer.channelCount, c.owners.size());
    const MusicPlayer& player = musicPlayer;
    EXPECT_EQ(std::vector<std::uint8_t>(player.channelTrack, player.channelTrack + player.channelCount), c.owners);
  }
}

// ---- loading --------------------------------------------------------------------

TEST_F(SoundTest, DamagedOrUnplayableModuleIsRefusedAndTheLoadedOneStays) {
  settings.musicDevice = 1;
  Module good;
  good.instrument[0] = 7;
  good.quantize[0] = 3;
  good.events = {noteOn(100, 0, 34), noteOff(400, 0, 34)};
  // Variants carry instrument 9 and quantization 240, so a file that is wrongly accepted would
  // show up as instrument 9 and ticks of 15.
  auto with = [&good](auto change) {
    Module m = good;
    m.instrument[0] = 9;
    m.quantize[0] = 240;
    change(m);
    return m.bytes();
  };
  std::vector<std::uint32_t> tooMany;
  for (std::uint32_t i = 0; i < 8193; ++i) tooMany.push_back(noteOn(100 + i, 0, 34));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"short header", good.bytes().substr(0, 0x40)},
      {"no events", with([](Module& m) { m.events.clear(); })},
      {"more than 8,192 events", with([&](Module& m) { m.events = tooMany; })},
      {"events missing", with([](Module& m) { m.countOverride = 3; })},
      {"rhythm mode 2", with([](Module& m) { m.channels[11] = 2; })},
      {"quantization 0", with([](Module& m) { m.quantize[0] = 0; })},
      {"quantization 241", with([](Module& m) { m.quantize[0] = 241; })},
      {"never due after the loop", with([](Module& m) {
         m.quantize[0] = 1;
         m.events = {noteOn(10, 0, 34), noteOn(20, 0, 36)};
       })},
  };
  loadModule(good, "good.qmd");
  EXPECT_EQ(loadMusic(*machine, "missing.qmd"), -1);
  for (const Case& c : cases) {
    dir.write("bad.qmd", c.bytes);
    EXPECT_EQ(loadMusic(*machine, "bad.qmd"), -1) << c.what;
    // A refused load must leave every part of the loaded module in place: the event count, the
    // instrument, the tick rate and the events themselves.
    EXPECT_EQ(musicPlayer.eventCount, 2u) << c.what;
    EXPECT_EQ(musicPlayer.trackInstrument[0], 7) << c.what;
    EXPECT_EQ(soundClock.tickIncrement, 10u) << c.what;
    EXPECT_EQ(musicEvent(*machine, 1), noteOff(400, 0, 34)) << c.what;
  }
  // A quantization of 0 on a track without events does no harm.
  dir.write("unused.qmd", with([](Module& m) { m.quantize[5] = 0; }));
  EXPECT_EQ(loadMusic(*machine, "unused.qmd"), 0);
  EXPECT_EQ(musicPlayer.trackInstrument[0], 9);
  EXPECT_EQ(soundClock.tickIncrement, 15u);
}

// ---- MIDI -------------------------------------------------------------------------

TEST_F(SoundTest, MidiLoadEntersUartModeEveryTimeAndSendsThePrograms) {
  settings.musicDevice = 2;
  attachMpu();
  musicPlayer.midiProgram = 29;
  Module m;
  m.events = {noteOn(100, 0, 34), noteOff(400, 0, 34)};
  for (int load = 0; load < 2; ++load) {
    writes.clear();
    loadModule(m);
    // Every load sends 0x3F to the command port and then the program changes: midiProgram on
    // channels 0 and 1, and 0x0E on channel 2.
    EXPECT_EQ(writesTo(0x330, 0x331),
              (Writes{{0x331, 0x3F}, {0x330, 0xC0}, {0x330, 29}, {0x330, 0xC1}, {0x330, 29},
                      {0x330, 0xC2}, {0x330, 0x0E}}));
  }
}

TEST_F(SoundTest, MidiStopSendsAKeyOffOnEveryChannel) {
  settings.musicDevice = 2;
  attachMpu();
  Module m;
  m.events = {noteOn(100, 0, 34), noteOff(400, 0, 34)};
  loadModule(m);
  startMusic(*machine);
  tick();  // note 34 on channel 8
  writes.clear();
  stopMusic(*machine);
  std::vector<std::uint8_t> expected;
  // Stopping sends a velocity-0 note-on for each channel's note plus 35, using status 0x90 for
  // channels 0 to 5 and 0x91 for the rest. An idle channel's note is 0, which gives 35; channel 8
  // holds 34, which gives 69.
  for (int c = 0; c < 9; ++c) expected.insert(expected.end(), {std::uint8_t(c < 6 ? 0x90 : 0x91), 35, 0});
  expected[8 * 3 + 1] = 69;
  EXPECT_EQ(valuesTo(0x330), expected);
}

TEST_F(SoundTest, MidiBytesAreDroppedWhenTheInterfaceStaysBusyAndInputIsNotDrainedForEver) {
  settings.musicDevice = 2;
  attachMpu([](std::uint16_t) -> std::uint8_t { return 0x40; });  // busy, with input waiting
  sendMidiByte(*machine, 0x90);
  // A status that stays busy is polled 256 times, and then the byte is dropped.
  EXPECT_EQ(mpu->reads[0x331], 256);
  EXPECT_TRUE(valuesTo(0x330).empty());
  soundClock.queueLength = 0;
  sendOutputQueue(*machine);
  EXPECT_LE(mpu->reads[0x330], 1024);
}

// ---- AdLib --------------------------------------------------------------------------

class AdlibTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    settings.musicDevice = 3;
    // 256 instruments of 33 bytes each; instrument 7 gets a name at its start and eleven register
    // bytes from offset 20.
    std::string bank(256 * 33, '\0');
    std::string name = "Bright Piano";
    bank.replace(7 * 33, name.size(), name);
    const std::uint8_t data[11] = {0x11, 0xC5, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
    for (int k = 0; k < 11; ++k) bank[7 * 33 + 20 + k] = static_cast<char>(data[k]);
    dir.write("insts.dat", bank);
    module.instrument[0] = 7;
    module.events = {noteOn(100, 0, 34), noteOff(400, 0, 34)};
  }
  Module module;
};

TEST_F(AdlibTest, RegisterWriteWaitsWithReadsOfBothPorts) {
  FakeDevice chip([](std::uint16_t) -> std::uint8_t { return 0; });
  machine->bus().claim(0x388, 0x389, &chip);
  adlibWrite(*machine, 0x20, 0x01);
  EXPECT_EQ(writes, (Writes{{0x388, 0x20}, {0x389, 0x01}}));
  // The two writes are paced by 5 reads of 0x388 and 33 of 0x389.
  EXPECT_EQ(chip.reads[0x388], 5);
  EXPECT_EQ(chip.reads[0x389], 33);
}

TEST_F(AdlibTest, FirstLoadReadsTheBankOnceAndSetsMelodicMode) {
  loadModule(module);
  EXPECT_EQ(adlibPairs(), (Writes{{0x01, 0}, {0x04, 0}, {0x08, 0}, {0xBD, 0}}));
  EXPECT_EQ(musicPlayer.firstMusicLoad, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(instrumentBank[7]), "Bright Piano");
  EXPECT_EQ(instrumentBank[7][21], 0x11);
  EXPECT_EQ(instrumentBank[7][31], 0xBB);
  // With the bank file gone, the second load must still succeed, because the bank is read only on
  // the first load; after that, only 0xBD is reset.
  std::filesystem::remove(dir / "insts.dat");
  writes.clear();
  loadModule(module);
  EXPECT_EQ(adlibPairs(), (Writes{{0xBD, 0}}));
}

TEST_F(AdlibTest, MissingOrShortBankFailsTheLoadBeforeTheModule) {
  // Both an absent bank and one a byte short fail before any register write and before the module
  // is taken.
  for (std::size_t size : {std::size_t{0}, std::size_t{256 * 33 - 1}}) {
    if (size == 0)
      std::filesystem::remove(dir / "insts.dat");
    else
      dir.write("insts.dat", std::string(size, '\x01'));
    dir.write("m.qmd", module.bytes());
    writes.clear();
    EXPECT_EQ(loadMusic(*machine, "m.qmd"), -1);
    EXPECT_EQ(musicPlayer.firstMusicLoad, 1);
    EXPECT_EQ(musicPlayer.eventCount, 0u);
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(instrumentBank[7][21], 0);
  }
}

TEST_F(AdlibTest, StartProgramsEachChannelWithItsTracksInstrumentAndVolume) {
  module.channels[0] = 1;
  loadModule(module);
  writes.clear();
  startMusic(*machine);
  Writes pairs = adlibPairs();
  // Nine channels, with 13 register writes each.
  ASSERT_EQ(pairs.size(), 9u * 13);
  // Channel 4: operators 9 and 12; volume 63 gives level 0 under the key-scale bits.
  EXPECT_EQ(Writes(pairs.begin() + 4 * 13, pairs.begin() + 5 * 13),
            (Writes{{0xA4, 0x00}, {0xB4, 0x00}, {0xC4, 0xBB}, {0x29, 0x66}, {0x49, 0x77}, {0x69, 0x88},
                    {0x89, 0x99}, {0xE9, 0xAA}, {0x2C, 0x11}, {0x4C, 0xC0}, {0x6C, 0x33}, {0x8C, 0x44},
                    {0xEC, 0x55}}));
  musicPlayer.trackVolume[0] = 0;
  writes.clear();
  instrumentAdlibChannel(*machine, 0);
  // A volume of 0 gives the most attenuation, 0xC0 | 0x3F = 0xFF, written to operator 3 of channel
  // 0.
  EXPECT_EQ(adlibPairs()[9], (Write{0x43, 0xFF}));
}

TEST_F(AdlibTest, RhythmModeProgramsTheDrumsAndStopSilencesOnlyMelodicChannels) {
  module.channels[11] = 1;
  module.volume[14] = 40;  // the hi-hat's level, on channel 7's modulator
  loadModule(module);
  EXPECT_EQ(musicPlayer.channelCount, 6u);
  EXPECT_EQ(rhythmShadow, 0x20);
  Writes pairs = adlibPairs();
  // A volume of 40 gives a level of 63 - 40 = 23.
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), Write{0x51, 23}), pairs.end());
  // The drum channels 6 to 8 get fixed frequencies, and then 0xBD turns rhythm mode on.
  EXPECT_EQ(Writes(pairs.end() - 7, pairs.end()),
            (Writes{{0xA6, 0x58}, {0xB6, 0x02}, {0xA7, 0x90}, {0xB7, 0x01}, {0xA8, 0x86}, {0xB8, 0x15},
                    {0xBD, 0x20}}));
  startMusic(*machine);
  writes.clear();
  stopMusic(*machine);
  Writes silence;
  // Only the six melodic channels are keyed off; the drum channels are not written.
  for (std::uint8_t c = 0; c < 6; ++c) silence.insert(silence.end(), {Write(0xA0 + c, 0), Write(0xB0 + c, 0)});
  EXPECT_EQ(adlibPairs(), silence);
}

// ---- the state report ----------------------------------------------------------------

TEST_F(SoundTest, StateReportCarriesTheClockAndThePlayer) {
  settings.musicDevice = 1;
  Module m;
  m.events = {noteOn(100, 0, 34), noteOff(400, 0, 34)};
  loadModule(m);
  startMusic(*machine);
  JsonWriter j;
  j.beginObject();
  reportSoundState(j);
  j.endObject();
  const std::string& json = j.str();
  // Each field is matched as text, so this also checks the JSON names and number formatting.
  for (const char* field : {"\"musicPlaying\":1", "\"musicTime\":99", "\"eventCount\":2", "\"tickIncrement\":15",
                            "\"trackChannels\":[9,0,", "\"blasterPort\":544", "\"firstMusicLoad\":1"})
    EXPECT_NE(json.find(field), std::string::npos) << field << " in " << json;
}

}  // namespace
