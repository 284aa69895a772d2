/*
 * Counts samples through the start-up phases and judges from the output's range and largest step
 * when the fade-in may begin. ComputeLengths has to come first, because the other methods count
 * down what it sets; GatherStats then collects a window's figures and Advance judges them when the
 * window runs out. The counters are tested once per block, so a phase lasts until the end of the
 * block in which its length is reached.
 */
#include "plugin/startup_settle.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlex {

namespace {

// At least one sample, however low the rate. At 44100 Hz, 5 ms is 220.5 samples and becomes 221.
std::int32_t LengthOf(double seconds, double rate) {
  return static_cast<std::int32_t>(std::max<long>(1, std::lround(seconds * rate)));
}

}  // namespace

void StartupSettle::ComputeLengths(double sampleRate) {
  const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
  waitRemaining = LengthOf(0.05, rate);
  windowLength = LengthOf(0.005, rate);
  fadeInLength = LengthOf(0.005, rate);
  timeoutRemaining = LengthOf(1.0, rate);
}

void StartupSettle::GatherStats(double* const* outputs, int nProc, int nFrames) {
  // The statistics arrays have room for two channels.
  nProc = std::min(nProc, 2);
  for (int c = 0; c < nProc; ++c) {
    const double* x = outputs[c];
    // A window's first sample has no predecessor in that window, so it gives no step. The local
    // copy lets each channel skip its own first sample; in later blocks of the window the step
    // across the block boundary counts.
    bool valid = statsValid;
    for (int i = 0; i < nFrames; ++i) {
      const double v = x[i];
      minSample[c] = std::min(v, minSample[c]);
      maxSample[c] = std::max(v, maxSample[c]);
      if (valid) maxStep[c] = std::max(std::fabs(v - lastSample[c]), maxStep[c]);
      lastSample[c] = v;
      valid = true;
    }
  }
  statsValid = statsValid || (nProc > 0 && nFrames > 0);
}

bool StartupSettle::WindowIsSteady(int nProc) const {
  nProc = std::min(nProc, 2);
  for (int c = 0; c < nProc; ++c) {
    if (!IsStill(minSample[c], maxSample[c], maxStep[c])) return false;
  }
  return true;
}

bool StartupSettle::IsStill(double minSample, double maxSample, double maxStep) {
  const double magnitude = std::max(std::fabs(maxSample), std::fabs(minSample));
  // The range is judged, not the level, so a constant offset passes. With a magnitude of 0.5 the
  // threshold is 0.00005; for pure silence the floor of 0.0000001 applies.
  const double threshold = std::max(0.0001 * magnitude, 0.0000001);
  // Written so that a NaN anywhere fails the test.
  return maxSample - minSample <= threshold && maxStep <= threshold;
}

void StartupSettle::StartWindow() {
  windowRemaining = windowLength;
  statsValid = false;
  for (int c = 0; c < 2; ++c) {
    // Infinities of the opposite sign let the first sample set both limits.
    minSample[c] = std::numeric_limits<double>::infinity();
    maxSample[c] = -std::numeric_limits<double>::infinity();
    maxStep[c] = 0.0;
  }
}

void StartupSettle::StartFadeIn(TransitionGain& transition) {
  fadeInRemaining = fadeInLength;
  phase = kPhaseFadeIn;
  transition.StartFadeIn(static_cast<std::uint64_t>(std::max(0, fadeInLength)));
}

void StartupSettle::Advance(std::int32_t phaseAtStart, int nFrames, int nProc,
                            TransitionGain& transition) {
  nFrames = std::max(0, nFrames);
  // Switching on the phase the block started in moves at most one phase per call. At 48000 Hz the
  // wait is 2400 samples, so with blocks of 512 it ends after the fifth.
  switch (phaseAtStart) {
    case kPhaseWait:
      waitRemaining = std::max(0, waitRemaining - nFrames);
      if (waitRemaining == 0) {
        phase = kPhaseSettle;
        StartWindow();
      }
      break;
    case kPhaseSettle:
      windowRemaining = std::max(0, windowRemaining - nFrames);
      timeoutRemaining = std::max(0, timeoutRemaining - nFrames);
      if (windowRemaining == 0) {
        // The timeout is looked at only when a window ends; it keeps an output that never becomes
        // still from staying silent for good.
        if (WindowIsSteady(nProc) || timeoutRemaining == 0) {
          StartFadeIn(transition);
        } else {
          StartWindow();
        }
      }
      break;
    case kPhaseFadeIn:
      fadeInRemaining = std::max(0, fadeInRemaining - nFrames);
      if (fadeInRemaining == 0) phase = kPhaseRunning;
      break;
    default:
      break;
  }
}

}  // namespace vorlex
