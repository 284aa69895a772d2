// One step of a knob drag as the editor runs it: OnAmpKnobChanged from the call to its
// return (the design write, the rebuild request, the host parameter toggle and the dirty
// check), with an 8-row pool of 4 s rows at 48 kHz loaded (target: under 0.5 ms). The
// reference is the same step with no cabinet at all; "TrimStep" and "SectionStep" are the
// other amplifier edits a drag or a click makes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <mutex>
#include <string>

#include "plugin/editor_attachment.h"
#include "plugin/vorlex.h"
#include "plugin_bench_support.h"
#include "ratio_reporter.h"
#include "ui/editor_callbacks.h"

namespace vorlex {

namespace {

enum class Edit { kKnob, kTrim, kSection };

void BM_EditStep(benchmark::State& state, int rows, Edit edit) {
  Vorlex plugin{kit::InstanceInfo{}};
  const AmpDesign design = plugin_bench::FourSecondPoolDesign(rows);
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.design = design;
  }
  // The baseline differs by its name, so the flag stays set over the drag: a step that
  // turns it over also copies the baseline into the workspace, which a drag does once.
  AmpDesign saved = design;
  saved.name = "Saved";
  plugin.SetSavedDesign(saved);
  plugin.RequestRebuild(-1, -1);  // the cabinet as a load would have requested it
  plugin.UpdateDirtyFlag();
  const EditorCallbacks callbacks = MakeEditorCallbacks(plugin);
  int step = 0;
  for (auto _ : state) {
    const int v = step++ % 40;
    switch (edit) {
      case Edit::kKnob:
        callbacks.OnAmpKnobChanged(0, v);
        break;
      case Edit::kTrim:
        callbacks.OnTrimGainChanged(true, v - 20.0);
        break;
      case Edit::kSection:
        callbacks.OnSectionEnabledChanged(1, v % 2 == 0);
        break;
    }
  }
  if (!plugin.dirty) state.SkipWithError("the dirty check did not run");
}
BENCHMARK_CAPTURE(BM_EditStep, KnobStepNoCabinet, 0, Edit::kKnob)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EditStep, KnobStepPool8x4s, 8, Edit::kKnob)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EditStep, TrimStepPool8x4s, 8, Edit::kTrim)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EditStep, SectionStepPool8x4s, 8, Edit::kSection)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace vorlex

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_EditStep/KnobStepNoCabinet")
