// The web page's run: the game directory from the browser's storage, the
// machine under the web host, and the functions the page calls (state,
// replays, saving, the figures it measures).
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "host/captures.h"
#include "host/gamedir.h"
#include "host/key_schedule.h"
#include "host/options.h"
#include "host/replay.h"
#include "host/web/web_host.h"
#include "pc/display.h"
#include "pc/machine.h"
#include "shell/program.h"

// What the page asks for (stackle-page.js): a seed, a port trace (tests),
// a replay to play back; each string handed over is freed here.
EM_JS(double, page_seed, (), { return Module.stacklePage.seed(); });
EM_JS(int, page_wants_trace, (), { return Module.stacklePage.wantsTrace() ? 1 : 0; });
EM_JS(char*, page_replay_text, (), {
  const text = Module.stacklePage.replayText();
  return text ? allocateUTF8(text) : 0;
});
// Where the page put the General MIDI SoundFont for its FluidSynth (none:
// the page has no synthesizer).
EM_JS(char*, page_sound_font, (), {
  const path = Module.stacklePage.soundFont();
  return path ? allocateUTF8(path) : 0;
});
// The command-line options the page takes from its address, one a line.
EM_JS(char*, page_options, (), { return allocateUTF8(Module.stacklePage.options().join('\n')); });
EM_JS(void, page_show, (const char* text), { Module.stacklePage.show(UTF8ToString(text)); });
EM_JS(void, page_save_picture, (const std::uint32_t* rgba, int width, int height), {
  Module.stacklePage.savePicture(HEAPU8.slice(rgba, rgba + width * height * 4), width, height);
});
EM_JS(int, page_midi_to_device, (), { return Module.stacklePage.midiToDevice() ? 1 : 0; });
EM_JS(void, page_program_ended, (int status, int keepFiles), { Module.stacklePage.programEnded(status, !!keepFiles); });

extern "C" void stackle_screenshot();

namespace {

namespace fs = std::filesystem;

const fs::path kGameDir = "/game";
const fs::path kShippedDir = "/shipped";
const fs::path kReplayDir = "/replay";

// Everything one run in the page holds; the page reaches it while the
// program waits.
struct Session {
  pc::Machine& machine;
  host::WebHost& host;
  host::Recorder* recorder;
  std::string* trace;
};

Session* session = nullptr;
// Answers handed to the page stay here until the next question.
std::string answer;
// Taken at a virtual time the page named (tests compare them with the
// native build's).
struct Capture {
  bool done = false;
  std::string state, replay;
  std::size_t traceBytes = 0;
};
Capture capture;
// The replay of the run that ended, for the page's download link.
std::string finalReplay;

std::string replayUpToNow(const Session& s) {
  if (!s.recorder) return {};
  host::Recorder copy = *s.recorder;
  return copy.finish(s.machine.now(), /*endQuits=*/false).text();
}

// The command-line options that make sense in a page, from its address:
// the defaults, and a message on the page, when they are wrong.
host::Options pageOptions() {
  std::vector<std::string> args;
  if (char* text = page_options()) {
    std::string all = text;
    std::free(text);
    for (std::size_t at = 0; at < all.size();) {
      std::size_t end = all.find('\n', at);
      if (end == std::string::npos) end = all.size();
      args.push_back(all.substr(at, end - at));
      at = end + 1;
    }
  }
  try {
    return host::parseOptions(args);
  } catch (const std::exception& e) {
    page_show((std::string("Options in the address ignored: ") + e.what()).c_str());
    return host::Options{};
  }
}

EM_BOOL onKeyDown(int, const EmscriptenKeyboardEvent* e, void* host) {
  if (std::string(e->key) == "F11") return EM_FALSE;  // the page's full screen
  if (std::string(e->key) == "F12") {
    if (!e->repeat) stackle_screenshot();
    return EM_TRUE;
  }
  return static_cast<host::WebHost*>(host)->keyDown(e->code, e->key, e->ctrlKey || e->altKey || e->metaKey,
                                                    e->repeat);
}

EM_BOOL onKeyUp(int, const EmscriptenKeyboardEvent* e, void* host) {
  return static_cast<host::WebHost*>(host)->keyUp(e->code);
}

}  // namespace

