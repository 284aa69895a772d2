#pragma once
// How the sound starts again after the host stopped it: every activation after the first,
// and every start of processing after a stop. Any step into the amplifier's input, into
// settled engines or into running ones, comes out of the high-gain stages as a spike or an
// overshoot of the first cycles that a cabinet then rings for its length; hiding it behind
// the output does not work once a cabinet follows, so the engines never get the step:
//   - their input glides from the last sample they took to the live input over
//     kResumeGlideSeconds (the edit transition's fade-in length). After an activation they
//     were settled and last took silence, so this is a fade-in from silence. The cabinet
//     forgets its past input too: its tail belongs to a signal the host no longer plays,
//     and meeting the new one at another phase it would swell;
//   - unless the live input continues what they last took (its first sample lies within
//     twice the largest step of the last block they took): a host that stops and starts
//     processing around blocks hears no change, only the jump of one sample is spliced
//     away over kResumeSpliceSeconds.
// The output fades in from silence over kResumeOutputFadeSeconds (the caller's transition
// gain), since the host played something else in between.
// Audio thread only, apart from Forget (host thread, while no block is processed).

#include <cstdint>

namespace vorlex {

inline constexpr double kResumeGlideSeconds = 0.05;
inline constexpr double kResumeSpliceSeconds = 0.003;
inline constexpr double kResumeOutputFadeSeconds = 0.003;

// The output fade's length in samples at `sampleRate` (0 or below: 48000).
std::int32_t ResumeOutputFadeLength(double sampleRate);

struct ResumeRamp {
  double rate = 48000.0;
  std::int32_t length = 0;  // of the ramp under way, chosen at its first sample
  std::int32_t position = 0;
  bool pending = false;  // Start was called; the first block decides glide or splice
  bool splice[2] = {false, false};
  double from[2] = {0.0, 0.0};
  double jump[2] = {0.0, 0.0};
  double lastFed[2] = {0.0, 0.0};
  double largestStep[2] = {0.0, 0.0};  // of the last block fed

  // The engines were settled: what they last took is silence.
  void Forget();
  // The next Apply starts the ramp; `sampleRate` 0 or below counts as 48000.
  void Start(double sampleRate);
  // The fed input of channels 0..nChannels-1 (at most 2), in place. Remembers the last
  // sample and the largest step of each channel. True when a glide starts in this block:
  // the input broke off, and what followed the engines (the cabinet) should forget it too.
  bool Apply(double* const* fed, int nChannels, int nFrames);
};

}  // namespace vorlex
