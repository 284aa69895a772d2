#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/clipper.h"

namespace vorlex {

namespace {

double Smoothstep(double t) {
  return (3.0 - 2.0 * t) * t * t;
}

TEST(SoftClipper, HardnessSetsExponentAndKnee) {
  struct Case {
    double hardness, level;
    int exponent;
  };
  for (const Case& c : {Case{0, 1, 2}, Case{50, 1, 4}, Case{100, 1, 10}, Case{50, -7.5, 4},
                        Case{-20, 3, 2}, Case{250, 3, 10}}) {
    SCOPED_TRACE(testing::Message() << "hardness " << c.hardness << " level " << c.level);
    SoftClipper s;
    s.Set(c.hardness, c.level);
    ASSERT_FALSE(s.bypass);
    EXPECT_EQ(s.exponent, c.exponent);
    const double ceiling = std::fabs(c.level);
    const double side = c.level < 0 ? -1.0 : 1.0;
    // The ceiling is reached at the knee and held beyond it, with slope 1 at 0.
    EXPECT_NEAR(s.Process(side * s.knee), side * ceiling, 1e-12);
    EXPECT_DOUBLE_EQ(s.Process(side * 10 * s.knee), side * ceiling);
    EXPECT_NEAR(s.Process(side * 1e-6) / (side * 1e-6), 1.0, 1e-6);
    // Nearly flat just below the knee, never above the ceiling.
    EXPECT_NEAR(s.Process(side * 0.999 * s.knee), side * ceiling, 1e-4 * ceiling);
    for (double v = 0; v < 2 * s.knee; v += s.knee / 50) {
      EXPECT_LE(std::fabs(s.Process(side * v)), ceiling + 1e-12);
    }
    // The other side passes unchanged.
    EXPECT_EQ(s.Process(-side * 123.0), -side * 123.0);
  }
}

TEST(SoftClipper, LevelOneExponentTwoHasKneeTwo) {
  SoftClipper s;
  s.Set(0, 1);
  EXPECT_DOUBLE_EQ(s.knee, 2.0);
  for (double x : {2.0, 2.5, 1e6}) EXPECT_EQ(s.Process(x), 1.0);
  EXPECT_DOUBLE_EQ(s.Process(1.0), 4.0 * (0.25 - 0.0625));
}

TEST(SoftClipper, ZeroLevelBypasses) {
  SoftClipper s;
  s.Set(50, 0);
  EXPECT_TRUE(s.bypass);
  EXPECT_EQ(s.Process(1e6), 1e6);
}

TEST(AsymmetricClipper, StaysBetweenItsLevelsWithUnitSlopeAtTheMidpoint) {
  struct Case {
    double hU, up, hL, low;
  };
  for (const Case& c : {Case{50, 300, 50, -270}, Case{0, 327.7, 100, 41.1}, Case{100, 5, 0, -1},
                        Case{30, 600, 80, 0.5}}) {
    SCOPED_TRACE(testing::Message() << c.up << " / " << c.low);
    AsymmetricClipper clip(c.hU, c.up, c.hL, c.low);
    const double mid = (c.up + c.low) / 2;
    EXPECT_NEAR(clip.Process(mid), mid, 1e-9);
    EXPECT_NEAR((clip.Process(mid + 1e-4) - clip.Process(mid - 1e-4)) / 2e-4, 1.0, 1e-4);
    double previous = -std::numeric_limits<double>::infinity();
    for (double x = -1e4; x <= 1e4; x += 0.37) {
      const double y = clip.Process(x);
      ASSERT_GE(y, c.low - 1e-9) << x;
      ASSERT_LE(y, c.up + 1e-9) << x;
      ASSERT_GE(y, previous - 1e-9) << x;  // monotonic
      previous = y;
    }
  }
  AsymmetricClipper documented(50, 300, 50, -270);
  EXPECT_DOUBLE_EQ(documented.Process(15), 15);
}

// The curve is c - upper(-lower(x - c)) with c the midpoint, whichever way round the levels
// are.
TEST(AsymmetricClipper, CurveIsTheCompositionOfItsSoftClippers) {
  struct Case {
    double hU, up, hL, low;
  };
  for (const Case& c : {Case{94, 327.7, 12.5, 41.1}, Case{50, 300, 50, -270}, Case{0, 5, 100, -1},
                        Case{50, -20, 70, 35}}) {
    SCOPED_TRACE(testing::Message() << c.up << " / " << c.low);
    AsymmetricClipper clip(c.hU, c.up, c.hL, c.low);
    const double mid = (c.up + c.low) / 2;
    for (double x = -800; x <= 800; x += 0.173) {
      const double expected =
          mid - clip.UpperSoftClipper().Process(-clip.LowerSoftClipper().Process(x - mid));
      ASSERT_EQ(clip.Curve(x), expected) << x;
    }
    EXPECT_EQ(clip.Curve(mid), mid);
    EXPECT_TRUE(std::isnan(clip.Curve(std::numeric_limits<double>::quiet_NaN())));
  }
}

TEST(AsymmetricClipper, EqualLevelsAreTheIdentity) {
  AsymmetricClipper clip(50, 10, 50, 10);
  for (double x : {-100.0, 0.0, 10.0, 55.5}) EXPECT_EQ(clip.Process(x), x);
}

// A level change at a constant input: 241 samples from the old curve to the new one along a
// smoothstep, the first on the old curve and the last on the new.
TEST(AsymmetricClipper, CrossfadesOverRampLengthPlusOneSamples) {
  AsymmetricClipper clip(50, 100, 50, -100);
  const double x = 80.0;
  const double oldY = clip.Curve(x);
  clip.SetParams(50, 60, 50, -100);
  const double newY = clip.Curve(x);
  ASSERT_GT(std::fabs(oldY - newY), 5.0);
  ASSERT_EQ(clip.Remaining(), 241);
  for (int j = 0; j <= 240; ++j) {
    SCOPED_TRACE(j);
    const double expected = oldY + Smoothstep(j / 240.0) * (newY - oldY);
    // The old curve comes from the table, whose interpolation costs a little accuracy.
    EXPECT_NEAR(clip.Process(x), expected, 1e-3);
  }
  EXPECT_EQ(clip.Remaining(), 0);
  EXPECT_EQ(clip.CrossfadeWeight(), 1.0);
  EXPECT_EQ(clip.Process(x), newY);
}

TEST(AsymmetricClipper, ChangeDuringCrossfadeStartsFromTheMixInEffect) {
  AsymmetricClipper clip(50, 100, 50, -100);
  const double x = 70.0;
  clip.SetParams(50, 40, 50, -100);
  double last = 0;
  for (int j = 0; j < 120; ++j) last = clip.Process(x);
  clip.SetParams(80, 400, 20, -300);
  double previous = last;
  double largestStep = 0;
  for (int j = 0; j < 241; ++j) {
    const double y = clip.Process(x);
    largestStep = std::max(largestStep, std::fabs(y - previous));
    previous = y;
  }
  // A smoothstep over 240 samples moves at most 1.5/240 of the way per sample.
  EXPECT_LT(largestStep, 1.6 / 240 * std::fabs(clip.Curve(x) - last) + 1e-3);
  EXPECT_NEAR(std::fabs(clip.Process(x) - clip.Curve(x)), 0.0, 1e-12);
}

TEST(AsymmetricClipper, ZeroRampTakesEffectOnTheNextSample) {
  AsymmetricClipper clip(50, 100, 50, -100);
  clip.SetParams(50, 40, 50, -100);
  clip.Process(10);
  clip.SetRampLength(0);
  EXPECT_EQ(clip.Remaining(), 0);
  EXPECT_FALSE(clip.TableValid());
  clip.SetParams(50, 20, 50, -20);
  EXPECT_EQ(clip.Process(30), clip.Curve(30));
  EXPECT_LE(clip.Process(30), 20.0);
}

// The processing rate can drop while a crossfade runs (a switch from 8x to 1x oversampling
// shortens the ramp from 38400 to 4800 samples): the weight stays within 0..1 and the output
// between the two curves.
TEST(AsymmetricClipper, ShorterRampDuringCrossfadeKeepsTheWeightInRange) {
  AsymmetricClipper clip(50, 300, 50, 40);
  clip.SetRampLength(38400);
  const double x = 250.0;
  const double oldY = clip.Curve(x);
  clip.SetParams(50, 200, 50, 40);
  const double newY = clip.Curve(x);
  for (int j = 0; j < 1000; ++j) clip.Process(x);
  clip.SetRampLength(4800);
  const double lo = std::min(oldY, newY) - 1e-3, hi = std::max(oldY, newY) + 1e-3;
  while (clip.Remaining() > 0) {
    const double y = clip.Process(x);
    ASSERT_GE(clip.CrossfadeWeight(), 0.0);
    ASSERT_LE(clip.CrossfadeWeight(), 1.0);
    ASSERT_GE(y, lo);
    ASSERT_LE(y, hi);
  }
  EXPECT_EQ(clip.Process(x), newY);
}

// Inputs at the top of the table's range, beyond it and NaN read inside the table (the
// sanitizer tree turns any read past its end into a failure).
TEST(AsymmetricClipper, TableReadsStayInsideTheTable) {
  for (double level : {3.0, 100.0, 600.0, 1234.567, 10000.0}) {
    SCOPED_TRACE(level);
    AsymmetricClipper clip(50, level, 50, -level);
    clip.SetParams(50, level / 2, 50, -level);
    const double top = clip.TableMax();
    ASSERT_EQ(top, 2 * level);
    const double inputs[] = {std::nextafter(top, 0.0),
                             top,
                             std::nextafter(clip.TableMin(), 0.0),
                             clip.TableMin(),
                             1e300,
                             -1e300,
                             std::numeric_limits<double>::infinity()};
    for (double x : inputs) {
      const double y = clip.Process(x);
      EXPECT_TRUE(std::isfinite(y)) << x;
      EXPECT_LE(std::fabs(y), level + 1e-9) << x;
    }
    EXPECT_TRUE(std::isnan(clip.Process(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isfinite(clip.Process(1.0)));
  }
}

}  // namespace

}  // namespace vorlex
