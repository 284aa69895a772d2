/*
 * Supplies small cabinet designs and a fixture that runs a VorlexCore on them. StartWith puts a
 * design into the shared state and starts the core. A test then changes the design with
 * EditDesign, requests the rebuild itself, and processes blocks until the new job is installed.
 * The core holds references to stateMutex and state, so every access to state while it runs takes
 * that mutex.
 */
#pragma once
// A running plug-in core over a design, driven block by block as a host's audio thread
// would drive it.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "design/amp_design.h"
#include "dsp/cab_sim_engine.h"
#include "plugin/vorlex_core.h"

namespace vorlex {

// A short decaying cabinet IR.
inline std::vector<double> TestIR(std::size_t n) {
  std::vector<double> ir(n);
  // Depends on the index alone, so two calls with the same length give equal vectors, which tests
  // compare directly. Sample 0 is -0.3 and sample 1 is 0.5 * exp(-1/40), about 0.488.
  for (std::size_t i = 0; i < n; ++i)
    ir[i] = std::exp(-static_cast<double>(i) / 40.0) * (i % 3 ? 0.5 : -0.3);
  return ir;
}

inline AmpDesign DesignWithSingleIR(std::size_t n = 480, double rate = 48000.0) {
  AmpDesign d;
  MakeDefaultAmpDesign(d);
  d.irSamples = TestIR(n);
  d.sampleRate = rate;
  d.bitDepth = 24;
  d.irName = "test";
  d.hasCabSimIR = true;
  d.cabSimEnabled = true;
  return d;
}

inline AmpDesign DesignWithPool(std::size_t n = 480, double rate = 48000.0) {
  AmpDesign d;
  MakeDefaultAmpDesign(d);
  VorlexCabSimIRRow row;
  row.name = "row";
  row.samples = TestIR(n);
  row.sampleRate = rate;
  row.bitDepth = 24;
  d.cabSimPool.push_back(row);
  d.hasCabSimIR = true;
  d.cabSimEnabled = true;
  return d;
}

class CoreFixture : public testing::Test {
 public:
  static constexpr int kChannels = 2;

  void StartWith(const AmpDesign& design, double rate = 48000.0) {
    kitRate = rate;
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      state.design = design;
      state.workspace.playerControlValues = design.playerControlValues;
    }
    // The core asks for the rate through this callback, possibly from another thread, hence the
    // atomic.
    core = std::make_unique<VorlexCore>(stateMutex, state, [this] { return kitRate.load(); });
    core->Start();
    for (auto& channel : in) channel.assign(4096, 0.0);
    for (auto& channel : out) channel.assign(4096, 0.0);
  }

  void TearDown() override {
    if (core) core->Stop();
  }

  // One block of a mono input (constant `level`) to two outputs.
  void Block(int frames = 64, double level = 0.0) {
    // At most 4096 frames, the buffer size set in StartWith.
    std::fill(in[0].begin(), in[0].begin() + frames, level);
    double* inputs[] = {in[0].data()};
    double* outputs[] = {out[0].data(), out[1].data()};
    core->ProcessBlock(inputs, outputs, frames, 1, 2, kitRate.load());
  }

  // Processes blocks until the last requested job is installed.
  bool RunUntilInstalled(int frames = 64) {
    // Processes at least one block, even when nothing is waiting.
    for (int i = 0; i < 2000000; ++i) {
      Block(frames);
      if (core->InstalledSequence() == core->PostedSequence()) return true;
      std::this_thread::yield();
    }
    return false;
  }

  // The mutex is not recursive, so `edit` must not lock it again.
  void EditDesign(const std::function<void(AmpDesign&)>& edit) {
    std::lock_guard<std::mutex> lock(stateMutex);
    edit(state.design);
  }

  std::mutex stateMutex;
  PluginState state;
  std::atomic<double> kitRate{48000.0};
  // Declared after the mutex and the state, so it is destroyed before them.
  std::unique_ptr<VorlexCore> core;
  std::vector<double> in[kChannels];
  std::vector<double> out[kChannels];
};

}  // namespace vorlex
