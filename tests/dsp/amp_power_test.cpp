/*
 * Checks a linear ramp, a power stage made of a crossover shaper and output rails, and a section
 * of shelf and pass filters. The tests set parameters, run samples one at a time and compare the
 * results with values worked out by hand or taken from the stage's own rail curve. Gain and rail
 * changes glide over 240 samples by default, so a test of settled output first sets the ramp
 * length to 0 or jumps to the targets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dsp/power_amp.h"
#include "dsp/power_filters.h"

namespace vorlex {

namespace {

// 1 / sqrt(3), the point where u cubed has slope 1. The shaper cubes kKnee * x / range, so at x =
// range the cubic part gives a third of the range and meets the straight line of slope 1 without a
// corner.
constexpr double kKnee = 0.57735026918962576451;

TEST(LinearRamp, ReachesTheTargetExactlyOnTheLastSample) {
  LinearRamp ramp;
  ramp.Retarget(1.0, 240);
  EXPECT_EQ(ramp.current, 1.0);  // the first retarget jumps
  ramp.Retarget(0.3, 240);
  // After call i the ramp stands at 1 - 0.7 * i / 240, for example 0.65 after 120 calls.
  for (int i = 1; i < 240; ++i) {
    ramp.Next();
    ASSERT_NEAR(ramp.current, 1.0 - 0.7 * i / 240.0, 1e-12);
  }
  EXPECT_EQ(ramp.Next(), 0.3);
  EXPECT_EQ(ramp.Next(), 0.3);
  // A retarget during a ramp continues from where it stands; length 0 jumps.
  ramp.Retarget(1.3, 10);
  // Five of the ten steps from 0.3 to 1.3 reach 0.8, so the first of five steps down to 0 gives
  // 0.64.
  for (int i = 0; i < 5; ++i) ramp.Next();
  ramp.Retarget(0.0, 5);
  EXPECT_NEAR(ramp.Next(), 0.8 - 0.8 / 5, 1e-12);
  ramp.Retarget(7.0, 0);
  EXPECT_EQ(ramp.current, 7.0);
}

// A power amp with its ramps and crossfades off, so settings apply at once.
PowerAmpStage Immediate(double amountPercent, double range, double gain, double railPos,
                        double railNeg) {
  PowerAmpStage stage;
  // The length has to be 0 before the settings arrive, because a new stage glides even to its
  // first gain.
  stage.SetRampLength(0);
  stage.SetParams(15000, amountPercent, range, gain, 50, 50, railPos, railNeg, 2);
  return stage;
}

TEST(PowerAmpStage, GainChangeReachesItsTargetOnThe240thSample) {
  PowerAmpStage stage;
  stage.SetParams(15000, 50, 50, 30, 50, 50, 300, -270, 2);
  for (int i = 1; i < 240; ++i) {
    stage.Process(0.01);
    ASSERT_LT(stage.CurrentGain(), 30.0) << i;
  }
  stage.Process(0.01);
  EXPECT_EQ(stage.CurrentGain(), 30.0);
}

TEST(PowerAmpStage, CrossoverShaper) {
  struct Case {
    const char* what;
    double amountPercent, range, gain, x;
    double beforeRails;  // the shaper's output scaled back to volts
  };
  // With r = 20 the full loss is 2 * 20 / 3, about 13.33, so 20 at gain 10 enters the shaper as
  // 200 and leaves it as about 186.67.
  const double r = 20.0;
  const Case cases[] = {
      {"amount 0 is the identity", 0, r, 10, 3.3, 33.0},
      {"amount 0, negative", 0, r, 10, -7.0, -70.0},
      {"full amount, large input loses 2/3 of the range", 100, r, 10, 20.0, 200.0 - 2 * r / 3},
      {"full amount, large negative input", 100, r, 10, -20.0, -200.0 + 2 * r / 3},
      {"half amount at the knee", 50, r, 1, r, r - 0.5 * (r - r / 3)},
      {"full amount, small input is suppressed", 100, r, 1, 0.01,
       std::pow(kKnee * 0.01 / r, 3) * r / kKnee},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PowerAmpStage stage = Immediate(c.amountPercent, c.range, c.gain, 1000, -1000);
    // Sending the expected voltage through the stage's own rail curve leaves only the shaper to be
    // compared, however little the rails bend it.
    EXPECT_NEAR(stage.Process(c.x), stage.rails.Curve(c.beforeRails), 1e-9);
  }
}

TEST(PowerAmpStage, RailsBoundTheOutput) {
  PowerAmpStage stage = Immediate(80, 25, 160, 408, -366);
  // At gain 160 the ends of the sweep reach nearly 8000 V before the rails, far past both limits.
  for (double x = -50; x <= 50; x += 0.01) {
    const double y = stage.Process(x);
    ASSERT_LE(y, 408 + 1e-9);
    ASSERT_GE(y, -366 - 1e-9);
  }
  EXPECT_NEAR(stage.Process(50), 408, 1e-6);
  // The normalising factor follows the rail of larger magnitude, 408 rather than 366.
  EXPECT_NEAR(stage.InverseMaxRail(), 1.0 / 408, 1e-15);
}

// Lowering the rails crossfades the rail clipper over the ramp; the factor that normalises
// the output follows the same weight, so the normalised output never exceeds 1.
TEST(PowerAmpStage, NormalisedOutputStaysWithinOneWhileTheRailsFade) {
  for (double newRail : {4.5, 60.0, 1000.0}) {
    SCOPED_TRACE(newRail);
    PowerAmpStage stage;
    stage.SetParams(15000, 20, 10, 50, 50, 50, 600, -600, 2);
    // Ends the glides of the first settings, so the next SetParams fades from settled 600 V rails.
    stage.JumpToTargets();
    const double x = 50.0;  // drives the rails into clipping
    stage.SetParams(15000, 20, 10, 50, 50, 50, newRail, -newRail, 2);
    ASSERT_GT(stage.rails.Remaining(), 0);
    double previous = stage.Process(x) * stage.InverseMaxRail();
    int samples = 1;
    while (stage.rails.Remaining() > 0) {
      const double y = stage.Process(x) * stage.InverseMaxRail();
      ASSERT_LE(std::fabs(y), 1.0 + 1e-9) << samples;
      ASSERT_LT(std::fabs(y - previous), 0.05) << samples;
      previous = y;
      ++samples;
    }
    // The fade lasts one sample more than the ramp length, counting the call before the loop.
    EXPECT_EQ(samples, 241);
    EXPECT_DOUBLE_EQ(stage.InverseMaxRail(), 1.0 / newRail);
  }
}

TEST(PowerAmpStage, BandwidthFilterIsOffOnlyAbove19000Hz) {
  PowerAmpStage stage;
  stage.SetParams(19000, 50, 50, 10, 50, 50, 300, -270, 2);
  EXPECT_TRUE(stage.bandwidthFilter.enabled);
  EXPECT_EQ(stage.bandwidthFilter.Params().frequencyHz, 19000);
  stage.SetParams(19000.1, 50, 50, 10, 50, 50, 300, -270, 2);
  EXPECT_FALSE(stage.bandwidthFilter.enabled);
}

TEST(PowerAmpStage, CouplingNetworkFollowsGainAndRails) {
  PowerAmpStage stage;
  stage.SetParams(15000, 50, 50, 162, 20, 60, 408, -366, 7);
  // The fifth argument gives 1000 + 4700 * 20 = 95000 ohms. With 470000 ohms added, a 7 Hz corner
  // needs about 40 nF.
  const double r1 = 1000 + 4700 * 20.0;
  EXPECT_DOUBLE_EQ(stage.couplingNetwork.SeriesResistance(), r1);
  EXPECT_NEAR(stage.couplingNetwork.Capacitance(), 1 / (2 * M_PI * 7 * (r1 + 470000)), 1e-20);
  // The gain enters clamped to 100.
  EXPECT_DOUBLE_EQ(stage.couplingNetwork.Threshold(), 0.9 * 366 / 100);
}

TEST(PowerFilterSection, DesignsFollowTheKnobs) {
  PowerFilterSection filters(96000);
  // Each knob scales its maximum gain: resonance 100 gives the full 9 dB and presence 25 a quarter
  // of 12 dB. The upper shelf gets a quarter of 12 / 2.4, which is 1.25 dB.
  filters.SetParams(100, 25, 80, 9, 2000, 12);
  const auto& resonance = filters.resonanceShelf.Params();
  EXPECT_EQ(resonance.type, BiquadType::LowShelf2);
  EXPECT_DOUBLE_EQ(resonance.frequencyHz, 80);
  EXPECT_DOUBLE_EQ(resonance.gainDb, 9);
  const auto& presence = filters.presenceShelf.Params();
  EXPECT_DOUBLE_EQ(presence.gainDb, 3);
  EXPECT_DOUBLE_EQ(presence.q, 0.4);
  const auto& upper = filters.upperPresenceShelf.Params();
  EXPECT_DOUBLE_EQ(upper.frequencyHz, 7400);
  EXPECT_DOUBLE_EQ(upper.gainDb, 12 / 2.4 * 0.25);
  EXPECT_DOUBLE_EQ(filters.subsonicHighPass.Params().frequencyHz, 6);
  EXPECT_DOUBLE_EQ(filters.topLowPass.Params().frequencyHz, 22000);
  // Settings are clamped into their ranges.
  filters.SetParams(150, -3, 0.5, 300, 20000, -300);
  EXPECT_EQ(filters.Resonance(), 100);
  EXPECT_EQ(filters.Presence(), 0);
  EXPECT_EQ(filters.ResonanceHz(), 1);
  EXPECT_EQ(filters.ResonanceGainMaxDb(), 100);
  EXPECT_EQ(filters.PresenceHz(), 10000);
  EXPECT_EQ(filters.PresenceGainMaxDb(), -100);
}

}  // namespace

}  // namespace vorlex
