// BM_KnobEditToInstall: from RequestRebuild of a knob edit to the job's installation on the
// audio thread, with no cabinet (the reference) and with a 4 s cabinet IR. The audio thread
// polls with empty blocks, which install a waiting job but do no signal processing, so the
// figure is the pipeline's own latency and not the cost of convolving a 4 s IR. An
// amplifier-only edit keeps the prepared cabinet, so the two should stay within 2x.
// BM_ProcessBlockOneSecond: one second of 48 kHz audio through the default design with a
// 1 s cabinet IR; the "realtime" counter is processing time per second of audio.

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "design/amp_design.h"
#include "plugin/vorlex_core.h"
#include "ratio_reporter.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

std::vector<double> DecayingIR(std::size_t n) {
  std::vector<double> ir(n);
  for (std::size_t i = 0; i < n; ++i) {
    ir[i] = std::exp(-6.0 * static_cast<double>(i) / static_cast<double>(n)) *
            std::sin(0.37 * static_cast<double>(i));
  }
  return ir;
}

// A design as the design reader gives it: the IR as a one-row pool, and a copy of that row
// in the flat fields.
AmpDesign DesignWithCabinet(double seconds) {
  AmpDesign d;
  MakeDefaultAmpDesign(d);
  if (seconds <= 0.0) return d;
  VorlexCabSimIRRow row;
  row.name = "cab";
  row.samples = DecayingIR(static_cast<std::size_t>(seconds * kRate));
  row.sampleRate = kRate;
  row.bitDepth = 24;
  d.cabSimPool.push_back(row);
  d.irSamples = row.samples;
  d.sampleRate = kRate;
  d.bitDepth = 24;
  d.irName = row.name;
  d.hasCabSimIR = true;
  d.cabSimEnabled = true;
  return d;
}

struct RunningCore {
  explicit RunningCore(const AmpDesign& design) {
    state.design = design;
    core = std::make_unique<VorlexCore>(stateMutex, state, [] { return kRate; });
    core->Start();
    input.assign(kBlock, 0.0);
    left.assign(kBlock, 0.0);
    right.assign(kBlock, 0.0);
    WaitInstalled();
    for (int i = 0; i < 2000; ++i) Block();  // past the start-up
  }
  ~RunningCore() { core->Stop(); }

  void Block() {
    double* inputs[] = {input.data()};
    double* outputs[] = {left.data(), right.data()};
    core->ProcessBlock(inputs, outputs, kBlock, 1, 2, kRate);
  }
  void WaitInstalled() {
    while (core->InstalledSequence() != core->PostedSequence()) Block();
  }
  // Empty blocks: the job hand-off without the signal processing.
  void WaitInstalledWithEmptyBlocks() {
    double* inputs[] = {input.data()};
    double* outputs[] = {left.data(), right.data()};
    while (core->InstalledSequence() != core->PostedSequence()) {
      core->ProcessBlock(inputs, outputs, 0, 1, 2, kRate);
    }
  }

  std::mutex stateMutex;
  PluginState state;
  std::unique_ptr<VorlexCore> core;
  std::vector<double> input, left, right;
};

void BM_KnobEditToInstall(benchmark::State& state, double cabinetSeconds) {
  RunningCore running(DesignWithCabinet(cabinetSeconds));
  int step = 0;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(running.stateMutex);
      running.state.design.knobs[kKnobGain] = static_cast<double>(step++ % 100);
    }
    running.core->RequestRebuild(-1, kKnobGain);
    running.WaitInstalledWithEmptyBlocks();
  }
}
BENCHMARK_CAPTURE(BM_KnobEditToInstall, NoCabinet, 0.0)->UseRealTime();
BENCHMARK_CAPTURE(BM_KnobEditToInstall, Cabinet4s, 4.0)->UseRealTime();

void BM_ProcessBlockOneSecond(benchmark::State& state) {
  RunningCore running(DesignWithCabinet(1.0));
  for (int i = 0; i < kBlock; ++i) running.input[i] = 0.3 * std::sin(0.05 * i);
  const int blocks = static_cast<int>(kRate) / kBlock;
  for (auto _ : state) {
    for (int b = 0; b < blocks; ++b) running.Block();
    benchmark::DoNotOptimize(running.left.data());
  }
  // Seconds of processing per second of audio (the iteration is one second of audio).
  state.counters["realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate |
                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProcessBlockOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_KnobEditToInstall/NoCabinet")
