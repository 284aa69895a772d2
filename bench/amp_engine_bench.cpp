// The amplifier's cost: AmpEngine::Process with the default design (the one a new plug-in
// starts with) over one second of mono 48 kHz audio in 64-sample blocks, at 1x, 2x, 4x and
// 8x oversampling. Each figure is a real-time ratio (CPU seconds per second of audio,
// "realtime_ratio"), and the summary after the table also gives it as a ratio to a plain
// chain of 40 biquads per sample measured in the same run. Also measured: the cost of a DNA
// change on the audio thread, and the output step a DNA change makes on a running engine.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "design/amp_design.h"
#include "dsp/amp_engine.h"
#include "dsp/denormal_guard.h"
#include "ratio_reporter.h"

namespace vorlex {

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 64;

// Plucked notes: decaying partials, restruck every quarter second.
std::vector<double> GuitarLike(double amplitude) {
  std::vector<double> x(kRate);
  for (int i = 0; i < kRate; ++i) {
    const double t = std::fmod(static_cast<double>(i) / kRate, 0.25);
    const double w = 2 * std::numbers::pi * 196.0 * i / kRate;
    x[i] = amplitude * std::exp(-6.0 * t) *
           (std::sin(w) + 0.5 * std::sin(2 * w) + 0.25 * std::sin(3 * w)) / 1.75;
  }
  return x;
}

// An engine for the design a new plug-in starts with, built the way the plug-in builds one.
std::unique_ptr<AmpEngine> DefaultEngine(int factor) {
  AmpDesign design;
  MakeDefaultAmpDesign(design);
  AmpSettings settings = design.Amp();
  settings.oversampling = factor;
  return BuildAmpEngine(settings, kRate);
}

void SetRealTimeRatio(benchmark::State& state) {
  // One iteration is one second of audio: CPU seconds per audio second.
  state.counters["realtime_ratio"] = benchmark::Counter(
      1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct PlainBiquad {
  double b0 = 0.2, b1 = 0.3, b2 = 0.1, a1 = -0.5, a2 = 0.1;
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

// The reference: 40 direct-form biquads per sample, about the filter count of the chain.
void BM_ReferenceBiquadChain(benchmark::State& state) {
  DenormalGuard guard;
  const auto input = GuitarLike(0.3);
  std::vector<PlainBiquad> chain(40);
  std::vector<double> out(kBlock);
  for (auto _ : state) {
    for (int at = 0; at < kRate; at += kBlock) {
      for (int i = 0; i < kBlock; ++i) {
        double x = input[at + i];
        for (auto& f : chain) x = f.Process(x);
        out[i] = x;
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  SetRealTimeRatio(state);
}
BENCHMARK(BM_ReferenceBiquadChain)->Unit(benchmark::kMillisecond);

void BM_AmpEngineProcess(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  DenormalGuard guard;
  auto engine = DefaultEngine(factor);
  const auto input = GuitarLike(0.3);
  std::vector<double> out(kBlock);
  for (auto _ : state) {
    for (int at = 0; at < kRate; at += kBlock) {
      engine->Process(input.data() + at, out.data(), kBlock);
      benchmark::DoNotOptimize(out.data());
    }
  }
  SetRealTimeRatio(state);
}
BENCHMARK(BM_AmpEngineProcess)
    ->ArgName("oversampling")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);

// A DNA change on the audio thread rebuilds up to five 4097-point clipper tables.
void BM_ApplyDNA(benchmark::State& state) {
  DenormalGuard guard;
  auto engine = DefaultEngine(1);
  AmpDNA a = DefaultAmpDNA, b = DefaultAmpDNA;
  for (int k = 0; k < 4; ++k) b[11 * k + 4] -= 20;  // every stage's supply: four tables
  b[61] -= 20;                                      // and the rails
  bool flip = false;
  for (auto _ : state) {
    engine->ApplyDNA(flip ? a : b);
    flip = !flip;
  }
}
BENCHMARK(BM_ApplyDNA)->Unit(benchmark::kMicrosecond);

// Not a timing: the largest output deviation, against an engine left alone, in the 100 ms
// after the same DNA is applied again to a running engine (what a controller-driven change
// of any byte does to stages 2 to 4), in full-scale units.
void BM_DNAChangeOutputStep(benchmark::State& state) {
  DenormalGuard guard;
  const auto input = GuitarLike(0.3);
  double deviation = 0;
  for (auto _ : state) {
    auto reference = DefaultEngine(1);
    auto changed = DefaultEngine(1);
    std::vector<double> a(kRate), b(kRate);
    reference->Process(input.data(), a.data(), kRate);
    changed->Process(input.data(), b.data(), kRate / 2);
    changed->ApplyDNA(changed->DNA());
    changed->Process(input.data() + kRate / 2, b.data() + kRate / 2, kRate / 2);
    deviation = 0;
    for (int i = kRate / 2; i < kRate / 2 + kRate / 10; ++i)
      deviation = std::max(deviation, std::fabs(a[i] - b[i]));
  }
  state.counters["max_deviation"] = deviation;
}
BENCHMARK(BM_DNAChangeOutputStep)->Iterations(1)->Unit(benchmark::kMillisecond);

// After the usual table, each real-time ratio as a percentage of one core and as a ratio to
// the reference chain.
class AmpReporter : public CleanConsoleReporter {
 public:
  using CleanConsoleReporter::CleanConsoleReporter;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With --benchmark_repetitions the median stands for the benchmark.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const auto it = run.counters.find("realtime_ratio");
      if (it == run.counters.end()) continue;
      const std::string name = run.run_name.str();
      if (!ratios.count(name)) order.push_back(name);
      if (median || !fromMedian[name]) ratios[name] = it->second.value;
      if (median) fromMedian[name] = true;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double reference = 0;
    for (const auto& name : order) {
      if (name.rfind("BM_ReferenceBiquadChain", 0) == 0) reference = ratios[name];
    }
    std::printf("\nReal-time ratio (CPU seconds per second of 48 kHz audio):\n");
    for (const auto& name : order) {
      std::printf("  %-40s %9.5f  (%6.3f %% of one core", name.c_str(), ratios[name],
                  100 * ratios[name]);
      if (reference > 0) std::printf(", %6.2f x reference", ratios[name] / reference);
      std::printf(")\n");
    }
  }

 private:
  std::map<std::string, double> ratios;
  std::map<std::string, bool> fromMedian;
  std::vector<std::string> order;
};

}  // namespace

}  // namespace vorlex

int main(int argc, char** argv) {
  using namespace vorlex;
  const auto options = ConsoleOptionsFromFlags(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  AmpReporter reporter(options);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
