#pragma once
// A running plug-in core over a design with or without a cabinet IR, driven block by block
// the way a host's audio thread drives it. Shared by the plug-in benchmarks.

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "design/amp_design.h"
#include "plugin/vorlex_core.h"

namespace vorlex {

namespace plugin_bench {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

// The default design with a pool of `rows` rows of 4 s decaying sines at 48 kHz (none: no
// cabinet), the worst case the dirty check and the editor's edits meet.
inline AmpDesign FourSecondPoolDesign(int rows) {
  AmpDesign d;
  MakeDefaultAmpDesign(d);
  d.createdAt = "2025-01-01T00:00:00Z";
  if (rows == 0) return d;
  d.hasCabSimIR = true;
  d.cabSimEnabled = true;
  for (int r = 0; r < rows; ++r) {
    VorlexCabSimIRRow row;
    row.name = "Row " + std::to_string(r);
    row.sampleRate = 48000.0;
    row.bitDepth = 24;
    std::vector<double> ir(4 * 48000);
    for (std::size_t i = 0; i < ir.size(); ++i) {
      ir[i] = std::exp(-static_cast<double>(i) / (4000.0 + 500.0 * r)) *
              std::sin(0.37 * static_cast<double>(i) + r);
    }
    row.samples = std::move(ir);
    d.cabSimPool.push_back(std::move(row));
  }
  return d;
}

inline std::vector<double> DecayingIR(std::size_t n) {
  std::vector<double> ir(n);
  for (std::size_t i = 0; i < n; ++i) {
    ir[i] = std::exp(-6.0 * static_cast<double>(i) / static_cast<double>(n)) *
            std::sin(0.37 * static_cast<double>(i));
  }
  return ir;
}

// A design as the design reader gives it: the IR as a one-row pool, and a copy of that row
// in the flat fields.
inline AmpDesign DesignWithCabinet(double seconds) {
  AmpDesign d;
  MakeDefaultAmpDesign(d);
  if (seconds <= 0.0) return d;
  VorlexCabSimIRRow row;
  row.name = "cab";
  row.samples = DecayingIR(static_cast<std::size_t>(seconds * kRate));
  row.sampleRate = kRate;
  row.bitDepth = 24;
  d.cabSimPool.push_back(row);
  d.irSamples = row.samples;
  d.sampleRate = kRate;
  d.bitDepth = 24;
  d.irName = row.name;
  d.hasCabSimIR = true;
  d.cabSimEnabled = true;
  return d;
}

struct RunningCore {
  // hostPaced: the first job is installed while the start-up is still silent, as it is when
  // blocks come at a host's pace (its settled engines are then the ones kept); otherwise
  // blocks run as fast as they can and the start-up may be over before the job arrives.
  explicit RunningCore(const AmpDesign& design, bool hostPaced = false) {
    state.design = design;
    core = std::make_unique<VorlexCore>(stateMutex, state, [] { return kRate; });
    core->Start();
    input.assign(kBlock, 0.0);
    left.assign(kBlock, 0.0);
    right.assign(kBlock, 0.0);
    if (hostPaced) {
      WaitInstalledWithEmptyBlocks();
    } else {
      WaitInstalled();
    }
    for (int i = 0; i < 2000; ++i) Block();  // past the start-up
  }
  ~RunningCore() { core->Stop(); }

  void Block() {
    double* inputs[] = {input.data()};
    double* outputs[] = {left.data(), right.data()};
    core->ProcessBlock(inputs, outputs, kBlock, 1, 2, kRate);
  }
  void WaitInstalled() {
    while (core->InstalledSequence() != core->PostedSequence()) Block();
  }
  // Empty blocks: the job hand-off without the signal processing.
  void WaitInstalledWithEmptyBlocks() {
    double* inputs[] = {input.data()};
    double* outputs[] = {left.data(), right.data()};
    while (core->InstalledSequence() != core->PostedSequence()) {
      core->ProcessBlock(inputs, outputs, 0, 1, 2, kRate);
    }
  }

  std::mutex stateMutex;
  PluginState state;
  std::unique_ptr<VorlexCore> core;
  std::vector<double> input, left, right;
};

}  // namespace plugin_bench

}  // namespace vorlex
