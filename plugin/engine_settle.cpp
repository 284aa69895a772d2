/*
 * Resets an engine, then runs zeros through it and measures the range, largest step and peak of
 * each window. The first window that is both still and quiet ends the run as settled; otherwise
 * the loop stops at the time limit with `settled` false. The engine keeps the state the silence
 * left in it, so another reset afterwards would undo the work.
 */
#include "plugin/engine_settle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "dsp/amp_engine.h"
#include "dsp/denormal_guard.h"
#include "plugin/startup_settle.h"

namespace vorlex {

SettleResult SettleAmpEngine(AmpEngine& engine, double maxSeconds) {
  DenormalGuard denormalGuard;
  const double rate = engine.sampleRate > 0.0 ? engine.sampleRate : 48000.0;
  // At 48000 Hz a window is 240 samples and the default 4 seconds are 192000 samples, or 800
  // windows. The minimum of 1 keeps the loop advancing at very low rates.
  const auto window = static_cast<std::int64_t>(std::max(1L, std::lround(0.005 * rate)));
  const auto limit = static_cast<std::int64_t>(std::max(0.0, maxSeconds) * rate);
  engine.Reset();
  SettleResult result;
  std::array<double, 256> buffer{};
  double last = 0.0;
  bool haveLast = false;
  while (result.samples < limit) {
    double minSample = std::numeric_limits<double>::infinity();
    double maxSample = -minSample;
    double maxStep = 0.0;
    for (std::int64_t done = 0; done < window;) {
      const int n = static_cast<int>(std::min<std::int64_t>(buffer.size(), window - done));
      // Cleared before each call because Process writes its output over the input in the same
      // buffer.
      std::fill(buffer.begin(), buffer.begin() + n, 0.0);
      engine.Process(buffer.data(), buffer.data(), n);
      for (int i = 0; i < n; ++i) {
        const double v = buffer[static_cast<std::size_t>(i)];
        minSample = std::min(minSample, v);
        maxSample = std::max(maxSample, v);
        // `last` carries over between windows, so a jump at a window's edge counts too; only the
        // very first sample has nothing to compare with.
        if (haveLast) maxStep = std::max(maxStep, std::fabs(v - last));
        last = v;
        haveLast = true;
      }
      done += n;
    }
    result.samples += window;
    const double peak = std::max(std::fabs(minSample), std::fabs(maxSample));
    // Stillness alone is not enough: an output resting at a constant 0.001 has no steps but is
    // still above the level.
    if (StartupSettle::IsStill(minSample, maxSample, maxStep) && peak < kSettledLevel) {
      result.settled = true;
      break;
    }
  }
  return result;
}

}  // namespace vorlex
