/*
 * Emulates the PC the program runs on. The constructor wires the timer, interrupt controller, DMA,
 * sound devices and video adapter to one port bus, and gives the display read and write access to
 * conventional memory. Each program-side call either marks work or asks a question. Virtual time
 * moves only in waitForEvent and delay: they run due scheduled actions, let the host approve or
 * cut short the step through beforeAdvance, then call advanceTo for the next event time. advanceTo
 * delivers timer ticks, and each delivered tick raises the BIOS timer interrupt, which updates the
 * tick count in memory and calls the user tick handler.
 */
#include "pc/machine.h"

#include "pc/display.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace pc {

namespace {

constexpr std::uint32_t kRamSize = 0xA0000;          // 640 KB of conventional memory
constexpr std::uint32_t kBiosFlags = 0x417;          // keyboard flag byte
constexpr std::uint32_t kBiosTicks = 0x46C;          // ticks since midnight
// ticks_ is stored at kBiosTicks modulo this count.
constexpr std::uint32_t kTicksPerDay = 0x1800B0;
constexpr std::uint8_t kNumLockBit = 0x20;

bool isVideoAddress(std::uint32_t linear, std::size_t n) {
  return linear >= 0xA0000 && linear + n <= 0xC0000;
}

}  // namespace

// dma_ takes a reference to ram_, which the member order constructs first; sound_ is made last
// because it needs bus_, timer_ and dma_ already in place.
Machine::Machine(Config config, std::unique_ptr<VideoAdapter> video)
    : config_(std::move(config)),
      video_(std::move(video)),
      files_(config_.gameDir, [this](const std::string& m) { tellUser(m); }),
      ram_(kRamSize, 0),
      dma_(ram_) {
  timer_.attach(bus_);
  pic_.attach(bus_);
  dma_.attach(bus_);
  sound_ = std::make_unique<SoundDevices>(config_.sound, bus_, timer_, dma_,
                                          [this](const std::string& m) { tellUser(m); });
  if (video_) video_->attach(bus_);
  if (Display* d = display()) {
    // The video BIOS reads and writes tables in conventional memory.
    d->connectSystemMemory({[this](std::uint32_t a) { return a < ram_.size() ? ram_[a] : std::uint8_t{0xFF}; },
                            [this](std::uint32_t a, std::uint8_t v) {
                              // Addresses past conventional memory read as FFh, and writes to them
                              // are dropped.
                              if (a < ram_.size()) ram_[a] = v;
                            }});
  }
}

// Null when there is no adapter, or when the adapter is not a Display.
Display* Machine::display() { return dynamic_cast<Display*>(video_.get()); }

Machine::~Machine() = default;

// ---- ports and memory -------------------------------------------------------

std::uint8_t Machine::inPort(std::uint16_t port) {
  // Reading 3DAh or 3BAh counts as the retrace question, so a loop polling for retrace turns into
  // waits and time moves.
  if (port == 0x3DA || port == 0x3BA)
    question(Question::Retrace);
  else
    work();
  return bus_.in(port, now_);
}

void Machine::outPort(std::uint16_t port, std::uint8_t value) {
  // Only a write to 21h can unmask the timer line, so only that port needs the extra check after
  // the bus write. A held request is not delivered while the user tick handler runs.
  work();
  // Most writes go on to their device and are done there.
  if (port != 0x21) return bus_.out(port, value, now_);
  bus_.out(port, value, now_);
  // A timer request kept while the line was masked arrives when it is
  // unmasked.
  if (!inHandler_ && pic_.takePendingTimer()) timerInterrupt();
}

std::uint8_t* Machine::memory(std::uint32_t linear, std::size_t size) {
  // The bounds test never computes linear + size, so it cannot overflow. For example, 9FFFFh with
  // size 1 passes, size 2 throws, and A0000h with size 0 passes and returns the end pointer.
  if (linear > ram_.size() || size > ram_.size() - linear)
    throw std::out_of_range("memory access outside conventional memory");
  work();
  return ram_.data() + linear;
}

