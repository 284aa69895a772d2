#pragma once
// The console output of every benchmark program here, and the ratio summary most of them end
// with. CleanConsoleReporter is Google Benchmark's console table with two repairs: colour
// follows --benchmark_color (auto, the default, colours only a terminal), which a reporter
// handed to RunSpecifiedBenchmarks otherwise ignores; and the library's "Library was built as
// DEBUG" warning is left out, because Debian builds only the library that way: it times our
// code, which is built Release (see bench/README.md). RatioReporter then prints each result
// as a ratio against a reference benchmark measured in the same run, so figures do not
// depend on the machine's speed. Use VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_Reference").

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vorlex {

// The console options the library's own reporter would take from the command line. Call
// before benchmark::Initialize, which removes the flags it knows from argv.
inline benchmark::ConsoleReporter::OutputOptions ConsoleOptionsFromFlags(int argc, char** argv) {
  std::string colour = "auto";
  bool tabular = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strncmp(a, "--benchmark_color=", 18) == 0) colour = a + 18;
    if (std::strcmp(a, "--benchmark_color") == 0) colour = "true";
    if (std::strcmp(a, "--benchmark_counters_tabular") == 0) tabular = true;
    if (std::strncmp(a, "--benchmark_counters_tabular=", 29) == 0) {
      const std::string v = a + 29;
      tabular = v == "true" || v == "yes" || v == "1";
    }
  }
  bool useColour;
  if (colour == "true" || colour == "yes" || colour == "1") {
    useColour = true;
  } else if (colour == "false" || colour == "no" || colour == "0") {
    useColour = false;
  } else {
    const char* term = std::getenv("TERM");
    useColour = ::isatty(STDOUT_FILENO) && term != nullptr && std::strcmp(term, "dumb") != 0;
  }
  int options = benchmark::ConsoleReporter::OO_None;
  if (useColour) options |= benchmark::ConsoleReporter::OO_Color;
  if (tabular) options |= benchmark::ConsoleReporter::OO_Tabular;
  return static_cast<benchmark::ConsoleReporter::OutputOptions>(options);
}

class CleanConsoleReporter : public benchmark::ConsoleReporter {
 public:
  explicit CleanConsoleReporter(OutputOptions options) : ConsoleReporter(options) {}

  bool ReportContext(const Context& context) override {
    name_field_width_ = context.name_field_width;
    printed_header_ = false;
    prev_counters_.clear();
    std::ostringstream text;
    PrintBasicContext(&text, context);
    std::istringstream lines(text.str());
    std::ostream& out = GetErrorStream();
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Library was built as DEBUG") != std::string::npos) continue;
      out << line << '\n';
    }
#ifndef NDEBUG
    out << "***WARNING*** These benchmarks were built without NDEBUG: use the Release tree.\n";
#endif
    return true;
  }
};

class RatioReporter : public CleanConsoleReporter {
 public:
  RatioReporter(std::string reference, OutputOptions options)
      : CleanConsoleReporter(options), reference_(std::move(reference)) {}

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

#define VORLEX_BENCH_MAIN_WITH_REFERENCE(reference)                   \
  int main(int argc, char** argv) {                                   \
    const auto options = vorlex::ConsoleOptionsFromFlags(argc, argv); \
    benchmark::Initialize(&argc, argv);                               \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {         \
      return 1;                                                       \
    }                                                                 \
    vorlex::RatioReporter reporter(reference, options);               \
    benchmark::RunSpecifiedBenchmarks(&reporter);                     \
    benchmark::Shutdown();                                            \
    return 0;                                                         \
  }

}  // namespace vorlex
