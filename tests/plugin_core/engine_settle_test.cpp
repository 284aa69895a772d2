/*
 * Checks that an amplifier engine given silence stays below a peak of 1e-5 once SettleAmpEngine
 * has run. One test covers fresh engines at several sample rates and oversampling factors, the
 * other an engine that has played a tone and then changed rate.
 */
#include "plugin/engine_settle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/amp_engine.h"

namespace vorlex {

namespace {

// The peak of `seconds` of silence through the engine.
double SilencePeak(AmpEngine& engine, double seconds) {
  std::vector<double> block(256);
  double peak = 0.0;
  // Whole blocks are processed, so the last one may run past the total: 0.3 s at 44100 Hz is about
  // 13230 samples, which takes 52 blocks or 13312 samples.
  const auto total = static_cast<long>(seconds * engine.sampleRate);
  for (long done = 0; done < total; done += 256) {
    // Process writes its output over its input, so without the refill each block would feed the
    // previous output back in.
    std::fill(block.begin(), block.end(), 0.0);
    engine.Process(block.data(), block.data(), 256);
    for (const double v : block) peak = std::max(peak, std::fabs(v));
  }
  return peak;
}

TEST(EngineSettle, EveryRateAndFactorIsSilentAfterSettling) {
  struct Case {
    double rate;
    int factor;
  };
  for (const Case c :
       {Case{44100, 1}, Case{48000, 2}, Case{96000, 1}, Case{48000, 8}, Case{192000, 4}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " x" + std::to_string(c.factor));
    AmpEngineSetup setup;
    setup.sampleRate = c.rate;
    setup.oversampling = c.factor;
    setup.knobs = {90, 50, 50, 50, 80, 50, 50};
    auto engine = BuildAmpEngine(setup);
    const SettleResult result = SettleAmpEngine(*engine);
    EXPECT_TRUE(result.settled);
    EXPECT_LT(SilencePeak(*engine, 0.3), 1e-5);
  }
}

TEST(EngineSettle, AReRatedEngineThatPlayedSettlesToSilence) {
  AmpEngineSetup setup;
  setup.sampleRate = 48000;
  auto engine = BuildAmpEngine(setup);
  std::vector<double> tone(4800);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5 * std::sin(0.03 * i);
  engine->Process(tone.data(), tone.data(), static_cast<int>(tone.size()));
  // What a rate change and a switch of factor do to a running engine.
  engine->sampleRate = 44100;
  engine->SetOversampling(8);
  engine->UpdateSampleRate();
  EXPECT_TRUE(SettleAmpEngine(*engine).settled);
  EXPECT_LT(SilencePeak(*engine, 0.3), 1e-5);
}

}  // namespace

}  // namespace vorlex
