// The composer's IR analysis off the editor's thread: a 4 s IR at 48 kHz (a 262144-point
// transform) and a 4,000,000-sample combined IR (4194304 points), each with the envelope,
// the spectrum in dB, the smoothed trend and the energy decay. The reference is one pass
// that sums the squares of the 4,000,000 samples, so the ratios say how many such passes
// an analysis costs; the absolute times are the figures to hold against the editor's needs
// (under 150 ms and under 1 s). BM_RecomputePlot is one design plot's recompute in an idle
// tick (under 8 ms).

#include <cmath>
#include <random>
#include <vector>

#include "composer/design_plots.h"
#include "composer/ir_analysis.h"
#include "dsp/amp_dna.h"
#include "ratio_reporter.h"

namespace vorlex {

namespace {

std::vector<double> DecayingNoise(std::size_t n, double rate) {
  std::mt19937 rng(7);
  std::normal_distribution<double> dist(0.0, 0.3);
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = dist(rng) * std::exp(-6.0 * i / rate);
  return v;
}

void BM_SumOfSquaresReference(benchmark::State& state) {
  const auto ir = DecayingNoise(4000000, 48000.0);
  for (auto _ : state) {
    double sum = 0.0;
    for (double s : ir) sum += s * s;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_SumOfSquaresReference)->Unit(benchmark::kMillisecond);

void BM_AnalyseIR(benchmark::State& state) {
  const auto ir = DecayingNoise(static_cast<std::size_t>(state.range(0)), 48000.0);
  IRAnalysisResult result;
  for (auto _ : state) {
    ComputeIRAnalysis(ir, 48000.0, result);
    benchmark::DoNotOptimize(result.spectrumDb.data());
  }
}
BENCHMARK(BM_AnalyseIR)->Arg(192000)->Arg(4000000)->Unit(benchmark::kMillisecond);

// One design plot's recompute, as the editor's idle tick runs it (the worst must stay well
// inside a tick so the editor never stalls).
void BM_RecomputePlot(benchmark::State& state) {
  PlotCurveCache cache;
  cache.dna = DefaultAmpDNA;
  cache.knobs.fill(50.0);
  const int kind = static_cast<int>(state.range(0));
  for (auto _ : state) {
    cache.Compute(kind);
    benchmark::ClobberMemory();
  }
  state.SetLabel(kPlotTitles[kind]);
}
BENCHMARK(BM_RecomputePlot)->DenseRange(0, kPlotCount - 1)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace vorlex

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_SumOfSquaresReference")
