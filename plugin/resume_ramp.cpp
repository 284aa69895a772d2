#include "plugin/resume_ramp.h"

#include <algorithm>
#include <cmath>

namespace vorlex {

void ResumeRamp::Forget() {
  lastFed[0] = lastFed[1] = 0.0;
  settled = true;
}

std::int32_t ResumeRampLength(double sampleRate) {
  const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
  return static_cast<std::int32_t>(std::max<long>(1, std::lround(kResumeRampSeconds * rate)));
}

std::int32_t ResumeRamp::Start(double sampleRate) {
  length = ResumeRampLength(sampleRate);
  position = 0;
  fromSilence = settled;
  settled = false;
  return length;
}

void ResumeRamp::Apply(double* const* fed, int nChannels, int nFrames) {
  nChannels = std::min(nChannels, 2);
  if (nFrames <= 0) return;
  for (int c = 0; c < nChannels; ++c) {
    double* x = fed[c];
    if (!x) continue;
    if (position == 0 && length > 0) jump[c] = lastFed[c] - x[0];
    for (int i = 0; i < nFrames && position + i < length; ++i) {
      const double g = static_cast<double>(position + i + 1) / static_cast<double>(length);
      x[i] = fromSilence ? g * x[i] : x[i] + (1.0 - g) * jump[c];
    }
    lastFed[c] = x[nFrames - 1];
  }
  position = std::min(length, position + nFrames);
  settled = false;
}

}  // namespace vorlex
