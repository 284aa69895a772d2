#pragma once
// Runs the registered benchmarks and, after Google Benchmark's own table, prints each
// result as a ratio against a reference benchmark measured in the same run, so figures do
// not depend on the machine's speed. Use VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_Reference").

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vorlex {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::string reference) : reference_(std::move(reference)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      if (!times_.count(name)) order_.push_back(name);
      times_[name] = run.GetAdjustedCPUTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    // The reference is the first benchmark whose name starts with the given name.
    double reference = 0.0;
    for (const auto& name : order_) {
      if (name.rfind(reference_, 0) == 0) {
        reference = times_[name];
        break;
      }
    }
    if (reference <= 0.0) return;
    std::printf("\nCPU time as a ratio to %s:\n", reference_.c_str());
    for (const auto& name : order_) {
      std::printf("  %-60s %8.3f\n", name.c_str(), times_[name] / reference);
    }
  }

 private:
  std::string reference_;
  std::map<std::string, double> times_;
  std::vector<std::string> order_;
};

#define VORLEX_BENCH_MAIN_WITH_REFERENCE(reference)           \
  int main(int argc, char** argv) {                           \
    benchmark::Initialize(&argc, argv);                       \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) { \
      return 1;                                               \
    }                                                         \
    vorlex::RatioReporter reporter(reference);                \
    benchmark::RunSpecifiedBenchmarks(&reporter);             \
    benchmark::Shutdown();                                    \
    return 0;                                                 \
  }

}  // namespace vorlex
