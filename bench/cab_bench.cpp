// The cabinet: the zero-latency convolver over one second of 48 kHz audio in 64-sample
// blocks for IRs of 0.25, 1, 2 and 4 s (12000 to 192000 taps), with the inner loops this
// processor selects and the partition levels chosen for the length (BM_Convolver), the
// same with uniform 256-tap partitions throughout (BM_ConvolverUniform), with the AVX2/FMA
// and the portable inner loops, the evaluation of an IR pool of eight rows of one-second
// IRs, and the peak memory of evaluating a pool of 64 rows that each resample to four
// million samples (its figures in MB, see there). Besides the ratio to the reference (a plain
// 256-tap direct FIR over the same second), each convolver run reports
//   realtime  = CPU time / audio time (the share of one core),
//   worstBlock = the slowest 64-sample block / the block period (1.333 ms),
//   p999Block = the 99.9th percentile block / the block period (the worst block also
//               catches the scheduler's interruptions on a busy machine),
//   worstBlockCpu, p999BlockCpu (BM_ConvolverBlockCpu) = the same from the thread's
//               processor time, without the time other processes had the core,
//   bytes = the convolver's memory for the IR.
// BM_ConvolverMemory prepares 4 s IRs at 48 and 192 kHz and reports their bytes, chosen
// levels against uniform partitions.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/cab_sim_ir_row.h"
#include "dsp/ir_pool.h"
#include "dsp/partitioned_convolver.h"
#include "process_memory.h"
#include "ratio_reporter.h"

namespace vorlex {

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 64;

std::vector<double> Noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = dist(rng);
  return v;
}

// A decaying noise burst, like a measured cabinet.
std::vector<double> CabinetLikeIR(std::size_t taps, unsigned seed) {
  auto ir = Noise(taps, seed);
  for (std::size_t i = 0; i < taps; ++i) ir[i] *= std::exp(-6.0 * i / static_cast<double>(taps));
  return ir;
}