std::uint8_t Machine::peek(std::uint16_t segment, std::uint16_t offset) {
  // Segment times 16 plus offset: 0040:0017 gives 417h, the keyboard flag byte. FFFF:FFFF gives
  // 10FFEFh, which throws.
  return *memory(segment * 16u + offset, 1);
}

void Machine::poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  *memory(segment * 16u + offset, 1) = value;
}

std::uint8_t Machine::videoRead(std::uint32_t linear) {
  work();
  // Reads outside A0000h-BFFFFh, or with no adapter, give FFh.
  return video_ && isVideoAddress(linear, 1) ? video_->readMemory(linear) : 0xFF;
}

void Machine::videoWrite(std::uint32_t linear, std::uint8_t value) {
  work();
  if (video_ && isVideoAddress(linear, 1)) video_->writeMemory(linear, value);
}

void Machine::videoFill(std::uint32_t linear, std::uint8_t value, std::size_t n) {
  work();
  // The block operations are all or nothing: if any byte of the range falls outside the window,
  // nothing is written.
  if (video_ && isVideoAddress(linear, n)) video_->fillMemory(linear, value, n);
}

void Machine::videoWriteBlock(std::uint32_t linear, const std::uint8_t* src, std::size_t n) {
  work();
  if (video_ && isVideoAddress(linear, n)) video_->writeMemoryBlock(linear, src, n);
}

void Machine::videoReadBlock(std::uint32_t linear, std::uint8_t* dst, std::size_t n) {
  work();
  if (video_ && isVideoAddress(linear, n))
    video_->readMemoryBlock(linear, dst, n);
  else
    std::fill(dst, dst + n, 0xFF);
}

void Machine::int10(Regs& regs) {
  work();
  if (video_) video_->int10(regs, now_);
}

// ---- keyboard ---------------------------------------------------------------

bool Machine::numLock() const { return ram_[kBiosFlags] & kNumLockBit; }

void Machine::press(const Key& key) {
  if (inputObserver_) inputObserver_->keyPressed(now_, key);
  // The observer is told first, and the same counter value goes to the keyboard, so both number
  // this press alike, starting from 0.
  keyboard_.press(key, numLock(), now_, presses_++);
}

void Machine::release(const Key& key) {
  if (inputObserver_) inputObserver_->keyReleased(now_, key);
  keyboard_.release(key, now_);
}

void Machine::beginSecretEntry() {
  secretEntry_ = true;
  if (inputObserver_) inputObserver_->secretEntryBegins(now_);
}

void Machine::endSecretEntry(bool accepted) {
  secretEntry_ = false;
  if (inputObserver_) inputObserver_->secretEntryEnds(now_, accepted);
}

bool Machine::keyWaiting() {
  question(Question::KeyWaiting);
  return pendingScan_.has_value() || !keyboard_.empty();
}

std::uint8_t Machine::readKey() {
  if (pendingScan_) {
    work();
    std::uint8_t scan = *pendingScan_;
    pendingScan_.reset();
    return scan;
  }
  // If no action is scheduled, no key is held and the host has no live input, no key can ever
  // come, so the program ends with status 0 instead of waiting forever.
  while (keyboard_.empty()) {
    if (inputExhausted()) throw ProgramExit{0};
    waitForEvent();
  }
  work();
  // The low byte of the word is the character and the high byte the scan code. For 4800h, this
  // call returns 0 and the next call returns 48h without waiting.
  std::uint16_t w = keyboard_.take();
  std::uint8_t ascii = static_cast<std::uint8_t>(w);
  if (secretEntry_ && inputObserver_) inputObserver_->secretKeyRead(keyboard_.lastTaken(), ascii);
  if (ascii == 0) pendingScan_ = static_cast<std::uint8_t>(w >> 8);
  return ascii;
}

bool Machine::inputExhausted() const {
  return actions_.empty() && !keyboard_.holding() && !(host_ && host_->liveInput());
}

