#pragma once
// The anti-imaging and anti-aliasing filter of the amplifier's oversampling: eleven
// second-order low-pass sections forming a 22nd-order Butterworth response at the
// oversampled rate. The sections are members, so switching the factor never allocates.
// Single-threaded.

#include <array>

#include "dsp/biquad.h"

class OversamplingFilter {
 public:
  static constexpr int kSectionCount = 11;

  OversamplingFilter();

  // Designs the sections for factor * baseRate with the given cutoff and settles them at 0.
  // Refused (false, the filter unchanged) when baseRate <= 0, the factor is outside 2..8 or
  // the cutoff is at or above factor * baseRate / 2.1.
  bool Design(double baseRate, double cutoffHz, int factor);

  // True when the last successful design was made for this base rate and factor.
  bool IsDesignedFor(double baseRate, int factor) const {
    return designed && baseRate == designedBaseRate && factor == designedFactor;
  }

  double Process(double x) {
    for (Biquad& section : sections) x = section.Process(x);
    return x;
  }

  double SectionQ(int j) const { return sectionQ[j]; }
  const Biquad& Section(int j) const { return sections[j]; }

 private:
  std::array<Biquad, kSectionCount> sections;
  std::array<double, kSectionCount> sectionQ{};
  bool designed = false;
  double designedBaseRate = 0.0;
  double designedCutoffHz = 0.0;
  int designedFactor = 0;
};
