/*
 * Reshapes the first input after a restart so that the engines meet no step. Start arms the ramp,
 * the next non-empty Apply chooses its length from the remembered last sample and largest step,
 * and later blocks continue it from position.
 */
#include "plugin/resume_ramp.h"

#include <algorithm>
#include <cmath>

namespace vorlex {

namespace {

std::int32_t Samples(double seconds, double rate) {
  // At least 1, because Apply divides by it; 0.003 s at 48000 gives 144.
  return static_cast<std::int32_t>(std::max<long>(1, std::lround(seconds * rate)));
}

}  // namespace

std::int32_t ResumeOutputFadeLength(double sampleRate) {
  return Samples(kResumeOutputFadeSeconds, sampleRate > 0.0 ? sampleRate : 48000.0);
}

void ResumeRamp::Forget() {
  for (int c = 0; c < 2; ++c) lastFed[c] = largestStep[c] = 0.0;
}

void ResumeRamp::Start(double sampleRate) {
  rate = sampleRate > 0.0 ? sampleRate : 48000.0;
  pending = true;
}

bool ResumeRamp::Apply(double* const* fed, int nChannels, int nFrames) {
  nChannels = std::min(nChannels, 2);
  if (nFrames <= 0) return false;
  bool glides = false;
  if (pending) {
    pending = false;
    position = 0;
    bool spliceAll = true;
    for (int c = 0; c < nChannels; ++c) {
      if (!fed[c]) continue;
      from[c] = lastFed[c];
      jump[c] = lastFed[c] - fed[c][0];
      // With lastFed 0.5 and largestStep 0.01, a first sample of 0.515 splices and 0.53 glides.
      // After Forget only an exact 0 splices.
      splice[c] = std::fabs(jump[c]) <= 2.0 * largestStep[c];
      spliceAll = spliceAll && splice[c];
    }
    length = Samples(spliceAll ? kResumeSpliceSeconds : kResumeGlideSeconds, rate);
    glides = !spliceAll;
  }
  for (int c = 0; c < nChannels; ++c) {
    double* x = fed[c];
    if (!x) continue;
    double previous = lastFed[c];
    double step = 0.0;
    for (int i = 0; i < nFrames; ++i) {
      if (position + i < length) {
        // Reaches 1 on the ramp's last sample, which is therefore the live input.
        const double g = static_cast<double>(position + i + 1) / static_cast<double>(length);
        // A splice lets the jump glide away; a glide blends from the last sample taken.
        x[i] = splice[c] ? x[i] + (1.0 - g) * jump[c] : from[c] + g * (x[i] - from[c]);
      }
      // Measured after shaping, so it describes what the engines took.
      step = std::max(step, std::fabs(x[i] - previous));
      previous = x[i];
    }
    largestStep[c] = step;
    lastFed[c] = x[nFrames - 1];
  }
  position = std::min(length, position + nFrames);
  return glides;
}

}  // namespace vorlex
