// The dirty check of a design with an 8-row pool of 4 s rows at 48 kHz (12 MB of samples)
// against its saved baseline, at each step of a knob drag. The reference is the comparison
// of the two designs' documents (a copy of the design, every sample written in base64),
// which the check replaces. "AmplifierEdit*" is the knob drag's step (target: under 0.1 ms),
// "Full*" a check after an edit that may have touched the cabinet, which reads every
// sample of both designs once when they are held apart (the saved design here has its own
// buffers of the same samples, the worst case; a design and the baseline it was loaded
// with share them, and then no sample is read); "*Clean" compares everything, "*Dirty"
// stops at the knob, "*Flip" sets and clears the flag at every step, so the workspace
// takes the baseline each time (sharing its samples, it copies none).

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
// the first field that differs), that writes the saved value again (the flag stays clear:
// every field and count is compared, the slowest comparison), or that goes back and forth
// (the flag flips at every step and the workspace takes the baseline).
enum class Drag { kAway, kBack, kFlip };
double KnobValue(int step, Drag drag, double saved) {
  if (drag == Drag::kBack || (drag == Drag::kFlip && step % 2)) return saved;
  return saved + 1.0 + static_cast<double>(step % 40);
}

void BM_DocumentComparison(benchmark::State& state) {
  AmpDesign design = plugin_bench::FourSecondPoolDesign(8);
  const nlohmann::json saved = AmpDesignToJson(design);
  int step = 0;
  for (auto _ : state) {
    design.knobs[kKnob] = KnobValue(step++, Drag::kAway, 0.0);
    AmpDesign copy = design;
    benchmark::DoNotOptimize(AmpDesignToJson(copy) != saved);
  }
}
BENCHMARK(BM_DocumentComparison)->Unit(benchmark::kMicrosecond);

void BM_DirtyCheck(benchmark::State& state, Vorlex::DirtyCheck check, Drag drag) {
  Vorlex plugin{kit::InstanceInfo{}};
  const AmpDesign design = plugin_bench::FourSecondPoolDesign(8);
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.design = design;
  }
  plugin.SetSavedDesign(plugin_bench::FourSecondPoolDesign(8));
  plugin.SyncWorkspaceState();
  plugin.UpdateDirtyFlag();
  int step = 0;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(plugin.stateMutex);
      plugin.state.design.knobs[kKnob] = KnobValue(step++, drag, design.knobs[kKnob]);
    }
    plugin.UpdateDirtyFlag(check);
  }
  const bool dirty = drag == Drag::kAway || (drag == Drag::kFlip && (step - 1) % 2 == 0);
  if (plugin.dirty != dirty) state.SkipWithError("the flag does not say what the edits did");
}
BENCHMARK_CAPTURE(BM_DirtyCheck, AmplifierEditDirty, Vorlex::DirtyCheck::kAmplifierEdit,
                  Drag::kAway)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DirtyCheck, AmplifierEditClean, Vorlex::DirtyCheck::kAmplifierEdit,
                  Drag::kBack)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DirtyCheck, AmplifierEditFlip, Vorlex::DirtyCheck::kAmplifierEdit, Drag::kFlip)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DirtyCheck, FullDirty, Vorlex::DirtyCheck::kFull, Drag::kAway)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DirtyCheck, FullClean, Vorlex::DirtyCheck::kFull, Drag::kBack)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace vorlex

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_DocumentComparison")