// ---- time -------------------------------------------------------------------

std::uint32_t Machine::clockMs() const {
  // The time of day in hundredths advances one standard timer period per
  // tick, whatever rate the timer runs at: steps of 50 or 60 ms.
  std::uint64_t hundredths = ticks_ * 6553600 / kTimerHz;
  // The result is in milliseconds with 10 ms resolution; the cast to 32 bits keeps the low bits of
  // larger values.
  return static_cast<std::uint32_t>(hundredths * 10);
}

std::uint32_t Machine::calendarTime() const {
  // This is host wall-clock time, not virtual time.
  return static_cast<std::uint32_t>(std::time(nullptr));
}

InterruptHandler Machine::getVector(std::uint8_t number) const {
  return number == 0x1C ? userTick_ : nullptr;
}

void Machine::setVector(std::uint8_t number, InterruptHandler handler) {
  work();
  // Vectors other than 1Ch are ignored here, and getVector reports them as null.
  if (number == 0x1C) userTick_ = handler;
}

void Machine::question(Question q) {
  // Asking the same question again with no work in between is spinning:
  // the answer can only change when an event comes.
  if (!work_ && lastQuestion_ == q) waitForEvent();
  lastQuestion_ = q;
  work_ = false;
}

// Keyboard repeats and actions that are already overdue are clamped to now_, so the wait runs them
// at once instead of moving backwards.
Clocks Machine::nextEventTime() const {
  Clocks next = timer_.nextTick();
  if (auto r = keyboard_.nextRepeat()) next = std::min(next, std::max(*r, now_));
  if (video_) next = std::min(next, video_->nextRetraceEdge(now_));
  if (!actions_.empty()) next = std::min(next, std::max(actions_.begin()->first, now_));
  return next;
}

bool Machine::runDueActions() {
  bool input = false;
  while (!actions_.empty() && actions_.begin()->first <= now_) {
    // The action is moved out and erased before it runs, so an action that schedules another can
    // do so. A new action due by now_ runs in this same loop, because the loop checks the first
    // entry again.
    Action action = std::move(actions_.begin()->second);
    actions_.erase(actions_.begin());
    input = input || action.input;
    action.run();
  }
  return input;
}

void Machine::waitForEvent() {
  // Keys due by now enter the keyboard at this wait, as keys typed in a
  // window do, and end it: the program sees them before time moves on.
  if (runDueActions()) return;
  Clocks next = nextEventTime();
  // When the host returns false, time stays put and the caller asks its question again.
  if (host_ && !host_->beforeAdvance(*this, next)) return;
  // The host may have scheduled keys sooner (a network game's stream).
  advanceTo(std::min(next, nextEventTime()));
}

void Machine::advanceTo(Clocks t) {
  // Time never goes backwards.
  now_ = std::max(now_, t);
  // The edge is detected only when now_ is the first clock of a retrace. Waits stop at each edge
  // because nextEventTime includes nextRetraceEdge.
  bool retraceEdge = video_ && video_->inVerticalRetrace(now_) &&
                     !video_->inVerticalRetrace(now_ > 0 ? now_ - 1 : 0);
  while (timer_.nextTick() <= now_) timerTick();
  // At most one key repeat is produced per step.
  if (auto r = keyboard_.nextRepeat(); r && *r <= now_) keyboard_.repeat(numLock());
  if (retraceEdge && host_) host_->verticalRetrace(*this);
}

// Unlike waitForEvent, keys that arrive during a delay do not end it early: the loop keeps
// stepping event by event until the next event lies past target.
void Machine::delay(Clocks duration) {
  work();
  Clocks target = now_ + duration;
  for (;;) {
    runDueActions();
    Clocks next = nextEventTime();
    if (next > target) {
      // A host refusal or a key the host scheduled within the delay sends the loop round again
      // before time reaches target.
      if (host_ && !host_->beforeAdvance(*this, target)) continue;
      // The host may have scheduled keys within the delay.
      if (nextEventTime() <= target) continue;
      break;
    }
    if (host_ && !host_->beforeAdvance(*this, next)) continue;
    advanceTo(std::min(next, nextEventTime()));
  }
  advanceTo(target);
}

