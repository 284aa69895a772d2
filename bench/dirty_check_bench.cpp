// The dirty check of a design with an 8-row pool of 4 s rows at 48 kHz (12 MB of samples)
// against its saved baseline, at each step of a knob drag. The reference is the comparison
// of the two designs' documents (a copy of the design, every sample written in base64),
// which the check replaces. "AmplifierEdit*" is the knob drag's step (target: under 0.1 ms),
// "Full*" a check after an edit that may have touched the cabinet, which reads every
// sample of both designs once; "*Clean" compares everything, "*Dirty" stops at the knob.

#include <benchmark/benchmark.h>

#include <cmath>
#include <mutex>

#include "design/design_document.h"
#include "plugin/vorlex.h"
#include "plugin_bench_support.h"
#include "ratio_reporter.h"

namespace vorlex {

namespace {

constexpr int kKnob = 0;

// Knob values of a drag that never returns to the saved one (the flag stays set, found at
// the first field that differs), or that writes the saved value again (the flag stays
// clear: every field and count is compared, the slowest case). Either way the workspace,
// which copies the baseline, is not synchronised at every step.
double KnobValue(int step, bool clean, double saved) {
  return clean ? saved : static_cast<double>(step % 40);
}

void BM_DocumentComparison(benchmark::State& state) {
  AmpDesign design = plugin_bench::FourSecondPoolDesign(8);
  const nlohmann::json saved = AmpDesignToJson(design);
  int step = 0;
  for (auto _ : state) {
    design.knobs[kKnob] = KnobValue(step++, false, 0.0);
    AmpDesign copy = design;
    benchmark::DoNotOptimize(AmpDesignToJson(copy) != saved);
  }
}
BENCHMARK(BM_DocumentComparison)->Unit(benchmark::kMicrosecond);

void BM_DirtyCheck(benchmark::State& state, Vorlex::DirtyCheck check, bool clean) {
  Vorlex plugin{kit::InstanceInfo{}};
  const AmpDesign design = plugin_bench::FourSecondPoolDesign(8);
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.design = design;
  }
  plugin.SetSavedDesign(design);
  plugin.UpdateDirtyFlag();
  int step = 0;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(plugin.stateMutex);
      plugin.state.design.knobs[kKnob] = KnobValue(step++, clean, design.knobs[kKnob]);
    }
    plugin.UpdateDirtyFlag(check);
  }
  if (plugin.dirty == clean) state.SkipWithError("the flag does not say what the edits did");
}
BENCHMARK_CAPTURE(BM_DirtyCheck, AmplifierEditDirty, Vorlex::DirtyCheck::kAmplifierEdit, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DirtyCheck, AmplifierEditClean, Vorlex::DirtyCheck::kAmplifierEdit, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DirtyCheck, FullDirty, Vorlex::DirtyCheck::kFull, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DirtyCheck, FullClean, Vorlex::DirtyCheck::kFull, true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace vorlex

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_DocumentComparison")
