// The composer's IR analysis off the editor's thread: a 4 s IR at 48 kHz (a 262144-point
// transform) and a 4,000,000-sample combined IR (4194304 points), each with the envelope,
// the spectrum in dB, the smoothed trend and the energy decay. The reference is one pass
// that sums the squares of the 4,000,000 samples, so the ratios say how many such passes
// an analysis costs; the absolute times are the figures to hold against the editor's needs
// (under 150 ms and under 1 s). BM_AnalysePool is the worker's whole job for a pool whose
// combined IR has 4,000,000 samples: the evaluation, then the analysis (under 1 s).
// BM_CloseDuringPoolAnalysis is the editor's destructor while the worker evaluates and
// analyses such a pool (under 50 ms). BM_RecomputePlot is one design plot's recompute in an idle
// tick (under 8 ms).

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "composer/design_plots.h"
#include "composer/ir_analysis.h"
#include "dsp/amp_dna.h"
#include "dsp/ir_pool.h"
#include "editor/vorlex_gui_control.h"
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

std::vector<VorlexCabSimIRRow> LongPool() {
  VorlexCabSimIRRow row;
  row.name = "hall";
  row.sampleRate = 48000.0;
  row.samples = DecayingNoise(4000000, 48000.0);
  return {row};
}

void BM_AnalysePool(benchmark::State& state) {
  const auto pool = LongPool();
  IRAnalysisResult result;
  for (auto _ : state) {
    std::vector<double> combined;
    std::string error;
    EvaluateIRPool(pool, 48000.0, combined, error);
    ComputeIRAnalysis(combined, 48000.0, result);
    benchmark::DoNotOptimize(result.spectrumDb.data());
  }
}
BENCHMARK(BM_AnalysePool)->Unit(benchmark::kMillisecond);

// The destructor, timed from 100 ms into the worker's job (inside the evaluation or the
// transform) until it returns.
void BM_CloseDuringPoolAnalysis(benchmark::State& state) {
  const auto pool = std::make_shared<const std::vector<VorlexCabSimIRRow>>(LongPool());
  for (auto _ : state) {
    EditorCallbacks callbacks;
    callbacks.GetAnalysisIR = [pool](const std::function<bool()>& giveUp) {
      AnalysisIR in;
      in.sampleRate = 48000.0;
      std::string error;
      if (!EvaluateIRPool(*pool, 48000.0, in.samples, error, giveUp)) in.samples.clear();
      return in;
    };
    auto editor = std::make_unique<VorlexGUIControl>(kit::IRECT(0, 0, 464, 261),
                                                     std::move(callbacks), EditorInitialValues{});
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + 37 * (state.iterations() % 5)));
    const auto start = std::chrono::steady_clock::now();
    editor.reset();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_CloseDuringPoolAnalysis)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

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
