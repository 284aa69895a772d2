// One second of 48 kHz audio in 64-sample blocks through the default design, without a
// cabinet (the reference) and with a 1 s and a 4 s cabinet IR. The "realtime" counter is
// the processing time per second of audio (the real-time ratio; below 1 keeps up).
// BM_InstanceResidentMemory builds and runs one instance (the core with its worker, the
// engines and the prepared cabinet) and reports how much the process's resident memory
// grew ("residentBytes"), without a cabinet and with a 4 s one; run it on its own
// (--benchmark_filter=Resident), since memory freed by earlier runs would be reused.

#include <unistd.h>

#include <cstdio>

#include "plugin_bench_support.h"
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

double ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

void BM_InstanceResidentMemory(benchmark::State& state, double cabinetSeconds) {
  const AmpDesign design = DesignWithCabinet(cabinetSeconds);
  double grown = 0.0;
  for (auto _ : state) {
    const double before = ResidentBytes();
    RunningCore running(design);
    grown = ResidentBytes() - before;
    benchmark::DoNotOptimize(running.left.data());
  }
  state.counters["residentBytes"] = grown;
}
BENCHMARK_CAPTURE(BM_InstanceResidentMemory, NoCabinet, 0.0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InstanceResidentMemory, Cabinet4s, 4.0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace vorlex

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_ProcessBlockOneSecond/NoCabinet")
