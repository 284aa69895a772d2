// From RequestRebuild of a knob edit to the job's installation on the audio thread, with no
// cabinet (the reference) and with a 4 s cabinet IR. The audio thread polls with empty
// blocks, which install a waiting job but do no signal processing, so the figure is the
// pipeline's own latency and not the cost of convolving a 4 s IR. An amplifier-only edit
// keeps the prepared cabinet, so the two should stay within 2x of each other.

#include "plugin_bench_support.h"
#include "ratio_reporter.h"

namespace vorlex {

namespace {

using namespace plugin_bench;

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

}  // namespace

}  // namespace vorlex

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_KnobEditToInstall/NoCabinet")
