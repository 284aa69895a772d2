#pragma once
// The ramp that starts the sound again after the host stopped it: every activation after
// the first, and every start of processing after a stop. A step into the amplifier's input,
// even into settled engines, comes out of the high-gain stages as a full-scale spike that a
// cabinet then rings for its length; hiding it behind the output alone does not work once
// a cabinet follows, so the engines never get the step:
//   - after an activation the engines were settled and last took silence: their input
//     fades in from silence;
//   - after a stop of processing alone they still hold what they played: the jump between
//     the last sample they took and the first new one glides away, so that a host which
//     stops and starts around every block (with a continuous input) hears no change.
// Both take kResumeRampSeconds; the caller fades the output in from silence over the same
// time, since the host played something else in between. Longer ramps stop being a splice
// and start shaping the sound: at 5 ms the glide adds 1.2 dB to the first peak.
// Audio thread only, apart from Forget (host thread, while no block is processed).

#include <cstdint>

namespace vorlex {

inline constexpr double kResumeRampSeconds = 0.003;

// The ramp's length in samples at `sampleRate` (0 or below: 48000).
std::int32_t ResumeRampLength(double sampleRate);

struct ResumeRamp {
  std::int32_t length = 0;
  std::int32_t position = 0;
  bool fromSilence = false;  // the ramp under way fades in instead of gliding
  bool settled = false;      // the engines were settled since the last fed sample
  double jump[2] = {0.0, 0.0};
  double lastFed[2] = {0.0, 0.0};

  // The engines were settled: what they last took is silence.
  void Forget();
  // Starts the ramp; returns its length in samples.
  std::int32_t Start(double sampleRate);
  // The fed input of channels 0..nChannels-1 (at most 2), in place. Remembers the last
  // sample of each channel: from now on the engines hold what they took.
  void Apply(double* const* fed, int nChannels, int nFrames);
};

}  // namespace vorlex
