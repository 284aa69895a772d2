/*
 * Checks a tone stack of four filters in series (high-pass, bass shelf, mid peak, treble shelf)
 * whose parameters are interpolated from knob positions of 0 to 100. One test rebuilds the four
 * designs from the interpolation rules, multiplies their magnitudes and compares the product with
 * the sine response measured through Process. The others read the parameters of single filters.
 * Knobs are set before SetParams, the call that turns positions and ranges into designs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dsp/biquad.h"
#include "dsp/tone_stack.h"

namespace vorlex {

namespace {

constexpr double kRate = 48000.0;

// Different MIN and MAX everywhere, so that a wrong interpolation shows.
constexpr ToneStackValues kValues{30,  90,  -12, 6,    80,  400, -18,  4,
                                  0.4, 2.0, 300, 1500, -10, 8,   1200, 6000};

double Lerp(double lo, double hi, double f) {
  return lo + (hi - lo) * f;
}

// The response the four designs should have, from the interpolation rules.
double ExpectedMagnitude(double bass, double mid, double treble, double hz) {
  const auto& v = kValues;
  const double b = bass / 100, m = mid / 100, t = treble / 100;
  const BiquadParams designs[] = {
      {Lerp(v[0], v[1], b), 0.7, 0, 0, BiquadType::HighPass1},
      {Lerp(v[4], v[5], std::pow(b, 0.1)), 0.7, Lerp(v[2], v[3], b), 0, BiquadType::LowShelf1},
      {Lerp(v[10], v[11], m), Lerp(v[8], v[9], m), Lerp(v[6], v[7], m), 0, BiquadType::Peaking},
      {Lerp(v[14], v[15], t), 0.7, Lerp(v[12], v[13], t), 0, BiquadType::HighShelf1},
  };
  double magnitude = 1;
  for (const auto& d : designs)
    magnitude *= BiquadMagnitude(*DesignBiquadCoefficients(d, kRate), hz, kRate);
  return magnitude;
}

// Amplitude of the tone stack's steady response to a unit sine.
double MeasuredMagnitude(ToneStack& stack, double hz) {
  // The discarded first second lets the transient die out, including the tail of the previous
  // frequency, since one stack serves all three.
  const int settle = 48000, measure = 48000;
  double sumSin = 0, sumCos = 0;
  for (int i = 0; i < settle + measure; ++i) {
    const double phase = 2 * std::numbers::pi * hz * i / kRate;
    const double y = stack.Process(std::sin(phase));
    if (i >= settle) {
      sumSin += y * std::sin(phase);
      sumCos += y * std::cos(phase);
    }
  }
  // Over whole periods each sum is half the sample count times one quadrature part, so the result
  // does not depend on the phase shift.
  return 2 * std::hypot(sumSin, sumCos) / measure;
}

TEST(ToneStack, ResponseFollowsTheKnobs) {
  struct Knobs {
    double bass, mid, treble;
  };
  for (const Knobs& k : {Knobs{0, 0, 0}, Knobs{50, 50, 50}, Knobs{100, 30, 80}}) {
    ToneStack stack(kRate);
    stack.bass = k.bass;
    stack.mid = k.mid;
    stack.treble = k.treble;
    stack.SetParams(kValues, 0);
    for (double hz : {60.0, 700.0, 4000.0}) {
      SCOPED_TRACE(testing::Message() << k.bass << "/" << k.mid << "/" << k.treble << " at " << hz);
      const double expected = ExpectedMagnitude(k.bass, k.mid, k.treble, hz);
      EXPECT_NEAR(MeasuredMagnitude(stack, hz) / expected, 1.0, 2e-3);
    }
  }
}

TEST(ToneStack, BassFrequencyFollowsTheTenthRootOfTheKnob) {
  ToneStack stack(kRate);
  stack.bass = 50;
  stack.SetParams(kValues, 0);
  // 0.5 to the power 0.1 is about 0.933, giving 378.6 Hz where a linear knob would give 240.
  EXPECT_NEAR(stack.bassShelf.Params().frequencyHz, 80 + 320 * std::pow(0.5, 0.1), 1e-9);
  EXPECT_NEAR(stack.bassShelf.Params().gainDb, -3, 1e-12);
  EXPECT_NEAR(stack.highPass.Params().frequencyHz, 60, 1e-12);
  // Nothing here sets mid, so 0.4 + 1.6 * 0.5 = 1.2 also pins its default at 50.
  EXPECT_NEAR(stack.midPeak.Params().q, 1.2, 1e-12);
}

TEST(ToneStack, KnobEndsGiveMinAndMax) {
  ToneStack stack(kRate);
  stack.bass = stack.mid = stack.treble = 0;
  stack.SetParams(kValues, 0);
  EXPECT_EQ(stack.trebleShelf.Params().frequencyHz, 1200);
  EXPECT_EQ(stack.bassShelf.Params().gainDb, -12);
  stack.bass = stack.mid = stack.treble = 100;
  // The second argument is a gain in dB, which the treble shelf carries as a linear factor of
  // about 0.794.
  stack.SetParams(kValues, -2);
  EXPECT_EQ(stack.trebleShelf.Params().frequencyHz, 6000);
  EXPECT_EQ(stack.midPeak.Params().gainDb, 4);
  EXPECT_EQ(stack.bassShelf.Params().frequencyHz, 400);
  EXPECT_NEAR(stack.trebleShelf.OutputGain(), std::pow(10, -2 / 20.0), 1e-15);
}

}  // namespace

}  // namespace vorlex
