// The PC the program runs on. The program reaches it only through this
// interface: I/O ports, conventional memory and the video memory windows,
// the BIOS services it calls (video, keyboard flags, time of day, the
// user-tick vector) and the DOS services (files, environment, keyboard,
// standard output, memory, exit), plus the machine delays that stand in for
// the program's counting loops.
//
// Virtual time moves only inside the program's waits, one event at a time:
// a blocking key read, a key or retrace question asked again with no work
// done since, and the machine delays. Everything else is work and takes no
// time.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pc/bus.h"
#include "pc/dma.h"
#include "pc/files.h"
#include "pc/keyboard.h"
#include "pc/pic.h"
#include "pc/regs.h"
#include "pc/sound_devices.h"
#include "pc/timer.h"
#include "pc/video.h"

namespace pc {

class Machine;
class Display;
using InterruptHandler = void (*)(Machine&);

// Thrown by exit(): the program has ended with this status.
struct ProgramExit {
  int status;
};

// Thrown from a wait when the user closes the window or the process is asked
// to stop: the program is left at that wait, a safe point, and closed down
// as quitting does.
struct HostQuit {};

// Sees every key as it enters the keyboard, and the stretches of input the
// program marks as secret (passwords), for recording replays. Presses are
// numbered from 0 in the order keyPressed sees them; secretKeyRead names the
// press whose character the program read while a secret entry was open,
// whenever that key was typed.
class InputObserver {
 public:
  virtual ~InputObserver() = default;
  virtual void keyPressed(Clocks, const Key&) {}
  virtual void keyReleased(Clocks, const Key&) {}
  virtual void secretEntryBegins(Clocks) {}
  virtual void secretKeyRead(std::uint64_t /*press*/, std::uint8_t /*character*/) {}
  virtual void secretEntryEnds(Clocks, bool /*accepted*/) {}
};

// What the machine asks of the host it runs under.
class MachineHost {
 public:
  virtual ~MachineHost() = default;
  // Before virtual time moves on to `next`. A realtime host sleeps until the
  // wall clock reaches it; if a key from the user arrives meanwhile it hands
  // it to the machine and returns false, and time does not move. A host may
  // also schedule keys here (a network game's stream): time then moves only
  // as far as the first of them.
  virtual bool beforeAdvance(Machine&, Clocks /*next*/) { return true; }
  // At the start of every vertical retrace.
  virtual void verticalRetrace(Machine&) {}
  // Whether keys may still come from the user (a window is open).
  virtual bool liveInput() const { return false; }
  // What the program writes to its standard output.
  virtual void standardOutput(const std::string& /*text*/) {}
  // A message for the user from a device (UserMessage); may come from the
  // sound thread.
  virtual void tellUser(const std::string& /*message*/) {}
};

class Machine {
 public:
  struct Config {
    std::filesystem::path gameDir = ".";
    std::optional<std::uint32_t> seed;       // instead of the calendar time
    std::set<std::string> deniedBuffers;     // allocation purposes that fail
    std::map<std::string, std::string> environment;
    SoundDevices::Settings sound;
  };
  Machine(Config config, std::unique_ptr<VideoAdapter> video);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // ---- the program's side --------------------------------------------------
  std::uint8_t inPort(std::uint16_t port);
  void outPort(std::uint16_t port, std::uint8_t value);

  // Conventional memory (the BIOS data area at 400h, the program's buffers).
  std::uint8_t* memory(std::uint32_t linear, std::size_t size);
  std::uint8_t peek(std::uint16_t segment, std::uint16_t offset);
  void poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
  // The video memory windows at A0000h-BFFFFh.
  std::uint8_t videoRead(std::uint32_t linear);
  void videoWrite(std::uint32_t linear, std::uint8_t value);
  void videoFill(std::uint32_t linear, std::uint8_t value, std::size_t n);
  void videoWriteBlock(std::uint32_t linear, const std::uint8_t* src, std::size_t n);
  void videoReadBlock(std::uint32_t linear, std::uint8_t* dst, std::size_t n);

  // BIOS: the video services (interrupt 10h).
  void int10(Regs& regs);

  // DOS: keyboard. keyWaiting() is a question; readKey() blocks until a key
  // is there; an extended key reads as 0 and then its scan code.
  bool keyWaiting();
  std::uint8_t readKey();

  // DOS: time of day and calendar. Reading them never moves time.
  std::uint32_t clockMs() const;      // the C library clock(), in ms
  std::uint32_t calendarTime() const;  // seconds since 1970
  std::uint64_t ticksSinceStart() const { return ticks_; }

