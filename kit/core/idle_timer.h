#pragma once
// IdleTimer: the plug-in's periodic GUI-thread tick. The kit does not own a thread for it:
// the host layer that drives the plug-in (a VST3 host's run loop, the standalone main
// loop) calls Tick about every IntervalMs() milliseconds on the GUI thread. Ticks while
// stopped, and a tick that re-enters from inside its own callback, are ignored.

#include <functional>

namespace kit {

class IdleTimer {
 public:
  static constexpr int kDefaultIntervalMs = 20;

  explicit IdleTimer(std::function<void()> onTick, int intervalMs = kDefaultIntervalMs);

  int IntervalMs() const { return intervalMs; }
  void Start() { running = true; }
  void Stop() { running = false; }
  bool IsRunning() const { return running; }
  // GUI thread.
  void Tick();
  long long TickCount() const { return ticks; }

 private:
  std::function<void()> onTick;
  int intervalMs;
  bool running = true;
  bool inTick = false;
  long long ticks = 0;
};

}  // namespace kit
