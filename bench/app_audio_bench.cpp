// One 64-frame period at 48 kHz, mono in and stereo out, after the plug-in's start-up
// settle: the standalone program's audio callback (MIDI hand-off, the buffer pointers, the
// plug-in) against the plug-in's ProcessBlock called directly (the reference).

#include <cmath>
#include <vector>

#include "kit/app/audio_processor.h"
#include "kit/core/plugin_module.h"
#include "ratio_reporter.h"

namespace vorlex {

namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 64;
constexpr int kWarmUpPeriods = 2 * kRate / kPeriod;  // past the start-up settle

std::vector<double> Tone() {
  std::vector<double> in(kPeriod);
  for (int i = 0; i < kPeriod; ++i) in[static_cast<std::size_t>(i)] = 0.3 * std::sin(0.05 * i);
  return in;
}

void BM_PluginProcessBlock(benchmark::State& state) {
  auto plugin = kit::MakePlugin(kit::InstanceInfo{});
  plugin->SetSampleRate(kRate);
  plugin->SetBlockSize(kPeriod);
  plugin->SetChannelsConnected(1, 2);
  plugin->OnReset();
  std::vector<double> in = Tone(), left(kPeriod), right(kPeriod);
  double* inputs[] = {in.data()};
  double* outputs[] = {left.data(), right.data()};
  for (int i = 0; i < kWarmUpPeriods; ++i) plugin->ProcessBlock(inputs, outputs, kPeriod);
  for (auto _ : state) {
    plugin->ProcessBlock(inputs, outputs, kPeriod);
    benchmark::DoNotOptimize(left.data());
  }
}
BENCHMARK(BM_PluginProcessBlock)->Unit(benchmark::kMicrosecond);

void BM_AudioCallback(benchmark::State& state) {
  auto plugin = kit::MakePlugin(kit::InstanceInfo{});
  kit::AudioProcessor processor(*plugin);
  processor.Prepare(kRate, kPeriod, 1, 2);
  std::vector<double> in = Tone(), out(2 * kPeriod);  // non-interleaved, as RtAudio gives
  for (int i = 0; i < kWarmUpPeriods; ++i)
    kit::AudioProcessor::Callback(out.data(), in.data(), kPeriod, 0.0, 0, &processor);
  for (auto _ : state) {
    kit::AudioProcessor::Callback(out.data(), in.data(), kPeriod, 0.0, 0, &processor);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AudioCallback)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace vorlex

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_PluginProcessBlock")
