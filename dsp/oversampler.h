#pragma once
// The anti-imaging and anti-aliasing filter of the amplifier's oversampling: eleven
// second-order low-pass sections forming a 22nd-order Butterworth response at the
// oversampled rate. The sections and the group maps are members, so switching the factor
// never allocates. Single-threaded.

#include <array>

#include "dsp/biquad.h"

namespace vorlex {

class OversamplingFilter {
 public:
  static constexpr int kSectionCount = 11;
  static constexpr int kMaxFactor = 8;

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
    // Section k's input history is section k-1's output history as it was before this
    // sample.
    double x1 = state[0], x2 = state[1];
    state[1] = x1;
    state[0] = x;
    for (int j = 0; j < kSectionCount; ++j) {
      const Kernel& k = kernels[j];
      double* y = state.data() + 2 + 2 * j;
      const double out = (k.b1 * x1 + k.b2 * x2 - k.a1 * y[0] - k.a2 * y[1]) + k.b0 * x;
      x1 = y[0];
      x2 = y[1];
      y[1] = y[0];
      y[0] = out;
      x = out;
    }
    return x;
  }

  // The same as Process on each of `count` samples in order, in place. Each section runs
  // over the whole group in turn with its state held in registers, which keeps the group's
  // work off the memory round trips of a sample-by-sample cascade.
  void ProcessGroup(double* samples, int count) {
    double x1 = state[0], x2 = state[1];
    for (int j = 0; j < kSectionCount; ++j) {
      const Kernel& k = kernels[j];
      double* ys = state.data() + 2 + 2 * j;
      double y1 = ys[0], y2 = ys[1];
      const double nextX1 = y1, nextX2 = y2;  // the next section's history at the start
      for (int i = 0; i < count; ++i) {
        const double x = samples[i];
        const double y = (k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2) + k.b0 * x;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        samples[i] = y;
      }
      if (j == 0) {
        state[0] = x1;
        state[1] = x2;
      }
      ys[0] = y1;
      ys[1] = y2;
      x1 = nextX1;
      x2 = nextX2;
    }
  }

  // The cascade over a whole group of `factor` samples (the designed factor) as one linear
  // map of its state and the group's inputs, the same filter to rounding. Its products are
  // independent of one another and run as vector multiply-adds, where the cascade is one
  // chain of dependent steps per section.
  // The up-sampler's case: x held for the whole group (a zero-order hold); out gets the
  // factor outputs.
  void ProcessHeld(double x, double* out);
  // The down-sampler's case: the group's inputs in, the first output back.
  double ProcessKeepFirst(const double* in);
  // For tests: the group maps' inner loop in its portable version (0) or, where the
  // processor has them, its AVX2/FMA (1) and AVX-512 (2) ones; false (nothing changed)
  // for a version this processor lacks. The fastest is chosen at construction.
  bool UseGroupMapVersion(int version);

  double SectionQ(int j) const { return sectionQ[j]; }
  // The design of section j (its state is kept apart, in the cascade's state).
  const Biquad& Section(int j) const { return sections[j]; }

 private:
  struct Kernel {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  };
  // The cascade's state: the first section's last two inputs, then each section's last
  // two outputs (the next section's last two inputs).
  static constexpr int kStateSize = 2 + 2 * kSectionCount;
  // The group maps, column by column: each column holds the new state (kStateSize values)
  // and then the outputs (up to 8), padded to kMapRows, as a function of one state value
  // or one input.
  static constexpr int kMapRows = kStateSize + 8;
  static constexpr int kHeldColumns = kStateSize + 1;
  static constexpr int kKeepFirstColumns = kStateSize + 8;
  void BuildGroupMaps(int factor);

  std::array<Biquad, kSectionCount> sections;
  std::array<Kernel, kSectionCount> kernels{};
  std::array<double, kStateSize> state{};
  void (*applyMap)(const double* map, int columns, const double* v, double* result);
  alignas(64) std::array<double, kMapRows * kHeldColumns> heldMap{};
  alignas(64) std::array<double, kMapRows * kKeepFirstColumns> keepFirstMap{};
  std::array<double, kSectionCount> sectionQ{};
  bool designed = false;
  double designedBaseRate = 0.0;
  double designedCutoffHz = 0.0;
  int designedFactor = 0;
};

}  // namespace vorlex
