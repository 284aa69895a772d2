// Settling an engine before it plays, and what the host meets because of it: how long the
// worker or the host thread spends settling a new engine (1x and 8x oversampling), how
// many milliseconds of output pass before the first audible sample after a start and after
// a restore, and how long destroying a core takes while a cabinet is being prepared. The
// reference is processing one second of audio through an engine at 1x.

#include <chrono>
#include <cmath>
#include <thread>

#include "dsp/amp_engine.h"
#include "plugin/engine_settle.h"
#include "plugin_bench_support.h"
#include "ratio_reporter.h"

namespace vorlex {

namespace {

using namespace plugin_bench;

void BM_ProcessOneSecond(benchmark::State& state) {
  AmpEngineSetup setup;
  setup.sampleRate = kRate;
  auto engine = BuildAmpEngine(setup);
  std::vector<double> block(256, 0.0);
  for (auto _ : state) {
    for (int done = 0; done < kRate; done += 256) {
      engine->Process(block.data(), block.data(), 256);
    }
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(BM_ProcessOneSecond)->Unit(benchmark::kMillisecond);

void BM_SettleNewEngine(benchmark::State& state) {
  AmpEngineSetup setup;
  setup.sampleRate = kRate;
  setup.oversampling = static_cast<int>(state.range(0));
  std::int64_t samples = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = BuildAmpEngine(setup);
    state.ResumeTiming();
    samples = SettleAmpEngine(*engine).samples;
  }
  state.counters["silence_ms"] = 1000.0 * static_cast<double>(samples) / kRate;
}
BENCHMARK(BM_SettleNewEngine)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// Milliseconds of output before the first sample above -100 dBFS, for a 220 Hz tone.
double FirstAudibleMs(VorlexCore& core) {
  std::vector<double> input(kBlock), left(kBlock), right(kBlock);
  double phase = 0.0;
  for (long done = 0; done < 3 * static_cast<long>(kRate); done += kBlock) {
    for (double& x : input) {
      x = 0.3 * std::sin(phase);
      phase += 2.0 * M_PI * 220.0 / kRate;
    }
    double* inputs[] = {input.data()};
    double* outputs[] = {left.data(), right.data()};
    core.ProcessBlock(inputs, outputs, kBlock, 1, 2, kRate);
    for (int i = 0; i < kBlock; ++i) {
      if (std::fabs(left[static_cast<std::size_t>(i)]) > 1e-5) {
        return 1000.0 * static_cast<double>(done + i) / kRate;
      }
    }
  }
  return -1.0;
}

void BM_FirstAudible(benchmark::State& state) {
  const bool restore = state.range(0) != 0;
  double ms = 0.0;
  for (auto _ : state) {
    std::mutex stateMutex;
    PluginState pluginState;
    MakeDefaultAmpDesign(pluginState.design);
    VorlexCore core(stateMutex, pluginState, [] { return kRate; });
    core.Start();
    core.OnReset(kRate);
    // A host that restores a project before it plays: one more rebuild in flight.
    if (restore) core.RequestRebuild(-1, -1);
    ms = FirstAudibleMs(core);
  }
  state.counters["first_audible_ms"] = ms;
}
BENCHMARK(BM_FirstAudible)->ArgName("restore")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A core whose worker prepares a new 4 s cabinet when it is stopped.
void BM_DestroyDuringPreparation(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    RunningCore running(DesignWithCabinet(1.0));
    {
      std::lock_guard<std::mutex> lock(running.stateMutex);
      running.state.design = DesignWithCabinet(4.0);
      running.state.design.cabSimPool.push_back(running.state.design.cabSimPool.front());
      running.state.design.cabSimPool.back().inputIndex = 0;
    }
    running.core->RequestRebuild(-1, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    state.ResumeTiming();
    running.core->Stop();
  }
}
BENCHMARK(BM_DestroyDuringPreparation)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace vorlex

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_ProcessOneSecond")