  // DOS: interrupt vectors (only the user tick, 1Ch, is served).
  InterruptHandler getVector(std::uint8_t number) const;
  void setVector(std::uint8_t number, InterruptHandler handler);

  // DOS: files of the game directory.
  GameDirectory& files() { return files_; }

  // DOS: environment, standard output, memory, exit.
  std::optional<std::string> getEnv(const std::string& name) const;
  void writeStdout(const std::string& text);
  // A block of conventional memory, zero-filled; 0 when it cannot be had.
  std::uint32_t allocate(std::size_t bytes, const std::string& purpose);
  void freeMemory(std::uint32_t linear);
  [[noreturn]] void exit(int status);

  // The C library's random generator: values 0 to 32,767.
  void srand(std::uint32_t seed);
  int rand();

  // A machine delay standing in for a counting loop of the program.
  void delay(Clocks duration);

  // The program marks where the user types a secret, and whether what was
  // typed was accepted: a recorded replay leaves the keys out.
  void beginSecretEntry();
  void endSecretEntry(bool accepted);

  // ---- the hosts' side -----------------------------------------------------
  Clocks now() const { return now_; }
  void setHost(MachineHost* host);
  PortBus& bus() { return bus_; }
  Timer& timer() { return timer_; }
  VideoAdapter* video() { return video_.get(); }
  // The display adapter, when the machine has one of ours.
  Display* display();
  // The sound side: render it from one thread only.
  Mixer& mixer() { return sound_->mixer(); }
  void press(const Key& key);
  void release(const Key& key);
  // An action run inside the first wait at or after `time`: captures and
  // the end of a run, or, with `input`, keys (a wait in which keys arrive
  // ends there, before time moves on).
  void schedule(Clocks time, std::function<void()> action, bool input = false);
  bool pendingActions() const { return !actions_.empty(); }
  // The program's description of its own state, as JSON.
  void setStateReporter(std::function<std::string()> reporter) { stateReporter_ = std::move(reporter); }
  std::string reportState() const { return stateReporter_ ? stateReporter_() : "{}"; }
  void setInputObserver(InputObserver* observer) { inputObserver_ = observer; }
  InputObserver* inputObserver() const { return inputObserver_; }
  // Presses as the input observer numbers them: whether a character of
  // one waits in the keyboard buffer, and the one whose key repeats.
  bool pressBuffered(std::uint64_t press) const { return keyboard_.buffered(press); }
  std::optional<std::uint64_t> repeatingPress() const { return keyboard_.repeatingPress(); }
  void setStdoutSink(std::function<void(const std::string&)> sink) { stdoutSink_ = std::move(sink); }
  std::uint32_t seedUsed() const { return seedUsed_; }
  bool numLock() const;
  // Whether the user-tick handler is running (a host may then not yield).
  bool inInterruptHandler() const { return inHandler_; }

 private:
  enum class Question { None, KeyWaiting, Retrace };
  void tellUser(const std::string& message);
  void question(Question q);
  void work() { work_ = true; }
  Clocks nextEventTime() const;
  void waitForEvent();
  void advanceTo(Clocks t);
  bool runDueActions();  // true when keys arrived
  void timerTick();
  void timerInterrupt();
  bool inputExhausted() const;

  Config config_;
  Clocks now_ = 0;
  MachineHost* host_ = nullptr;
  // Held while host_ changes and while a message from the sound thread is
  // handed to it.
  std::mutex hostChange_;

  PortBus bus_;
  Timer timer_;
  InterruptController pic_;
  Keyboard keyboard_;
  std::unique_ptr<VideoAdapter> video_;
  GameDirectory files_;
  std::vector<std::uint8_t> ram_;
  DmaController dma_;
  std::unique_ptr<SoundDevices> sound_;

  std::uint64_t ticks_ = 0;
  InterruptHandler userTick_ = nullptr;
  bool inHandler_ = false;

  bool work_ = true;
  Question lastQuestion_ = Question::None;
  std::optional<std::uint8_t> pendingScan_;

  struct Action {
    std::function<void()> run;
    bool input;
  };
  std::multimap<Clocks, Action> actions_;

  std::uint32_t nextFree_ = 0x20000;
  std::uint32_t randState_ = 1;
  std::uint32_t seedUsed_ = 1;
  std::function<std::string()> stateReporter_;
  InputObserver* inputObserver_ = nullptr;
  std::uint64_t presses_ = 0;
  bool secretEntry_ = false;
  std::function<void(const std::string&)> stdoutSink_;
};

}  // namespace pc
