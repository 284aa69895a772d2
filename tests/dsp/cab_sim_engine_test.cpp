#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/cab_sim_engine.h"
#include "support/address_space_limit.h"

namespace vorlex {

namespace {

// A cabinet-like IR at the given rate: a few milliseconds of silence, then a decaying
// resonance around 1.5 kHz with some low end.
std::vector<double> PreDelayedIR(double rate, double preDelaySeconds) {
  const auto length = static_cast<std::size_t>(0.05 * rate);
  const auto delay = static_cast<std::size_t>(preDelaySeconds * rate);
  std::vector<double> ir(length, 0.0);
  for (std::size_t i = delay; i < length; ++i) {
    const double t = static_cast<double>(i - delay) / rate;
    ir[i] = std::exp(-t / 0.004) * (std::sin(2 * std::numbers::pi * 1500 * t) +
                                    0.5 * std::sin(2 * std::numbers::pi * 120 * t));
  }
  return ir;
}

// The cabinet's steady-state gain at frequencyHz: a sine through the engine, RMS out over
// RMS in after the IR has filled.
double GainDbAt(CabSimEngine& engine, double rate, double frequencyHz) {
  const auto n = static_cast<std::size_t>(0.3 * rate);
  std::vector<double> in(n), out(n);
  for (std::size_t i = 0; i < n; ++i)
    in[i] = std::sin(2 * std::numbers::pi * frequencyHz * i / rate);
  for (std::size_t pos = 0; pos < n; pos += 64)
    engine.Process(in.data() + pos, out.data() + pos, std::min<std::size_t>(64, n - pos));
  double sumIn = 0, sumOut = 0;
  for (std::size_t i = n / 2; i < n; ++i) {
    sumIn += in[i] * in[i];
    sumOut += out[i] * out[i];
  }
  return 10 * std::log10(sumOut / sumIn);
}

}  // namespace

TEST(CabSimEngine, DisabledCopiesAndEnablingResets) {
  CabSimEngine engine;
  std::string error;
  std::vector<double> ir(1000, 0.0);
  ir[0] = 1.0;
  ir[900] = 0.5;
  ASSERT_TRUE(engine.LoadIR(ir, 48000, 24, "ir", error, false)) << error;
  std::vector<double> in(1200, 0.0), out(1200);
  in[0] = 1.0;
  engine.Process(in.data(), out.data(), in.size());
  EXPECT_EQ(out, in);  // disabled

  engine.SetEnabled(true);
  engine.volume = 2.0;
  engine.Process(in.data(), out.data(), 100);  // the impulse enters the convolver...
  engine.SetEnabled(false);
  engine.SetEnabled(true);  // ...and is forgotten here
  std::vector<double> silence(1200, 0.0);
  engine.Process(silence.data(), out.data(), silence.size());
  for (double v : out) ASSERT_EQ(v, 0.0);

  engine.Process(in.data(), out.data(), in.size());
  const double gain = engine.info.normalizationGain;
  EXPECT_NEAR(gain, 1.0 / std::sqrt(1.25), 1e-15);
  EXPECT_NEAR(out[0], 2.0 * gain, 1e-12);
  EXPECT_NEAR(out[900], 2.0 * 0.5 * gain, 1e-12);
}

TEST(CabSimEngine, RefusesBadInput) {
  CabSimEngine engine;
  std::string error;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(engine.LoadIR({1.0}, 999, 16, "x", error, false));
  EXPECT_EQ(error, "IR samples or sample rate are invalid");
  EXPECT_FALSE(engine.LoadIR(std::vector<double>(4001, 0.1), 1000, 16, "x", error, false));
  EXPECT_FALSE(engine.LoadIR({1.0, nan}, 48000, 16, "x", error, false));
  EXPECT_FALSE(engine.LoadIR({}, 48000, 16, "x", error, false));
  EXPECT_TRUE(engine.LoadIR(std::vector<double>(4000, 0.1), 1000, 16, "x", error, false)) << error;
  EXPECT_FALSE(engine.SetCabinetFilters(true, 9, false, 10000, error));
  EXPECT_EQ(error, "Cabinet filter frequency is invalid");
  EXPECT_FALSE(engine.SetCabinetFilters(true, 20, false, nan, error));
  EXPECT_FALSE(engine.SetSampleRate(500, error));
  EXPECT_EQ(error, "Invalid cabsim sample rate");
  EXPECT_FALSE(engine.SetCombinedIR({1.0, nan}, 48000, error));
  EXPECT_EQ(error, "Combined IR data is invalid or exceeds the convolver limit");
  EXPECT_FALSE(engine.SetCombinedIR({1.0}, 800000, error));
  EXPECT_FALSE(engine.LoadIR({1e-320}, 48000, 16, "x", error, false));
  EXPECT_EQ(error, "IR level is too low to normalize safely");
  EXPECT_EQ(engine.info.name, "x");  // accepted, though its preparation failed
}

TEST(CabSimEngine, SampleRateChangesReprepareTheSingleIR) {
  CabSimEngine engine;
  std::string error;
  ASSERT_TRUE(engine.LoadIR(std::vector<double>(441, 0.01), 44100, 16, "x", error, false));
  EXPECT_EQ(engine.preparedIR->size(), 441u);
  ASSERT_TRUE(engine.SetSampleRate(48000, error));
  EXPECT_EQ(engine.preparedIR->size(), 480u);  // 441 * 48000 / 44100
  const auto prepared = engine.preparedIR;
  ASSERT_TRUE(engine.SetSampleRate(48000, error));
  EXPECT_EQ(engine.preparedIR, prepared);  // nothing to do
  // A constant section keeps its level per second of IR: half the rate, twice the taps.
  ASSERT_TRUE(engine.SetSampleRate(88200, error));
  ASSERT_EQ(engine.preparedIR->size(), 882u);
  EXPECT_NEAR((*engine.preparedIR)[441], engine.processedIR[220] / 2, 1e-12);
}

TEST(CabSimEngine, LevelDoesNotDependOnTheHostRate) {
  // The same 44.1 kHz cabinet played at three host rates.
  const auto ir = PreDelayedIR(44100, 0.003);
  std::vector<double> gains[3];
  const double rates[3] = {44100, 48000, 96000};
  for (int r = 0; r < 3; ++r) {
    CabSimEngine engine;
    std::string error;
    engine.hostSampleRate = rates[r];
    ASSERT_TRUE(engine.LoadIR(ir, 44100, 24, "cab", error, false)) << error;
    engine.SetEnabled(true);
    for (double f : {100.0, 1000.0, 1500.0, 4000.0})
      gains[r].push_back(GainDbAt(engine, rates[r], f));
  }
  for (int r = 1; r < 3; ++r)
    for (std::size_t f = 0; f < gains[0].size(); ++f)
      EXPECT_NEAR(gains[r][f], gains[0][f], 0.1) << "rate " << rates[r] << " frequency " << f;
}

TEST(CabSimEngine, CombinedIRIsUsedUnchanged) {
  CabSimEngine engine;
  std::string error;
  ASSERT_TRUE(engine.SetCombinedIR({0.5, 0.0, -0.25}, 96000, error)) << error;
  EXPECT_EQ(engine.hostSampleRate, 96000.0);
  EXPECT_EQ(*engine.preparedIR, (std::vector<double>{0.5, 0.0, -0.25}));
  EXPECT_TRUE(engine.sourceIR.empty());
  // A new host rate does not touch it, nor the rate its samples were made for.
  ASSERT_TRUE(engine.SetSampleRate(48000, error));
  EXPECT_EQ(engine.preparedIR->size(), 3u);
  EXPECT_EQ(engine.hostSampleRate, 96000.0);

  EXPECT_FALSE(engine.SetCombinedIR(std::vector<double>(4000001, 0.0), 48000, error));
  EXPECT_EQ(error, "Combined IR data is invalid or exceeds the convolver limit");
  EXPECT_EQ(engine.preparedIR->size(), 3u);  // the previous one stays
}

TEST(CabSimEngine, AcceptsTheLargestCombinedIR) {
  CabSimEngine engine;
  std::string error;
  std::vector<double> ir(4000000, 0.0);
  ir[0] = 1.0;
  ir[3999999] = 0.5;
  ASSERT_TRUE(engine.SetCombinedIR(ir, 48000, error)) << error;
  EXPECT_EQ(engine.convolver.PartitionCount(), 15624u);  // (4,000,000 - 256) / 256
  engine.SetEnabled(true);
  std::vector<double> in(512, 0.0), out(512);
  in[0] = 1.0;
  engine.Process(in.data(), out.data(), in.size());
  EXPECT_EQ(out[0], 1.0);
}

TEST(ResampleIRWindowedSinc, KeepsDCAndLengths) {
  const std::vector<double> dc(441, 1.0);
  const auto up = ResampleIRWindowedSinc(dc, 48000.0 / 44100.0);
  EXPECT_EQ(up.size(), 480u);
  // Away from the edges a constant stays constant, scaled by the rate ratio.
  for (std::size_t i = 100; i < 380; ++i) EXPECT_NEAR(up[i], 44100.0 / 48000.0, 1e-12) << i;
  const auto same = ResampleIRWindowedSinc(dc, 1.0);
  EXPECT_EQ(same, dc);
  const auto down = ResampleIRWindowedSinc(std::vector<double>(960, 1.0), 0.5);
  EXPECT_EQ(down.size(), 480u);
  EXPECT_NEAR(down[240], 2.0, 1e-12);
}

namespace {

// In a child process: limits the address space to what is mapped now plus 100 MB, then
// installs a combined IR whose partition spectra need about 130 MB. Exit code 0 when that
// failed with its message and the previous IR stayed in place.
[[noreturn]] void InstallUnderMemoryLimit(const std::vector<double>& ir) {
  CabSimEngine engine;
  std::string error;
  if (!engine.SetCombinedIR({0.5, 0.25}, 48000, error)) std::_Exit(2);
  test::LimitAddressSpaceTo(std::size_t{100} << 20);
  const bool ok = engine.SetCombinedIR(ir, 48000, error);
  std::_Exit(!ok && error == "Could not prepare combined convolution IR" &&
                     engine.preparedIR->size() == 2
                 ? 0
                 : 1);
}

}  // namespace

TEST(CabSimEngineDeathTest, RunningOutOfMemoryKeepsThePreviousIR) {
  VORLEX_SKIP_WITHOUT_ADDRESS_SPACE_LIMIT();
  const std::vector<double> ir(4000000, 0.001);
  EXPECT_EXIT(InstallUnderMemoryLimit(ir), testing::ExitedWithCode(0), "");
}

}  // namespace vorlex
