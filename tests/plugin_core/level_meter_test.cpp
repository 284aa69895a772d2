/*
 * Checks the dB meter update and, on its own, the scan for the largest finite sample. Each table
 * row starts a meter at a level, applies one update with a peak, a frame count and a rate, and
 * compares what is left in the meter. The scan runs over an array of channel pointers, one of them
 * null.
 */
#include "plugin/level_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vorlex {

namespace {

TEST(LevelMeterTest, PeakDecayAndFloorByTable) {
  struct Case {
    const char* name;
    float start;
    float peak;
    int frames;
    double rate;
    float expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {"full scale peak is 0 dB", -120, 1.0f, 64, 48000, 0.0f},
      {"peak below 1e-6 counts as silence", -120, 1e-7f, 64, 48000, -120.0f},
      {"one second falls 30 dB", 0, 0, 48000, 48000, -30.0f},
      {"never below the floor", -110, 0, 480000, 48000, -120.0f},
      {"rate 0 decays as 48 kHz", 0, 0, 4800, 0, -3.0f},
      {"NaN peak is ignored", -10, nan, 0, 48000, -10.0f},
      {"0 frames leaves the meter", -6, 0, 0, 48000, -6.0f},
      {"a louder peak wins over the decay", -40, 0.5f, 64, 48000,
       static_cast<float>(20 * std::log10(0.5))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float meter = c.start;
    // The level is changed in place. 4800 frames count as 0.1 s, so at 30 dB per second 0 dB
    // becomes -3 dB.
    UpdateLevelMeter(meter, c.peak, c.frames, c.rate);
    EXPECT_NEAR(meter, c.expected, 1e-4);
  }
}

TEST(LevelMeterTest, FinitePeakSkipsNonFiniteAndNullChannels) {
  std::vector<double> a = {0.25, -0.75, std::nan(""), 1e300};
  std::vector<double> b = {std::numeric_limits<double>::infinity(), 0.5};
  double* channels[] = {a.data(), nullptr, b.data()};
  // Two frames reach 0.25, -0.75, infinity and 0.5; the largest finite magnitude is 0.75.
  EXPECT_FLOAT_EQ(FinitePeak(channels, 3, 2), 0.75f);
  EXPECT_FLOAT_EQ(FinitePeak(channels, 1, 4), 0.75f);  // 1e300 overflows single precision
}

}  // namespace

}  // namespace vorlex
