// The IR the plug-in hands to the editor's analysis: the single IR processed at its own
// rate (so a 44.1 kHz IR in a 48 kHz host is not read 8.8 % too high), the pool evaluated
// at the host rate, nothing for a design without IR, and a pool evaluation that gives up
// when asked.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "plugin/analysis_ir.h"
#include "plugin/vorlex.h"

namespace vorlex {

namespace {

VorlexCabSimIRRow Row(double rate, std::size_t n) {
  VorlexCabSimIRRow row;
  row.name = "room";
  row.sampleRate = rate;
  std::vector<double> samples(n, 0.0);
  samples[0] = 1.0;
  samples[n / 2] = 0.5;
  row.samples = std::move(samples);
  return row;
}

TEST(AnalysisIR, SamplesAndRateBelongTogether) {
  struct Case {
    const char* name;
    bool pool;
    double irRate;
    double hostRate;  // 0: the host has set none
    double expectedRate;
    std::size_t expectedSamples;
  };
  const Case cases[] = {
      {"single IR at its own rate", false, 44100.0, 48000.0, 44100.0, 4410},
      {"single IR, no host rate", false, 96000.0, 0.0, 96000.0, 4410},
      {"pool at the host rate", true, 44100.0, 48000.0, 48000.0, 4800},
      {"pool, no host rate", true, 44100.0, 0.0, 48000.0, 4800},
  };
  for (const Case& c : cases) {
    Vorlex plugin{kit::InstanceInfo{}};
    if (c.hostRate > 0.0) plugin.SetSampleRate(c.hostRate);
    {
      std::lock_guard<std::mutex> lock(plugin.stateMutex);
      AmpDesign& d = plugin.state.design;
      d.cabSimPool.clear();
      if (c.pool) {
        d.cabSimPool.push_back(Row(c.irRate, 4410));
      } else {
        d.irSamples = Row(c.irRate, 4410).samples;
        d.sampleRate = c.irRate;
        d.hasCabSimIR = true;
      }
    }
    const AnalysisIR in = BuildAnalysisIR(plugin, {});
    EXPECT_EQ(in.sampleRate, c.expectedRate) << c.name;
    EXPECT_NEAR(static_cast<double>(in.samples.size()), static_cast<double>(c.expectedSamples), 2)
        << c.name;
  }
}

TEST(AnalysisIR, NoIRAndAGivenUpEvaluationGiveNoSamples) {
  Vorlex plugin{kit::InstanceInfo{}};
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.design.cabSimPool.clear();
    plugin.state.design.irSamples.clear();
  }
  EXPECT_TRUE(BuildAnalysisIR(plugin, {}).samples.empty());
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.design.cabSimPool = {Row(48000.0, 4000000), Row(48000.0, 1000)};
  }
  std::atomic<int> asked{0};
  const AnalysisIR in = BuildAnalysisIR(plugin, [&] { return ++asked > 0; });
  EXPECT_TRUE(in.samples.empty());
  EXPECT_GT(asked.load(), 0);
}

}  // namespace

}  // namespace vorlex
