// One biquad over one second of 48 kHz audio, settled and gliding, against a plain
// direct-form I biquad without glide.

#include <cmath>
#include <vector>

#include "dsp/biquad.h"
#include "ratio_reporter.h"

namespace vorlex {

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 64;

// Two sines at about 237 Hz and 5.35 kHz (0.031 and 0.7 radians per sample), with a peak of at
// most 0.6.
std::vector<double> Input() {
  std::vector<double> x(kRate);
  for (int i = 0; i < kRate; ++i) x[i] = 0.5 * std::sin(0.031 * i) + 0.1 * std::sin(0.7 * i);
  return x;
}

// The five coefficients must stay first and in this order, because the reference run fills them by
// position and leaves the history at zero.
struct PlainBiquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double Process(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

const BiquadParams kLow{800, 0.9, 3, 0, BiquadType::Peaking};
const BiquadParams kHigh{1600, 0.9, -3, 0, BiquadType::Peaking};

void BM_PlainBiquadReference(benchmark::State& state) {
  const auto input = Input();
  // The same kLow design as in the settled run, so the two timings differ by the filter code and
  // not by the response.
  const auto k = *DesignBiquadCoefficients(kLow, kRate);
  PlainBiquad filter{k.b0, k.b1, k.b2, k.a1, k.a2};
  for (auto _ : state) {
    double sum = 0;
    for (double x : input) sum += filter.Process(x);
    // Keeps the sum in use, so the compiler cannot drop the filter loop.
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PlainBiquadReference);

void BM_BiquadSettled(benchmark::State& state) {
  const auto input = Input();
  Biquad filter(kRate, kLow);
  filter.Design(kLow, false);
  filter.enabled = true;
  for (auto _ : state) {
    double sum = 0;
    for (double x : input) sum += filter.Process(x);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_BiquadSettled);

// A new glide target every 64-sample block, so the filter glides the whole second.
void BM_BiquadGliding(benchmark::State& state) {
  const auto input = Input();
  Biquad filter(kRate, kLow);
  filter.enabled = true;
  for (auto _ : state) {
    double sum = 0;
    for (int start = 0; start < kRate; start += kBlock) {
      // Even blocks aim at kLow and odd ones at kHigh. There are 48000 / 64 = 750 blocks, so an
      // iteration ends on kHigh and the next one starts with a change too.
      filter.Design((start / kBlock) % 2 ? kHigh : kLow, true);
      for (int i = start; i < start + kBlock && i < kRate; ++i) sum += filter.Process(input[i]);
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_BiquadGliding);

}  // namespace

}  // namespace vorlex

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_PlainBiquadReference")
