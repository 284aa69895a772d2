#pragma once
// The anti-imaging and anti-aliasing filter of the amplifier's oversampling: eleven
// second-order low-pass sections forming a 22nd-order Butterworth response at the
// oversampled rate. The sections are members, so switching the factor never allocates.
// Single-threaded.

#include <array>

#include "dsp/biquad.h"

namespace vorlex {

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

  // The sections run from plain copies of their settled coefficients: designed once and
  // never gliding, they need none of the filter's per-sample checks, and adding b0 x last
  // keeps each section's share of the signal path to one multiply and one add.
  double Process(double x) {
    for (Kernel& k : kernels) {
      const double y = (k.b1 * k.x1 + k.b2 * k.x2 - k.a1 * k.y1 - k.a2 * k.y2) + k.b0 * x;
      k.x2 = k.x1;
      k.x1 = x;
      k.y2 = k.y1;
      k.y1 = y;
      x = y;
    }
    return x;
  }

  // The same as Process on each of `count` samples in order, in place. Each section runs
  // over the whole group in turn with its state held in registers, which keeps the group's
  // work off the memory round trips of a sample-by-sample cascade.
  void ProcessGroup(double* samples, int count) {
    for (Kernel& k : kernels) {
      double x1 = k.x1, x2 = k.x2, y1 = k.y1, y2 = k.y2;
      for (int i = 0; i < count; ++i) {
        const double x = samples[i];
        const double y = (k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2) + k.b0 * x;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        samples[i] = y;
      }
      k.x1 = x1;
      k.x2 = x2;
      k.y1 = y1;
      k.y2 = y2;
    }
  }

  double SectionQ(int j) const { return sectionQ[j]; }
  // The design of section j (its state is kept apart, in the kernel).
  const Biquad& Section(int j) const { return sections[j]; }

 private:
  struct Kernel {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };

  std::array<Biquad, kSectionCount> sections;
  std::array<Kernel, kSectionCount> kernels{};
  std::array<double, kSectionCount> sectionQ{};
  bool designed = false;
  double designedBaseRate = 0.0;
  double designedCutoffHz = 0.0;
  int designedFactor = 0;
};

}  // namespace vorlex
