/*
 * Checks a resistor-capacitor input network that is linear below a threshold voltage and conducts
 * above it. Each Process call returns the output voltage and updates the capacitor voltage, which
 * carries the history from one sample to the next. Tests therefore set that voltage by hand to
 * start from a known state. Results are compared with the linear divider formula and, for both
 * regions, with a reference that computes the closed form step by step.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/stage_network.h"

namespace vorlex {

namespace {

constexpr double kRate = 48000.0;
// The capacitor is sized for a 133.58 Hz corner with kR1 + kR2, about 2.25 nF.
constexpr double kR1 = 59980.0, kC = 1.0 / (2 * 3.14159265358979 * 133.58 * (59980.0 + 470000.0));
constexpr double kR2 = 470000.0, kK = 0.015, kR = 16500.0, kVth = 2.85;

StageInputNetwork MakeNetwork() {
  StageInputNetwork n;
  n.SetSampleRate(kRate);
  n.SetParams(kR1, kC, kR2, kK, kR, kVth);
  return n;
}

TEST(StageInputNetwork, PassesThroughWithoutARate) {
  StageInputNetwork n;
  n.SetParams(kR1, kC, kR2, kK, kR, kVth);
  EXPECT_FALSE(n.IsDesigned());
  for (double x : {0.0, 1.0, 500.0, -3.0}) EXPECT_EQ(n.Process(x), x);
}

TEST(StageInputNetwork, IsLinearBelowTheThreshold) {
  const double t = 1.0 / kRate;
  // The highest output here, for vc -1.5 and x 1, is about 2.29, still below kVth, so no pair
  // conducts.
  for (double vc : {0.0, 0.4, -1.5}) {
    for (double x : {0.0, 0.3, -2.0, 1.0}) {
      SCOPED_TRACE(testing::Message() << "vc " << vc << " x " << x);
      StageInputNetwork n = MakeNetwork();
      n.capacitorVoltage = vc;
      // Over one time step the capacitor acts like a series resistance of t / kC, about 9267 ohms.
      // With vc 0 and x 1 the output is 529980 / 539247, about 0.983.
      const double expected = ((kR1 + kR2) * x - kR2 * vc) / (kR1 + kR2 + t / kC);
      EXPECT_NEAR(n.Process(x), expected, 1e-12);
    }
  }
}

TEST(StageInputNetwork, ConstantInputDecaysToZero) {
  StageInputNetwork n = MakeNetwork();
  const double first = n.Process(1.0);
  EXPECT_NEAR(first, 1.0, 0.02);
  double y = first;
  // The capacitor charges until it blocks the input. Each sample keeps about 98.3% of the output,
  // so 4800 samples leave practically nothing.
  for (int i = 0; i < 4800; ++i) y = n.Process(1.0);
  EXPECT_LT(std::fabs(y), 1e-6);
}

TEST(StageInputNetwork, ConductsAboveTheThreshold) {
  StageInputNetwork n = MakeNetwork();
  const double small = n.Process(2.0);
  // Empties the capacitor again, so the charge from the first sample does not lower the second
  // output.
  n.capacitorVoltage = 0;
  const double large = n.Process(100.0);
  EXPECT_GE(large, kVth);
  // Far below the linear output of about 100 V.
  EXPECT_LT(large, 0.5 * 100.0);
  EXPECT_NEAR(small, 2.0 * (kR1 + kR2) / (kR1 + kR2 + 1.0 / kRate / kC), 1e-9);
}

// The closed form written out step by step, as a reference for the network's rearranged
// arithmetic: the same output and the same capacitor charge in both regions.
struct ReferenceNetwork {
  double r1, c, r2, k, r, vth, t, vc = 0;
  double Process(double x) {
    const double tc = t / c, g1 = 1 / (r1 + tc), p = 2 * k * r * r;
    const double f = p * (g1 + 1 / r + 1 / r2), dd = r2 / (r1 + tc + r2);
    const double b = (1 + r1 / r2) * x - vc;
    const double cc = p * (b * g1 + vth / r) + 1;
    const double d = -2 * f * cc - 4 * k * r;
    const double e = d * d - 4 * f * f * (cc * cc + 4 * k * r * vth - 1);
    double u = 0, i = 0;
    bool linear = true;
    // The root counts only if e is positive, so that its square root exists, and if it is not
    // below vth. Otherwise the plain divider b * dd applies.
    if (e > 0) {
      u = (-d - std::sqrt(e)) / (2 * f * f);
      linear = u < vth;
    }
    if (linear) {
      u = b * dd;
      i = u / r2;
    } else {
      const double s = std::sqrt(1 + 4 * k * r * (u - vth));
      i = (1 - s) / (2 * k * r * r) + (u - vth) / r + u / r2;
    }
    // The charge changes after u is found, so it first affects the next sample.
    vc += i * tc;
    return u;
  }
};

TEST(StageInputNetwork, MatchesTheClosedFormStepByStep) {
  for (double vth : {kVth, -3.0, 0.5}) {
    SCOPED_TRACE(vth);
    StageInputNetwork n;
    n.SetSampleRate(kRate);
    n.SetParams(kR1, kC, kR2, kK, kR, vth);
    ReferenceNetwork ref{kR1, kC, kR2, kK, kR, vth, 1 / kRate};
    int conducting = 0;
    for (int i = 0; i < 20000; ++i) {
      const double x = 40 * std::sin(0.013 * i) * std::sin(0.0007 * i);
      const double expected = ref.Process(x);
      const double y = n.Process(x);
      if (expected > vth + 1e-6) ++conducting;
      ASSERT_NEAR(y, expected, 1e-9 * (1 + std::fabs(expected))) << i;
      ASSERT_NEAR(n.capacitorVoltage, ref.vc, 1e-9 * (1 + std::fabs(ref.vc))) << i;
    }
    // Without this count, a run that stayed in the linear region would pass without testing
    // conduction.
    EXPECT_GT(conducting, 1000);
  }
}

TEST(StageInputNetwork, SetParamsReportsChanges) {
  StageInputNetwork n = MakeNetwork();
  EXPECT_FALSE(n.SetParams(kR1, kC, kR2, kK, kR, kVth));
  EXPECT_TRUE(n.SetParams(kR1 + 1, kC, kR2, kK, kR, kVth));
  // An out-of-range argument is stored clamped, so it counts as a change every time.
  EXPECT_TRUE(n.SetParams(10.0, kC, kR2, kK, kR, kVth));
  EXPECT_TRUE(n.SetParams(10.0, kC, kR2, kK, kR, kVth));
  // The stored resistance has a floor of 100, so the argument 10 never equals it.
  EXPECT_EQ(n.SeriesResistance(), 100.0);
}

TEST(StageInputNetwork, NewRateEmptiesTheCapacitor) {
  StageInputNetwork n = MakeNetwork();
  for (int i = 0; i < 10; ++i) n.Process(1.0);
  EXPECT_NE(n.capacitorVoltage, 0.0);
  n.SetSampleRate(96000);
  EXPECT_EQ(n.capacitorVoltage, 0.0);
  // A rate of 0 is refused and the previous one stays in force.
  n.SetSampleRate(0);
  EXPECT_EQ(n.SampleRate(), 96000);
}

}  // namespace

}  // namespace vorlex
