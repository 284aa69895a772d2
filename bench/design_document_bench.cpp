// A design holding one 4 s IR at 192 kHz (768000 samples): the document writer, the file
// save and the file read, each against a plain in-memory copy of the same design.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "design/design_document.h"
#include "ratio_reporter.h"

namespace vorlex {

namespace {

AmpDesign LongIRDesign() {
  AmpDesign d;
  MakeDefaultAmpDesign(d);
  d.createdAt = "2025-01-01T00:00:00Z";
  d.hasCabSimIR = true;
  d.cabSimEnabled = true;
  d.irName = "Long room.wav";
  d.sampleRate = 192000.0;
  d.bitDepth = 32;
  d.floatingPoint = true;
  d.originalFrames = 768000;
  d.originalChannels = 1;
  std::vector<double> ir(768000);
  for (std::size_t i = 0; i < ir.size(); ++i) {
    ir[i] = std::exp(-static_cast<double>(i) / 40000.0) * std::sin(0.37 * static_cast<double>(i));
  }
  d.irSamples = std::move(ir);
  return d;
}

// Built on the first call and then shared by reference, so the benchmarks must not modify it; each
// one works on the same samples.
const AmpDesign& Design() {
  static const AmpDesign design = LongIRDesign();
  return design;
}

// A folder of the run's own, removed at exit.
struct BenchFolder {
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlex-bench-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, hence the writable copy. On failure folder
    // stays empty, which both the destructor and TemporaryFile test for.
    if (::mkdtemp(pattern.data()) != nullptr) folder = pattern;
  }
  ~BenchFolder() {
    // The error_code overload reports a failed removal through ec instead of throwing out of a
    // destructor.
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
};

// Returns the same path on each call, so the write and read benchmarks share one file. Without a
// temporary folder it falls back to a name relative to the working directory.
std::string TemporaryFile() {
  static const BenchFolder bench;
  return bench.folder.empty() ? std::string("design-bench.vrx") : bench.folder + "/design.vrx";
}

// The reference: the design and its samples copied in memory (copies of a design share the
// samples, so they are copied out on their own).
void BM_CopyDesign(benchmark::State& state) {
  for (auto _ : state) {
    AmpDesign copy = Design();
    std::vector<double> samples = copy.irSamples;
    benchmark::DoNotOptimize(samples.data());
  }
}
BENCHMARK(BM_CopyDesign)->Unit(benchmark::kMillisecond);

void BM_EncodeSamples(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = EncodeFloat64Base64(Design().irSamples);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_EncodeSamples)->Unit(benchmark::kMillisecond);

void BM_DecodeSamples(benchmark::State& state) {
  const std::string text = EncodeFloat64Base64(Design().irSamples);
  std::vector<double> samples;
  for (auto _ : state) {
    // SkipWithError does not leave the function: the rest of this iteration still runs, and the
    // loop ends at its next test.
    if (!DecodeFloat64Base64(text, samples)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(samples.data());
  }
}
BENCHMARK(BM_DecodeSamples)->Unit(benchmark::kMillisecond);

void BM_DesignToJsonText(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = AmpDesignToJson(Design()).dump(2);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_DesignToJsonText)->Unit(benchmark::kMillisecond);

void BM_WriteDesignFile(benchmark::State& state) {
  std::string error;
  for (auto _ : state) {
    if (!WriteDesignFile(TemporaryFile(), Design(), error)) state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_WriteDesignFile)->Unit(benchmark::kMillisecond);

void BM_ReadDesignFile(benchmark::State& state) {
  std::string error;
  // Writes its own file before the timing starts, so this benchmark also works when a filter runs
  // it alone. If that fails, the loop body is not entered.
  if (!WriteDesignFile(TemporaryFile(), Design(), error)) state.SkipWithError(error.c_str());
  for (auto _ : state) {
    // A fresh design for each read keeps earlier contents out of the result; its construction and
    // destruction count in the time.
    AmpDesign design;
    if (!ReadDesignFile(TemporaryFile(), design, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(design.irSamples.data());
  }
}
BENCHMARK(BM_ReadDesignFile)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace vorlex

// Must match the registered name of the reference benchmark exactly.
VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_CopyDesign")