// The thread's own processor time, which leaves out the time the scheduler gave to other
// processes: on a busy machine the wall-clock worst block mostly measures those.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_DirectFIR256Reference(benchmark::State& state) {
  const auto input = Noise(kRate, 1);
  const auto taps = CabinetLikeIR(256, 2);
  std::vector<double> history(256, 0.0);
  std::size_t pos = 0;
  for (auto _ : state) {
    double sum = 0;
    for (double x : input) {
      history[pos] = x;
      double y = 0;
      for (std::size_t k = 0; k < 256; ++k) y += taps[k] * history[(pos + 256 - k) & 255];
      pos = (pos + 1) & 255;
      sum += y;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_DirectFIR256Reference)->Unit(benchmark::kMillisecond);

void RunConvolver(benchmark::State& state, const ConvolverKernels& kernels, bool uniform = false,
                  bool cpuBlocks = false) {
  const auto taps = static_cast<std::size_t>(state.range(0));
  const auto input = Noise(kRate, 3);
  PartitionedConvolver convolver;
  convolver.UseKernels(kernels);
  const auto ir = CabinetLikeIR(taps, 4);
  std::vector<std::size_t> levels = PartitionedConvolver::ChooseLevelSizes(taps);
  if (uniform) levels.clear();
  if (state.range(1) > 0) levels = {static_cast<std::size_t>(state.range(1))};
  if (!convolver.Prepare(ir, levels)) {
    state.SkipWithError("Prepare failed");
    return;
  }
  std::vector<double> out(kBlock);
  std::vector<double> blockSeconds, blockCpuSeconds;
  blockSeconds.reserve(1 << 20);
  blockCpuSeconds.reserve(1 << 20);
  double total = 0.0;
  for (auto _ : state) {
    for (int start = 0; start < kRate; start += kBlock) {
      const double cpuBegin = cpuBlocks ? ThreadCpuSeconds() : 0.0;
      const auto begin = std::chrono::steady_clock::now();
      convolver.Process(input.data() + start, out.data(), kBlock);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      const double cpuSeconds = cpuBlocks ? ThreadCpuSeconds() - cpuBegin : 0.0;
      if (blockSeconds.size() < blockSeconds.capacity()) {
        blockSeconds.push_back(seconds);
        blockCpuSeconds.push_back(cpuSeconds);
      }
      total += seconds;
      benchmark::DoNotOptimize(out.data());
    }
  }
  const double audioSeconds = static_cast<double>(state.iterations());
  const double period = static_cast<double>(kBlock) / kRate;
  std::sort(blockSeconds.begin(), blockSeconds.end());
  std::sort(blockCpuSeconds.begin(), blockCpuSeconds.end());
  state.counters["realtime"] = total / audioSeconds;
  state.counters["worstBlock"] = blockSeconds.back() / period;
  state.counters["p999Block"] = blockSeconds[blockSeconds.size() * 999 / 1000] / period;
  if (cpuBlocks) {
    state.counters["worstBlockCpu"] = blockCpuSeconds.back() / period;
    state.counters["p999BlockCpu"] = blockCpuSeconds[blockCpuSeconds.size() * 999 / 1000] / period;
  }
  state.counters["bytes"] = static_cast<double>(convolver.MemoryBytes());
  std::string label;
  for (std::size_t size : convolver.LevelSizes()) label += std::to_string(size) + " ";
  state.SetLabel("256x" + std::to_string(convolver.ShortPartitionCount()) + " " + label);
}

void BM_Convolver(benchmark::State& state) {
  RunConvolver(state, SelectedConvolverKernels());
}
BENCHMARK(BM_Convolver)
    ->Args({256, 0})
    ->Args({8192, 0})
    ->Args({12000, 0})
    ->Args({48000, 0})
    ->Args({96000, 0})
    ->Args({192000, 0})
    ->Unit(benchmark::kMillisecond);

// The block figures from the thread's processor time; reading that clock is a system call,
// so these runs' CPU times include it and are not for the ratios.
void BM_ConvolverBlockCpu(benchmark::State& state) {
  RunConvolver(state, SelectedConvolverKernels(), false, true);
}
BENCHMARK(BM_ConvolverBlockCpu)
    ->Args({12000, 0})
    ->Args({48000, 0})
    ->Args({96000, 0})
    ->Args({192000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_ConvolverUniform(benchmark::State& state) {
  RunConvolver(state, SelectedConvolverKernels(), true);
}
BENCHMARK(BM_ConvolverUniform)
    ->Args({12000, 0})
    ->Args({48000, 0})
    ->Args({96000, 0})
    ->Args({192000, 0})
    ->Unit(benchmark::kMillisecond);

// One level of the given partition size, for the cost figures behind the level choice.
void BM_ConvolverOneLevel(benchmark::State& state) {
  RunConvolver(state, SelectedConvolverKernels());
}
BENCHMARK(BM_ConvolverOneLevel)
    ->ArgsProduct({{48000, 192000}, {1024, 2048, 4096, 8192}})
    ->Unit(benchmark::kMillisecond);

// The bytes a 4 s IR takes at 48 and 192 kHz, with the chosen levels (second argument 0)
// and with uniform partitions (1).
void BM_ConvolverMemory(benchmark::State& state) {
  const auto taps = static_cast<std::size_t>(state.range(0));
  const auto ir = CabinetLikeIR(taps, 5);
  PartitionedConvolver convolver;
  const std::vector<std::size_t> levels =
      state.range(1) ? std::vector<std::size_t>{} : PartitionedConvolver::ChooseLevelSizes(taps);
  for (auto _ : state) {
    if (!convolver.Prepare(ir, levels)) {
      state.SkipWithError("Prepare failed");
      return;
    }
  }
  state.counters["bytes"] = static_cast<double>(convolver.MemoryBytes());
}
BENCHMARK(BM_ConvolverMemory)
    ->ArgsProduct({{192000, 768000}, {0, 1}})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

void BM_ConvolverAvx2Fma(benchmark::State& state) {
  const ConvolverKernels* kernels = AvxFmaConvolverKernels();
  if (!kernels) {
    state.SkipWithError("no AVX2/FMA on this processor");
    return;
  }
  RunConvolver(state, *kernels);
}
BENCHMARK(BM_ConvolverAvx2Fma)
    ->Args({8192, 0})
    ->Args({48000, 0})
    ->Args({192000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_ConvolverPortable(benchmark::State& state) {
  RunConvolver(state, PortableConvolverKernels());
}
BENCHMARK(BM_ConvolverPortable)
    ->Args({8192, 0})
    ->Args({48000, 0})
    ->Args({192000, 0})
    ->Unit(benchmark::kMillisecond);

// Eight rows of one-second IRs at 48 kHz: six summed IR rows (two of them with filters,
// truncation and a fade, one minimum-phase), one row convolved with another, one MIX.
std::vector<VorlexCabSimIRRow> EightRowPool() {
  std::vector<VorlexCabSimIRRow> rows(8);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    rows[r].sampleRate = kRate;
    rows[r].samples = CabinetLikeIR(kRate, static_cast<unsigned>(10 + r));
    rows[r].name = "IR " + std::to_string(r + 1);
  }
  rows[1].hpfEnabled = rows[1].lpfEnabled = true;
  rows[2].truncationEnabled = rows[2].truncationFadeOut = true;
  rows[2].truncationSeconds = 0.5;
  rows[3].mptEnabled = true;
  rows[4].inputIndex = 0;
  rows[0].outEnabled = false;
  rows[7].nodeType = CabSimNodeType::MIX;
  rows[7].mixInputA = 5;
  rows[7].mixInputB = 6;
  rows[7].samples.clear();
  rows[5].outEnabled = rows[6].outEnabled = false;
  return rows;
}

void BM_EvaluateIRPool(benchmark::State& state) {
  const auto rows = EightRowPool();
  const double target = static_cast<double>(state.range(0));
  std::vector<double> combined;
  std::string error;
  for (auto _ : state) {
    if (!EvaluateIRPool(rows, target, combined, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(combined.data());
  }
}
BENCHMARK(BM_EvaluateIRPool)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

// The largest pool a design file brings: 64 independent rows of 83,333 samples at 16 kHz
// (a 57 MB design), each resampled to 3,999,984 samples at 768 kHz. Evaluated in a child
// process, whose peak resident memory is then that of the design and the evaluation
// alone. Reports peakMB (the child's peak, target under 300), designMB (resident before
// the evaluation) and evaluationMB (the difference), all in MiB.
void BM_EvaluateIRPoolPeakMemory64Rows(benchmark::State& state) {
  for (auto _ : state) {
    std::array<double, 2> figures{};
    const bool ok = bench_memory::RunInChild<2>(
        [](std::array<double, 2>& out) {
          std::vector<VorlexCabSimIRRow> rows(kMaxCabSimIRRows);
          for (std::size_t r = 0; r < rows.size(); ++r) {
            rows[r].sampleRate = 16000.0;
            rows[r].skipNormalization = true;  // lets a row hold more than four seconds
            rows[r].samples = CabinetLikeIR(83333, static_cast<unsigned>(r + 1));
          }
          out[0] = bench_memory::ResidentMiB();
          std::vector<double> combined;
          std::string error;
          const bool evaluated = EvaluateIRPool(rows, 768000.0, combined, error);
          out[1] = bench_memory::PeakResidentMiB();
          return evaluated && combined.size() == 3999984;
        },
        figures);
    if (!ok) {
      state.SkipWithError("the 64-row pool did not evaluate");
      return;
    }
    state.counters["designMB"] = figures[0];
    state.counters["peakMB"] = figures[1];
    state.counters["evaluationMB"] = figures[1] - figures[0];
  }
}
BENCHMARK(BM_EvaluateIRPoolPeakMemory64Rows)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

}  // namespace vorlex

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_DirectFIR256Reference")
