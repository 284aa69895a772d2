// One second of 48 kHz audio in 64-sample blocks through the default design, without a
// cabinet (the reference) and with a 1 s and a 4 s cabinet IR. The "realtime" counter is
// the processing time per second of audio (the real-time ratio; below 1 keeps up).
// BM_InstanceResidentMemory builds and runs eight instances, as a session with eight
// tracks would (each the core with its worker, the engines and the prepared cabinet, and
// its own design, as a restore gives it), and reports per instance how much the process's
// resident memory grew ("residentMiB") and how much of it the allocator holds in use
// ("heapMiB"), without a cabinet and with a 4 s one at 48 kHz. BM_PrepareCabinetPeakMemory
// prepares one cabinet engine from a 4 s single IR and from an 8-row pool of 4 s rows and
// reports the preparation's peak over the design ("peakMiB") and what the prepared engine
// keeps ("keptMiB"). Each runs in a child process, so memory freed by other runs is not
// reused.

#include <array>
#include <memory>
#include <vector>

#include "dsp/cab_sim_engine.h"
#include "plugin/cab_sim_preparation.h"
#include "plugin_bench_support.h"
#include "process_memory.h"
#include "ratio_reporter.h"

namespace vorlex {

namespace {

using namespace plugin_bench;

void BM_ProcessBlockOneSecond(benchmark::State& state, double cabinetSeconds) {
  RunningCore running(DesignWithCabinet(cabinetSeconds));
  for (int i = 0; i < kBlock; ++i) running.input[i] = 0.3 * std::sin(0.05 * i);
  const int blocks = static_cast<int>(kRate) / kBlock;
  for (auto _ : state) {
    for (int b = 0; b < blocks; ++b) running.Block();
    benchmark::DoNotOptimize(running.left.data());
  }
  // Seconds of processing per second of audio (the iteration is one second of audio).
  state.counters["realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_ProcessBlockOneSecond, NoCabinet, 0.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProcessBlockOneSecond, Cabinet1s, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProcessBlockOneSecond, Cabinet4s, 4.0)->Unit(benchmark::kMillisecond);

constexpr int kSessionInstances = 8;

void BM_InstanceResidentMemory(benchmark::State& state, double cabinetSeconds) {
  for (auto _ : state) {
    std::array<double, 2> figures{};
    const bool ok = bench_memory::RunInChild<2>(
        [cabinetSeconds](std::array<double, 2>& out) {
          const double resident = bench_memory::ResidentMiB();
          const double heap = bench_memory::HeapInUseMiB();
          std::vector<std::unique_ptr<RunningCore>> session;
          for (int i = 0; i < kSessionInstances; ++i) {
            session.push_back(
                std::make_unique<RunningCore>(DesignWithCabinet(cabinetSeconds), true));
            // What the idle timer does: the jobs the audio thread handed back are freed.
            session.back()->core->FreeRetiredJobs();
          }
          out[0] = (bench_memory::ResidentMiB() - resident) / kSessionInstances;
          out[1] = (bench_memory::HeapInUseMiB() - heap) / kSessionInstances;
          return true;
        },
        figures);
    if (!ok) {
      state.SkipWithError("the session did not run");
      return;
    }
    state.counters["residentMiB"] = figures[0];
    state.counters["heapMiB"] = figures[1];
  }
}
BENCHMARK_CAPTURE(BM_InstanceResidentMemory, NoCabinet, 0.0)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InstanceResidentMemory, Cabinet4s, 4.0)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_PrepareCabinetPeakMemory(benchmark::State& state, int poolRows) {
  for (auto _ : state) {
    std::array<double, 3> figures{};
    const bool ok = bench_memory::RunInChild<3>(
        [poolRows](std::array<double, 3>& out) {
          AmpDesign design = poolRows > 0 ? FourSecondPoolDesign(poolRows) : DesignWithCabinet(4.0);
          if (poolRows == 0) design.cabSimPool.clear();  // the single IR's own path
          out[0] = bench_memory::ResidentMiB();
          bench_memory::ResetPeakResident();
          CabSimEngine engine;
          const std::string error = PrepareCabSimEngine(engine, design, kRate);
          out[1] = bench_memory::PeakResidentMiB() - out[0];
          engine.ReleasePreparedIR();  // as the plug-in does before installing it
          out[2] = bench_memory::ResidentMiB() - out[0];
          return error.empty() && engine.HoldsIR();
        },
        figures);
    if (!ok) {
      state.SkipWithError("the cabinet did not prepare");
      return;
    }
    state.counters["designMiB"] = figures[0];
    state.counters["peakMiB"] = figures[1];
    state.counters["keptMiB"] = figures[2];
  }
}
BENCHMARK_CAPTURE(BM_PrepareCabinetPeakMemory, SingleIR4s, 0)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrepareCabinetPeakMemory, Pool8x4s, 8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace vorlex

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_ProcessBlockOneSecond/NoCabinet")
