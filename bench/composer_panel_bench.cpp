// The IR composer's cost. Figures to read (Google Benchmark's table, real time):
//   BM_ComposerFrame/ROWS   one full redraw of the editor with the composer shown at
//                           1392 x 783 over a pool of ROWS rows of 4 s IRs (8: two chains of
//                           IR, IR, IR, MIX; 64: sixteen of them); target at least 60 frames
//                           a second ("fps"), and the 64-row frame within 1.5 times the
//                           8-row frame: the frame copies no samples and shows the rows that
//                           fit, so long IRs and long pools cost about the same
// The reference is a full redraw of the composer with an empty pool.

#include <benchmark/benchmark.h>

#include <string>

#include "composer_pools.h"
#include "editor/vorlex_gui_control.h"
#include "kit/core/plugin_module.h"
#include "kit/graphics/graphics.h"
#include "plugin/vorlex.h"
#include "ratio_reporter.h"

namespace vorlex {
namespace {

void ComposerFrame(benchmark::State& state, int rows) {
  Vorlex plugin{kit::InstanceInfo{}};
  plugin.editorResourceFolder = VORLEX_SOURCE_RESOURCES;
  {
    std::vector<VorlexCabSimIRRow> pool = bench::ExamplePool("rows64", 4 * 48000);
    pool.resize(static_cast<std::size_t>(rows));
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.design.cabSimPool = std::move(pool);
    plugin.state.workspace.cabSimView = true;
  }
  auto graphics = kit::MakeEditor(plugin, 1392, 783);
  plugin.EditorOpened(graphics.get());
  if (!plugin.editor || !plugin.editor->model.cabSimView) state.SkipWithError("no composer");
  for (auto _ : state) {
    graphics->SetAllDirty();
    benchmark::DoNotOptimize(graphics->Draw());
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  plugin.EditorClosing();
}

void BM_ComposerEmpty(benchmark::State& state) {
  ComposerFrame(state, 0);
}
BENCHMARK(BM_ComposerEmpty)->Unit(benchmark::kNanosecond);

void BM_ComposerFrame(benchmark::State& state) {
  ComposerFrame(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ComposerFrame)->Arg(8)->Arg(64)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorlex

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_ComposerEmpty")