void Machine::schedule(Clocks time, std::function<void()> action, bool input) {
  actions_.emplace(time, Action{std::move(action), input});
}

void Machine::timerTick() {
  timer_.tickDelivered();
  // pic_ decides whether the request is delivered now; a request held while the line is masked is
  // delivered later from outPort.
  if (pic_.requestTimer()) timerInterrupt();
}

void Machine::timerInterrupt() {
  // The BIOS timer interrupt: count the tick, then call the user tick with
  // interrupts off. A tick never arrives inside the handler.
  ++ticks_;
  std::uint32_t day = static_cast<std::uint32_t>(ticks_ % kTicksPerDay);
  // The day count is stored little-endian; when ticks_ is kTicksPerDay + 5, the stored value is 5.
  for (int i = 0; i < 4; ++i) ram_[kBiosTicks + i] = static_cast<std::uint8_t>(day >> (8 * i));
  if (userTick_ && !inHandler_) {
    bool savedWork = work_;
    inHandler_ = true;
    userTick_(*this);
    inHandler_ = false;
    // Work done by the handler is not counted as the program's work, so a poll loop that a tick
    // interrupts still waits on its next repeated question.
    work_ = savedWork;
  }
}

// ---- DOS --------------------------------------------------------------------

std::optional<std::string> Machine::getEnv(const std::string& name) const {
  auto it = config_.environment.find(name);
  if (it == config_.environment.end()) return std::nullopt;
  return it->second;
}

void Machine::writeStdout(const std::string& text) {
  work();
  // The sink takes precedence over the host; with neither, the text is dropped.
  if (stdoutSink_)
    stdoutSink_(text);
  else if (host_)
    host_->standardOutput(text);
}

void Machine::setHost(MachineHost* host) {
  std::lock_guard<std::mutex> hold(hostChange_);
  host_ = host;
}

void Machine::tellUser(const std::string& message) {
  // Held under the same mutex as setHost, because this message may come from the sound thread.
  std::lock_guard<std::mutex> hold(hostChange_);
  if (host_) host_->tellUser(message);
}

std::uint32_t Machine::allocate(std::size_t bytes, const std::string& purpose) {
  work();
  if (config_.deniedBuffers.count(purpose)) return 0;
  // Rounds up to 16 bytes: 100 bytes becomes 112, so the following block starts 70h further on.
  std::uint32_t size = static_cast<std::uint32_t>((bytes + 15) & ~std::size_t{15});
  // Returns 0 for a denied purpose, for zero bytes, or when there is no room. A real block is
  // never 0, since nextFree_ starts at 20000h. The bytes > kRamSize test keeps nextFree_ + size
  // from overflowing.
  if (bytes == 0 || bytes > kRamSize || nextFree_ + size > kRamSize) return 0;
  std::uint32_t at = nextFree_;
  nextFree_ += size;
  std::fill(ram_.begin() + at, ram_.begin() + at + size, 0);
  return at;
}

void Machine::freeMemory(std::uint32_t) {
  // Blocks live until the program ends; nothing to do.
  work();
}

void Machine::exit(int status) { throw ProgramExit{status}; }

void Machine::srand(std::uint32_t seed) {
  // A configured seed overrides the program's seed, and seedUsed_ records the seed actually used.
  if (config_.seed) seed = *config_.seed;
  seedUsed_ = seed;
  randState_ = seed;
}

int Machine::rand() {
  // A 32-bit linear congruential step that wraps on overflow, returning bits 16 to 30. From state
  // 1, the state becomes 2745024 and the call returns 41.
  randState_ = randState_ * 214013u + 2531011u;
  return static_cast<int>((randState_ >> 16) & 0x7FFF);
}

}  // namespace pc
