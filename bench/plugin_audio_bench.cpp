// One second of 48 kHz audio in 64-sample blocks through the default design, without a
// cabinet (the reference) and with a 1 s cabinet IR. The "realtime" counter is the
// processing time per second of audio (the real-time ratio; below 1 keeps up).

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

}  // namespace

}  // namespace vorlex

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_ProcessBlockOneSecond/NoCabinet")
