// The processor a program costs on this machine only by waking as often as
// the window does on the chart screen, doing nothing else: one thread as
// the sound device's (every 512 frames at 48 kHz) and one as the window's
// (about 34 times a second, as counted on the chart screen). The floor
// under bench/realtime_cpu.sh's figures: runs until it is stopped.
#include <poll.h>

#include <chrono>
#include <thread>

int main() {
  using namespace std::chrono;
  std::thread sound([] {
    auto next = steady_clock::now();
    for (;;) std::this_thread::sleep_until(next += microseconds(512'000'000 / 48'000));
  });
  for (;;) poll(nullptr, 0, 29);
}