extern "C" {

// The program's state now, as JSON ("{}" when no program runs).
EMSCRIPTEN_KEEPALIVE const char* stackle_state() {
  answer = session ? session->machine.reportState() : "{}";
  return answer.c_str();
}

// Virtual milliseconds since start.
EMSCRIPTEN_KEEPALIVE double stackle_virtual_ms() {
  return session ? static_cast<double>(pc::clocksToMs(session->machine.now())) : -1;
}

// The run so far as a replay file that ends here (empty for a replay run).
EMSCRIPTEN_KEEPALIVE const char* stackle_replay() {
  answer = session ? replayUpToNow(*session) : finalReplay;
  return answer.c_str();
}

// At the first wait at or after virtual time ms (where the command-line
// program's --state ms would write): the state, the replay ending there,
// and how much of the port trace was written by then.
EMSCRIPTEN_KEEPALIVE void stackle_capture_at(double ms) {
  if (!session) return;
  capture = {};
  Session* s = session;
  s->host.request([s, ms](pc::Machine& m) {
    m.schedule(pc::msToClocks(static_cast<std::uint64_t>(ms)), [s] {
      capture.state = s->machine.reportState();
      capture.replay = replayUpToNow(*s);
      capture.traceBytes = s->trace ? s->trace->size() : 0;
      capture.done = true;
    });
  });
}

EMSCRIPTEN_KEEPALIVE int stackle_capture_done() { return capture.done ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const char* stackle_capture_state() { return capture.state.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* stackle_capture_replay() { return capture.replay.c_str(); }
// The port trace up to the capture, written to /trace.txt for the page.
EMSCRIPTEN_KEEPALIVE int stackle_capture_trace() {
  if (!session || !session->trace) return 0;
  std::ofstream out("/trace.txt", std::ios::binary | std::ios::trunc);
  out.write(session->trace->data(), static_cast<std::streamsize>(capture.traceBytes));
  return out ? 1 : 0;
}

// Saves the settings and the chart into the game directory now (the page
// then keeps them in its storage). 0 when both were saved.
EMSCRIPTEN_KEEPALIVE int stackle_save_files() {
  if (!session || session->machine.files().path() != kGameDir) return -1;
  return program::saveFiles(session->machine);
}

// MIDI music to the player's Web MIDI device (1) or to the page's
// synthesizer (0).
EMSCRIPTEN_KEEPALIVE void stackle_midi_to_device(int device) {
  if (session) session->host.midiToDevice(device != 0);
}

// The picture as the screen shows it (square pixels, 640 x 480 for a
// 640 x 350 mode), to the page, which saves it as a PNG download.
EMSCRIPTEN_KEEPALIVE void stackle_screenshot() {
  if (!session) return;
  session->host.request([](pc::Machine& machine) {
    pc::Display* display = machine.display();
    if (!display) return;
    pc::Frame frame;
    display->scanOut(frame);
    pc::Frame shot = host::squarePixels(frame);
    if (shot.width <= 0 || shot.height <= 0) return;
    std::vector<std::uint32_t> rgba(shot.pixels.size());
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      std::uint32_t p = shot.pixels[i];
      rgba[i] = 0xFF000000u | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
    }
    page_save_picture(rgba.data(), shot.width, shot.height);
  });
}

// The player closes the game: it closes down as quitting does.
EMSCRIPTEN_KEEPALIVE void stackle_quit() {
  if (session) session->host.quit();
}

// Figures for measurements, as JSON.
EMSCRIPTEN_KEEPALIVE const char* stackle_counts() {
  if (!session) return "{}";
  const auto& c = session->host.counts();
  char text[256];
  std::snprintf(text, sizeof text,
                "{\"virtualMs\":%llu,\"retraces\":%llu,\"produced\":%llu,\"pictures\":%llu,\"presented\":%llu,\"audioFrames\":%llu,\"silenceFrames\":%llu}",
                static_cast<unsigned long long>(pc::clocksToMs(session->machine.now())),
                static_cast<unsigned long long>(c.retraces), static_cast<unsigned long long>(c.produced),
                static_cast<unsigned long long>(c.pictures), static_cast<unsigned long long>(c.presented),
                static_cast<unsigned long long>(c.audioFrames), static_cast<unsigned long long>(c.silenceFrames));
  answer = text;
  return answer.c_str();
}

}  // extern "C"

int main() {
  std::error_code ec;
  fs::create_directories(kGameDir, ec);
  host::fillFromShipped(kGameDir, kShippedDir);

  pc::Machine::Config config;
  config.gameDir = kGameDir;
  if (char* path = page_sound_font()) {
    config.sound.soundFont = path;
    std::free(path);
  }
  if (double seed = page_seed(); seed >= 0) config.seed = static_cast<std::uint32_t>(seed);
  std::optional<host::Replay> replay;
  if (char* text = page_replay_text()) {
    std::string t = text;
    std::free(text);
    try {
      replay = host::Replay::parse(t);
      fs::remove_all(kReplayDir, ec);
      fs::create_directories(kReplayDir, ec);
      host::prepareReplayDirectory(*replay, kGameDir, kReplayDir);
      config.gameDir = kReplayDir;
      config.seed = replay->seed;
      config.deniedBuffers = replay->denyBuffers;
      config.environment = replay->environment;
    } catch (const std::exception& e) {
      std::cerr << "stackle: cannot play the replay: " << e.what() << "\n";
      page_program_ended(2, 0);
      return 2;
    }
  }
  host::Options options = pageOptions();
  std::string adapter = replay ? replay->adapter : options.adapter;
  std::vector<std::string> programArgs = replay ? replay->programArgs : std::vector<std::string>{};

  pc::Machine machine(config, std::make_unique<pc::Display>(pc::parseAdapterKind(adapter).value_or(pc::AdapterKind::Svga)));
  host::WebHost webHost(/*userKeys=*/!replay);
  machine.setHost(&webHost);
  machine.mixer().setVolumes(static_cast<float>(options.musicVolume) / 100.0f,
                             static_cast<float>(options.speechVolume) / 100.0f);
  machine.setStateReporter([&machine] { return host::programState(machine); });

  std::string trace;
  if (page_wants_trace())
    machine.bus().observeWrites([&trace](pc::Clocks t, std::uint16_t port, std::uint8_t value) {
      char line[48];
      std::snprintf(line, sizeof line, "%llu out %x %02x\n", static_cast<unsigned long long>(pc::clocksToUs(t)),
                    port, value);
      trace += line;
    });
  std::unique_ptr<host::Recorder> recorder;
  if (!replay) {
    recorder = std::make_unique<host::Recorder>(machine, adapter, config.deniedBuffers, programArgs);
    machine.setInputObserver(recorder.get());
  } else {
    host::scheduleKeys(machine, replay->keys);
    host::scheduleReplayEnd(machine, *replay);
  }

  Session s{machine, webHost, recorder.get(), page_wants_trace() ? &trace : nullptr};
  session = &s;
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &webHost, true, onKeyDown);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &webHost, true, onKeyUp);

  webHost.setInputContext([] { return host::contextOfScreen(program::currentScreen()); });
  webHost.midiToDevice(page_midi_to_device() != 0);
  webHost.begin(machine);
  int status = 0;
  bool quit = false;
  try {
    program::start(machine, programArgs);
  } catch (const pc::ProgramExit& e) {
    status = e.status;
  } catch (const pc::HostQuit&) {
    quit = true;
    status = program::closeDown(machine);
  }
  webHost.finish(machine);
  webHost.animationFrame();
  if (recorder) {
    std::optional<pc::Clocks> endAt;
    if (quit) endAt = machine.now();
    finalReplay = recorder->finish(endAt, quit).text();
  }
  session = nullptr;
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
  page_program_ended(status, replay ? 0 : 1);
  return status;
}
