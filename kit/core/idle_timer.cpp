/*
 * Guards the callback with inTick, and clears that flag even when the callback throws, so that
 * later ticks still run.
 */
#include "kit/core/idle_timer.h"

namespace kit {

IdleTimer::IdleTimer(std::function<void()> callback, int interval)
    : onTick(std::move(callback)), intervalMs(interval > 0 ? interval : kDefaultIntervalMs) {}

void IdleTimer::Tick() {
  if (!running || inTick || !onTick) return;
  inTick = true;
  ++ticks;
  try {
    onTick();
  } catch (...) {
    inTick = false;
    throw;
  }
  inTick = false;
}

}  // namespace kit
