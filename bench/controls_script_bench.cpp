// The user-controls script on the audio thread: one MIDI-driven application of a script
// with three controls and eight mappings, against one 64-sample block of a plain biquad
// (what a single filter of the amplifier costs per block). Parsing the same script, which
// runs on the editor's thread at every edit, is measured beside it.

#include <cmath>
#include <string>
#include <vector>

#include "design/apply_controls_script.h"
#include "design/controls_script.h"
#include "dsp/amp_dna.h"
#include "ratio_reporter.h"

namespace vorlex {

namespace {

constexpr const char* kScript =
    "slider: \"Drive\"\n"
    "[cc74]\n"
    "gain = x\n"
    "dna3 = 20 + x * 0.6 - (x / 100) ^ 2 * 10\n"
    "inputgain = x / 10 - 5\n"
    "preamp2 = x - 50\n"
    "outputgain = -(100 - x) / 5\n"
    "switch, 4: \"Voice\", \"Warm\", \"Bright\", \"Hot\", \"Crushed\"\n"
    "tonestack = 1, 1, 0, 0\n"
    "dna60 = 10 + 5, 20 * 2, (30 + 1), 40 ^ 1.1\n"
    "slider: \"Level\"\n"
    "master = 50 + 1 / (x - 50.5)\n";

void BM_PlainBiquadBlockReference(benchmark::State& state) {
  double b0 = 0.2, b1 = 0.4, b2 = 0.2, a1 = -0.6, a2 = 0.2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  std::vector<double> block(64);
  for (int i = 0; i < 64; ++i) block[i] = std::sin(0.1 * i);
  for (auto _ : state) {
    for (double& s : block) {
      const double y = b0 * s + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = s;
      y2 = y1;
      y1 = y;
      s = y;
    }
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainBiquadBlockReference);

void BM_ApplyControlsScript(benchmark::State& state) {
  ControlsScript script;
  ParseControlsScript(kScript, script);
  std::vector<double> values = {73, 2, 40};
  AmpSettings design;
  design.dna = DefaultAmpDNA;
  AmpSettings out;
  int step = 0;
  for (auto _ : state) {
    values[0] = step++ % 101;
    benchmark::DoNotOptimize(ApplyControlsScript(script, values, design, out));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ApplyControlsScript);

void BM_ParseControlsScript(benchmark::State& state) {
  ControlsScript script;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseControlsScript(kScript, script));
  }
}
BENCHMARK(BM_ParseControlsScript);

}  // namespace

}  // namespace vorlex

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_PlainBiquadBlockReference")
