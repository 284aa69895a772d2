#pragma once
// The start-up settle of an amplified instance: 50 ms of silence, then silence until one
// 5 ms window of output is steady (or 1 s has passed), then a 5 ms fade-in. It runs once
// per instance and hides the chain's power-on transient. Audio thread only.

#include <cstdint>

#include "plugin/transition_gain.h"

namespace vorlex {

enum StartupPhase : std::int32_t {
  kPhaseWait = 0,     // silence is fed
  kPhaseSettle = 1,   // silence is fed until the output is steady
  kPhaseFadeIn = 2,   // the input is fed and the output fades in
  kPhaseRunning = 3,  // normal operation
};

struct StartupSettle {
  std::int32_t phase = kPhaseWait;
  std::int32_t waitRemaining = -1;  // -1: lengths not computed yet
  std::int32_t windowRemaining = 0;
  std::int32_t windowLength = 0;
  std::int32_t fadeInRemaining = 0;
  std::int32_t fadeInLength = 0;
  std::int32_t timeoutRemaining = 0;
  double lastSample[2] = {0, 0};
  double minSample[2] = {0, 0};
  double maxSample[2] = {0, 0};
  double maxStep[2] = {0, 0};
  bool statsValid = false;

  bool LengthsComputed() const { return waitRemaining >= 0; }

  // The lengths at `sampleRate` (0 or below: 48000), rounded half away from zero.
  void ComputeLengths(double sampleRate);

  // The input is replaced by silence in these phases.
  bool FeedsSilence() const { return phase == kPhaseWait || phase == kPhaseSettle; }

  // Accumulates the steadiness statistics of channels 0..nProc-1 (nProc at most 2).
  void GatherStats(double* const* outputs, int nProc, int nFrames);

  // True when every channel's window stayed within its threshold (a NaN is not steady).
  bool WindowIsSteady(int nProc) const;
  // The stillness test of one channel's window: its range and its largest step stay within
  // 0.01 % of its magnitude (at least 1e-7). A NaN anywhere fails it.
  static bool IsStill(double minSample, double maxSample, double maxStep);

  // Advances the phase after a block that started in `phaseAtStart`.
  void Advance(std::int32_t phaseAtStart, int nFrames, int nProc, TransitionGain& transition);

 private:
  void StartWindow();
  void StartFadeIn(TransitionGain& transition);
};

}  // namespace vorlex
