// The analysis views' numbers: the time axis and its labels, the amplitude label format,
// the frequency labels by rate and the spectrum's dB range, including the ranges that
// would otherwise divide by zero.

#include "composer/analysis_views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vorlex {

namespace {

TEST(ComposerTimeAxis, KneeEndLabelsAndTicks) {
  struct Case {
    double T;
    bool log;
    double tau;
    const char* left;
    const char* right;
    std::vector<const char*> ticks;  // at 1/5 .. 4/5 of the width
  };
  const Case cases[] = {
      {0.3, true, 0.003, "0 ms", "300.0 ms", {}},
      {2.0, true, 0.005, "0 s", "2.00 s", {}},
      {1.0, true, 0.005, "0 s", "1.00 s", {"0.01 s", "0.04 s", "0.12 s", "0.34 s"}},
      {1.0, false, 0.005, "0 s", "1.00 s", {"0.20 s", "0.40 s", "0.60 s", "0.80 s"}},
      {0.5, false, 0.005, "0 ms", "500.0 ms", {"100.0 ms", "200.0 ms", "300.0 ms", "400.0 ms"}},
      {0.005, false, 0.0001, "0 ms", "5.0 ms", {"1.00 ms", "2.00 ms", "3.00 ms", "4.00 ms"}},
  };
  for (const Case& c : cases) {
    const ComposerTimeAxis axis{c.T, c.log};
    EXPECT_NEAR(axis.Tau(), c.tau, 1e-15) << c.T;
    EXPECT_EQ(TimeEndLabel(c.T, false), c.left) << c.T;
    EXPECT_EQ(TimeEndLabel(c.T, true), c.right) << c.T;
    for (std::size_t i = 0; i < c.ticks.size(); ++i) {
      EXPECT_EQ(TimeTickLabel(c.T, axis.FractionToTime((i + 1) / 5.0)), c.ticks[i]) << c.T;
    }
    // The two mappings invert each other on both axes.
    for (double f : {0.0, 0.13, 0.5, 0.77, 1.0}) {
      EXPECT_NEAR(axis.TimeToFraction(axis.FractionToTime(f)), f, 1e-12) << c.T;
    }
  }
  // The log ticks of a 1 s response, in milliseconds.
  const ComposerTimeAxis oneSecond{1.0, true};
  const double expected[] = {9.44, 36.71, 115.47, 342.96};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(1000.0 * oneSecond.FractionToTime((i + 1) / 5.0), expected[i], 0.01);
  }
}

TEST(ComposerTimeAxis, DegenerateDurationsStayAtTheLeft) {
  for (double T : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    for (bool log : {true, false}) {
      const ComposerTimeAxis axis{T, log};
      EXPECT_EQ(axis.TimeToFraction(0.5), 0.0);
      EXPECT_TRUE(std::isfinite(axis.FractionToTime(0.5)) || std::isnan(T));
    }
  }
  EXPECT_EQ((ComposerTimeAxis{1.0, true}.TimeToFraction(std::nan(""))), 0.0);
}

TEST(FormatAxisNumberTest, Table) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {0.5, "0.50 "},       {150.0, "150 "},
      {-0.001, "0.00 "},    {1234.0, "1234 "},
      {12.3, "12.3 "},      {0.0, "0.00 "},
      {-0.0, "0.00 "},      {-0.25, "-0.25 "},
      {1.0, "1.00 "},       {std::numeric_limits<double>::infinity(), "? "},
      {std::nan(""), "? "},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatAxisNumber(c.x), c.text) << c.x;
}

TEST(FrequencyLabels, ListAndTextsByRate) {
  struct Case {
    double rate;
    std::vector<const char*> texts;
  };
  const Case cases[] = {
      {44100.0, {"20 Hz", "100 Hz", "1 kHz", "10 kHz", "22.1 kHz"}},
      {22050.0, {"20 Hz", "100 Hz", "1 kHz", "10 kHz", "11 kHz"}},
      {20000.0, {"20 Hz", "100 Hz", "1 kHz", "10 kHz"}},
      {1000.0, {"20 Hz", "100 Hz", "500 Hz"}},
  };
  for (const Case& c : cases) {
    const std::vector<double> list = FrequencyLabelList(c.rate / 2.0);
    ASSERT_EQ(list.size(), c.texts.size()) << c.rate;
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(FrequencyLabelText(list[i]), c.texts[i]) << c.rate;
    }
  }
}

TEST(SpectrumDbRangeTest, UsualRangeShortTransformsAndRefusals) {
  // 48 kHz, 64 points: 750 Hz bins; 20 Hz -> bin 1, 48000/2.1 Hz -> bin 30.
  std::vector<double> db(33, -10.0);
  db[0] = 50.0;    // below 20 Hz: not counted
  db[32] = -90.0;  // above 0.95 of Nyquist: not counted
  db[5] = 3.0;
  db[30] = -20.0;
  SpectrumDbRange r;
  ASSERT_TRUE(ComputeSpectrumDbRange(db, 48000.0, 64, r));
  EXPECT_EQ(r.firstBin, 1u);
  EXPECT_EQ(r.lastBin, 30u);
  EXPECT_EQ(r.dbMin, -20.0);
  EXPECT_EQ(r.dbMax, 3.0);

  // A 2-point transform has no bin in the usual range: every bin counts.
  ASSERT_TRUE(ComputeSpectrumDbRange({0.0, -6.0}, 48000.0, 2, r));
  EXPECT_EQ(r.firstBin, 0u);
  EXPECT_EQ(r.lastBin, 1u);
  EXPECT_EQ(r.dbMin, -6.0);
  EXPECT_EQ(r.dbMax, 0.0);

  EXPECT_FALSE(ComputeSpectrumDbRange({0.0}, 48000.0, 1, r));
  EXPECT_FALSE(ComputeSpectrumDbRange(db, 0.0, 64, r));
  EXPECT_FALSE(ComputeSpectrumDbRange(db, 48000.0, 0, r));
  db[7] = std::nan("");
  EXPECT_FALSE(ComputeSpectrumDbRange(db, 48000.0, 64, r));
}

}  // namespace

}  // namespace vorlex
