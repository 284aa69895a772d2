#include "dsp/oversampler.h"

#include <cmath>
#include <numbers>

namespace vorlex {

OversamplingFilter::OversamplingFilter() {
  // The pole pairs of a 22nd-order Butterworth low-pass.
  for (int j = 0; j < kSectionCount; ++j) {
    sectionQ[j] = 1.0 / (2.0 * std::cos((2 * j + 1) * std::numbers::pi / 44.0));
  }
}

bool OversamplingFilter::Design(double baseRate, double cutoffHz, int factor) {
  if (!(baseRate > 0.0) || factor < 2 || factor > 8) return false;
  if (!(cutoffHz < factor * baseRate / 2.1)) return false;
  for (int j = 0; j < kSectionCount; ++j) {
    Biquad& section = sections[j];
    section.enabled = true;
    section.SetSampleRate(factor * baseRate);
    section.Design(BiquadParams{cutoffHz, sectionQ[j], 0.0, 0.0, BiquadType::LowPass2}, true);
    section.SettleToInput(0.0);
    const BiquadCoefficients c = section.CurrentCoefficients();
    kernels[j] = Kernel{c.b0, c.b1, c.b2, c.a1, c.a2, 0.0, 0.0, 0.0, 0.0};
  }
  designed = true;
  designedBaseRate = baseRate;
  designedCutoffHz = cutoffHz;
  designedFactor = factor;
  return true;
}

}  // namespace vorlex
