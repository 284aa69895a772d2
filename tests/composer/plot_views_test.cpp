// The design plots' axis rules as tables: decibel ranges, frequency and volt ticks, their
// labels, the label fitting and the UTF-8 stepping the labels use.

#include "composer/plot_views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vorlex {
namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

TEST(PlotAxes, MagnitudeRanges) {
  struct Case {
    double lo, hi;
    bool preamp;
    bool drawn;
    double bottom, top;
  };
  const Case cases[] = {
      {0, 0, true, true, -10, 10},  // flat 0 dB: the same in all three plots
      {0, 0, false, true, -10, 10},
      {-3, 12, true, true, -10, 20},        // snapped span 30 dB: no padding
      {-3, 12, false, true, -20, 30},       // always 10 dB each side
      {kNone, kNone, true, true, -10, 10},  // all stages hidden, no reference
      {kNone, kNone, false, false, 0, 0},   // tone stack without data: frame only
      {-41, -38, false, true, -60, -20},
      {3, 7, true, true, -10, 20},
  };
  for (const Case& c : cases) {
    double bottom = 0, top = 0;
    EXPECT_EQ(MagnitudeYRange(c.lo, c.hi, c.preamp, bottom, top), c.drawn) << c.lo << " " << c.hi;
    if (!c.drawn) continue;
    EXPECT_EQ(bottom, c.bottom) << c.lo << " " << c.hi << " " << c.preamp;
    EXPECT_EQ(top, c.top) << c.lo << " " << c.hi << " " << c.preamp;
  }
}

TEST(PlotAxes, FrequencyTicksEndBelowTheAxisEnd) {
  EXPECT_EQ(PlotMaxHz(44100), 20000);
  EXPECT_EQ(PlotMaxHz(32000), 16000);
  EXPECT_EQ(PlotMaxHz(96000), 20000);
  const std::vector<double> at44 = MagnitudeXTicks(PlotMaxHz(44100));
  ASSERT_FALSE(at44.empty());
  EXPECT_EQ(at44.front(), 20);
  EXPECT_EQ(at44.back(), 10000);  // 20k is not below fmax
  EXPECT_EQ(MagnitudeXTicks(PlotMaxHz(32000)).back(), 10000);
  EXPECT_EQ(MagnitudeXTicks(PlotMaxHz(16000)).back(), 5000);
  EXPECT_EQ(FrequencyTickLabel(500), "500");
  EXPECT_EQ(FrequencyTickLabel(2000), "2k");
  EXPECT_EQ(FrequencyTickLabel(20), "20");
}

TEST(PlotAxes, NiceSteps) {
  const double cases[][2] = {{204, 200}, {0.7, 0.5}, {1.0, 1.0},   {1.99, 1.0},
                             {2.0, 2.0}, {49, 20},   {0.013, 0.01}};
  for (const auto& c : cases) EXPECT_NEAR(NiceStep(c[0]), c[1], 1e-12) << c[0];
}

TEST(PlotAxes, PowerAmpTransferTicksLeaveTheLastMultipleUnlabelled) {
  const LinearTicks t = TransferXTicks(-612, 612, 300);
  EXPECT_EQ(t.divisions, 6);
  EXPECT_EQ(t.step, 200);
  ASSERT_EQ(t.values.size(), 7u);
  EXPECT_EQ(t.values.front(), -600);
  EXPECT_EQ(t.values.back(), 600);
  for (std::size_t i = 0; i + 1 < t.labelled.size(); ++i) EXPECT_TRUE(t.labelled[i]) << i;
  EXPECT_FALSE(t.labelled.back());

  // The preamp's +-20 V on a narrow plot: at least 3 divisions, a step of at least 1 V.
  const LinearTicks narrow = TransferXTicks(-20, 20, 60);
  EXPECT_EQ(narrow.divisions, 3);
  EXPECT_EQ(narrow.step, 10);
  const LinearTicks tiny = TransferXTicks(-0.5, 0.5, 300);
  EXPECT_EQ(tiny.step, 1);
}

TEST(PlotAxes, TransferYTicksAndLabels) {
  struct Case {
    double yMin, yMax;
    float height;
    bool powerAmp;
    int divisions;
    double step;
    std::string firstLabel;
  };
  const Case cases[] = {
      {-1.12, 1.12, 100, false, 4, 0.5, "-1.0"},
      {-0.012, 0.012, 300, true, 7, 0.01, "-0.01"},  // the power-amp step is at least 0.01
      {-330, 330, 40, false, 2, 200, "-200"},
      {0.0, 1e-7, 100, false, 4, 1e-6, "0.00"},  // the preamp step is at least 1e-6
  };
  for (const Case& c : cases) {
    const LinearTicks t = TransferYTicks(c.yMin, c.yMax, c.height, c.powerAmp);
    EXPECT_EQ(t.divisions, c.divisions) << c.yMax;
    EXPECT_NEAR(t.step, c.step, c.step * 1e-9) << c.yMax;
    ASSERT_FALSE(t.values.empty());
    EXPECT_EQ(TransferYLabel(t.values.front(), t.step), c.firstLabel) << c.yMax;
  }
}

TEST(PlotAxes, TransferRangesPadByAFractionOfTheSpan) {
  double lo = 0, hi = 0;
  ASSERT_TRUE(TransferYRange(-10, 10, true, lo, hi));
  EXPECT_NEAR(lo, -11.2, 1e-12);
  EXPECT_NEAR(hi, 11.2, 1e-12);
  ASSERT_TRUE(TransferYRange(3, 3, false, lo, hi));  // flat: widened by 1 V first
  EXPECT_NEAR(lo, 1.88, 1e-12);
  EXPECT_NEAR(hi, 4.12, 1e-12);
  ASSERT_TRUE(TransferYRange(kNone, kNone, true, lo, hi));
  EXPECT_NEAR(hi, 1.12, 1e-12);
}

TEST(PlotAxes, LabelFitting) {
  // A text 8 pixels wide per pixel of size.
  const auto width = [](float size) { return 8.f * size; };
  struct Case {
    float boxW, boxH, maxSize, expected;
  };
  const Case cases[] = {
      {200, 20, 14, 14},          // fits at the maximum
      {200, 10, 14, 10},          // the box height caps it
      {100, 20, 14, 14 * 0.88f},  // one step: 12.32 * 8 = 98.6
      {10, 20, 14, 4.43f},        // shrinks until at or below 5
  };
  for (const Case& c : cases) {
    const float got = FitTextSize(width, c.boxW, c.boxH, c.maxSize);
    EXPECT_NEAR(got, c.expected, 0.01f) << c.boxW << " " << c.boxH;
  }
}

TEST(PlotAxes, NextUTF8Boundary) {
  const std::string text =
      "a\xC3\xA4\xE2\x82\xAC"
      "b";  // a, a-umlaut, euro, b
  const std::size_t cases[][2] = {{0, 1}, {1, 3}, {2, 3}, {3, 6}, {6, 7}, {7, 7}, {99, 7}};
  for (const auto& c : cases) EXPECT_EQ(NextUTF8Boundary(text, c[0]), c[1]) << c[0];
  EXPECT_EQ(NextUTF8Boundary("\xE2\x82", 0), 2u);  // never beyond the end
}

}  // namespace
}  // namespace vorlex
