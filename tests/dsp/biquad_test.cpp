/*
 * Tests a biquad filter on two levels: the pure design step, from parameters to coefficients to
 * magnitude, and the stateful filter that runs those coefficients over samples. Designs are held
 * against known filter properties and textbook formulas, then serve as the reference for measured
 * output. A filter keeps current coefficients apart from target ones: a redesign either jumps to
 * the target or glides there, one step per Process call. The remaining tests pin down how that
 * glide ends and how it interacts with settling, disabling, refused designs and sample rate
 * changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/biquad.h"

namespace vorlex {

namespace {

constexpr double kRate = 48000.0;

// Takes an amplitude ratio, so a Q of 2 reads as 6.02 dB. A gain of 0 would give minus infinity.
double Db(double gain) {
  return 20.0 * std::log10(gain);
}

// Output amplitude (from the RMS over whole periods in the second half of one second) of a
// non-gliding filter driven by a sine of whole hertz: checks Process against the designed
// response.
double MeasuredGain(Biquad& filter, double frequencyHz) {
  double sumSquares = 0.0;
  const int n = static_cast<int>(kRate);
  for (int i = 0; i < n; ++i) {
    const double y = filter.Process(std::sin(2.0 * std::numbers::pi * frequencyHz * i / kRate));
    // Skipping the first half drops the start-up transient. An odd frequency leaves half a period
    // in the remaining half second, but the square of a sine repeats every half period, so the
    // mean is still exact.
    if (i >= n / 2) sumSquares += y * y;
  }
  return std::sqrt(2.0 * sumSquares / (n / 2));
}

struct ResponseCase {
  const char* what;
  BiquadParams params;
  double probeHz;
  double expectedDb;
  // Tight where the expected gain is exact, wide where it is only an asymptote: the low-pass two
  // octaves up is taken as 2 * 12 dB of slope and gets 0.6 dB.
  double toleranceDb;
};

// Gains that follow from the filter definitions, not from the code: cookbook second-order
// low- and high-passes have |H(f0)| = Q, band-passes Q or 1 at f0, shelves reach their gain
// at the far end, first-order filters are 3 dB down at f0, all-passes are flat.
TEST(Biquad, MagnitudeResponseAtAndAwayFromTheCorner) {
  const double q = 2.0;
  // The band-pass probed at a hundredth of its centre shows how a skirt value is derived: the gain
  // there is close to 0.01 / Q = 0.005, or -46 dB.
  const ResponseCase cases[] = {
      {"low-pass 2 at f0", {1000, q, 0, 0, BiquadType::LowPass2}, 1000, Db(q), 1e-6},
      {"low-pass 2 far below", {1000, q, 0, 0, BiquadType::LowPass2}, 10, 0.0, 1e-3},
      {"low-pass 2 two octaves up", {1000, 0.7071, 0, 0, BiquadType::LowPass2}, 4000, -24.0, 0.6},
      {"high-pass 2 at f0", {1000, q, 0, 0, BiquadType::HighPass2}, 1000, Db(q), 1e-6},
      {"high-pass 2 far above", {1000, q, 0, 0, BiquadType::HighPass2}, 20000, 0.0, 0.05},
      {"high-pass 1 at f0", {1000, 1, 0, 0, BiquadType::HighPass1}, 1000, -3.0103, 1e-3},
      {"low-pass 1 at f0", {1000, 1, 0, 0, BiquadType::LowPass1}, 1000, -3.0103, 1e-3},
      {"band-pass skirt at f0", {2000, q, 0, 0, BiquadType::BandPassSkirt}, 2000, Db(q), 1e-6},
      {"band-pass peak at f0", {2000, q, 0, 0, BiquadType::BandPassPeak}, 2000, 0.0, 1e-9},
      {"band-pass peak far below",
       {2000, q, 0, 0, BiquadType::BandPassPeak},
       20,
       Db(0.01 / q),
       0.1},
      {"peaking at f0", {3000, q, 9, 0, BiquadType::Peaking}, 3000, 9.0, 1e-6},
      {"peaking far away", {3000, q, 9, 0, BiquadType::Peaking}, 30, 0.0, 0.01},
      {"all-pass 2 anywhere", {3000, q, 0, 0, BiquadType::AllPass2}, 700, 0.0, 1e-9},
      {"all-pass 1 anywhere", {3000, 1, 0, 0, BiquadType::AllPass1}, 700, 0.0, 1e-9},
      {"low shelf 2 at DC", {200, 0.7071, 6, 0, BiquadType::LowShelf2}, 0, 6.0, 1e-6},
      {"low shelf 2 near Nyquist", {200, 0.7071, 6, 0, BiquadType::LowShelf2}, 23999, 0.0, 1e-3},
      {"high shelf 2 near Nyquist",
       {5000, 0.7071, -8, 0, BiquadType::HighShelf2},
       24000,
       -8.0,
       1e-3},
      {"high shelf 2 at DC", {5000, 0.7071, -8, 0, BiquadType::HighShelf2}, 0, 0.0, 1e-6},
      {"low shelf 1 boost at DC", {300, 1, 6, 0, BiquadType::LowShelf1}, 0, 6.0, 1e-9},
      {"low shelf 1 cut at DC", {300, 1, -6, 0, BiquadType::LowShelf1}, 0, -6.0, 1e-9},
      {"low shelf 1 at Nyquist", {300, 1, 6, 0, BiquadType::LowShelf1}, 24000, 0.0, 1e-6},
      {"high shelf 1 boost at Nyquist",
       {3000, 1, 10, 0, BiquadType::HighShelf1},
       24000,
       10.0,
       1e-6},
      {"high shelf 1 cut at Nyquist",
       {3000, 1, -10, 0, BiquadType::HighShelf1},
       24000,
       -10.0,
       1e-6},
      {"high shelf 1 at DC", {3000, 1, 10, 0, BiquadType::HighShelf1}, 0, 0.0, 1e-9},
      {"identity", {3000, 1, 10, 0, BiquadType::Identity}, 1234, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto k = DesignBiquadCoefficients(c.params, kRate);
    ASSERT_TRUE(k.has_value());
    EXPECT_NEAR(Db(BiquadMagnitude(*k, c.probeHz, kRate)), c.expectedDb, c.toleranceDb);
  }
}

TEST(Biquad, NotchRemovesItsFrequency) {
  const auto k = DesignBiquadCoefficients({1500, 4, 0, 0, BiquadType::Notch}, kRate);
  ASSERT_TRUE(k);
  // Compared as a plain ratio, because the decibel value of a perfect null is minus infinity.
  EXPECT_LT(BiquadMagnitude(*k, 1500, kRate), 1e-9);
  EXPECT_NEAR(BiquadMagnitude(*k, 15, kRate), 1.0, 1e-4);
}

// A few coefficient sets written out from the textbook formulas (w = 2 pi f / fs,
// alpha = sin w / 2Q, c = cos w, u = tan(w/2)), then normalised by a0.
TEST(Biquad, CoefficientsMatchTheTextbookFormulas) {
  const double f = 1000, q = 0.8, fs = kRate;
  const double w = 2 * std::numbers::pi * f / fs, alpha = std::sin(w) / (2 * q), c = std::cos(w);
  const double u = std::tan(w / 2);

  const auto lp = *DesignBiquadCoefficients({f, q, 0, 0, BiquadType::LowPass2}, fs);
  const double a0 = 1 + alpha;
  EXPECT_NEAR(lp.b0, (1 - c) / 2 / a0, 1e-15);
  EXPECT_NEAR(lp.b1, (1 - c) / a0, 1e-15);
  EXPECT_NEAR(lp.b2, (1 - c) / 2 / a0, 1e-15);
  EXPECT_NEAR(lp.a1, -2 * c / a0, 1e-15);
  EXPECT_NEAR(lp.a2, (1 - alpha) / a0, 1e-15);
  EXPECT_EQ(lp.a0, 1.0);
  EXPECT_TRUE(lp.secondOrder);

  const auto ap1 = *DesignBiquadCoefficients({f, q, 0, 0, BiquadType::AllPass1}, fs);
  // The numerator (p, -1) is the negated mirror image of the denominator (1, -p), with p = (1 - u)
  // / (1 + u). That symmetry keeps the magnitude at 1 for every frequency, so b0 and a1 must
  // change together.
  EXPECT_NEAR(ap1.b0, (1 - u) / (1 + u), 1e-15);
  EXPECT_EQ(ap1.b1, -1.0);
  EXPECT_NEAR(ap1.a1, -(1 - u) / (1 + u), 1e-15);
  EXPECT_EQ(ap1.b2, 0.0);
  EXPECT_EQ(ap1.a2, 0.0);
  EXPECT_FALSE(ap1.secondOrder);

  // A is the square root of the peak gain. At the centre frequency the response reduces to (alpha
  // * A) / (alpha / A) = A * A, here 10^(5/20) or about 1.78.
  const double gainDb = 5, A = std::pow(10, gainDb / 40);
  const auto pk = *DesignBiquadCoefficients({f, q, gainDb, 0, BiquadType::Peaking}, fs);
  const double pa0 = 1 + alpha / A;
  EXPECT_NEAR(pk.b0, (1 + alpha * A) / pa0, 1e-15);
  EXPECT_NEAR(pk.b2, (1 - alpha * A) / pa0, 1e-15);
  EXPECT_NEAR(pk.a2, (1 - alpha / A) / pa0, 1e-15);

  // The fourth parameter is an overall gain in dB. It ends up in outputGain as a linear factor,
  // about 0.501 here, and not in the b coefficients.
  const auto gained = *DesignBiquadCoefficients({f, q, 0, -6, BiquadType::Identity}, fs);
  EXPECT_NEAR(gained.outputGain, std::pow(10, -6.0 / 20), 1e-15);
}

TEST(Biquad, DesignClampsAndRefuses) {
  Biquad filter;
  ASSERT_TRUE(filter.Design({500, 1, 0, 0, BiquadType::LowPass2}, false));
  // Designed without a glide, so this is a settled state that each refused design below must leave
  // untouched.
  const auto before = filter.TargetCoefficients();

  // NaN needs its own entry because it compares false with everything: a check written as
  // frequency <= 0 would let it through.
  const BiquadParams refused[] = {
      {0, 1, 0, 0, BiquadType::LowPass2},          {-10, 1, 0, 0, BiquadType::LowPass2},
      {500, 0, 0, 0, BiquadType::LowPass2},        {500, 1, 0, 0, static_cast<BiquadType>(15)},
      {500, 1, 0, 0, static_cast<BiquadType>(-1)}, {std::nan(""), 1, 0, 0, BiquadType::LowPass2},
  };
  for (const auto& p : refused) {
    EXPECT_FALSE(filter.Design(p, false));
    EXPECT_EQ(filter.TargetCoefficients().b0, before.b0);
    EXPECT_EQ(filter.Params().frequencyHz, 500);
  }

  // Above 0.99 of Nyquist the design is made at that limit.
  const auto high = *DesignBiquadCoefficients({30000, 1, 0, 0, BiquadType::LowPass2}, kRate);
  // Nyquist is 24000 Hz at this rate, and 0.99 of it is 23760.
  const auto limit = *DesignBiquadCoefficients({23760, 1, 0, 0, BiquadType::LowPass2}, kRate);
  EXPECT_EQ(high.b0, limit.b0);
  EXPECT_EQ(high.a1, limit.a1);

  // Gain and Q are clamped and stored clamped; the frequency is stored as given.
  ASSERT_TRUE(filter.Design({30000, 500, 300, 0, BiquadType::Peaking}, false));
  EXPECT_EQ(filter.Params().gainDb, 120.0);
  EXPECT_EQ(filter.Params().q, 100.0);
  // Keeping 30000 instead of the limited 23760 preserves the request for a redesign at a higher
  // rate, where the limit lies further up.
  EXPECT_EQ(filter.Params().frequencyHz, 30000.0);
}

TEST(Biquad, FreshFilterGlidesFromIdentityToItsDesignAndStops) {
  Biquad filter(kRate, {2000, 0.7071, 0, 0, BiquadType::LowPass2});
  filter.enabled = true;
  // The glide has a long way to go: b0 starts at 1 and heads for about 0.0144.
  const auto target = filter.TargetCoefficients();
  EXPECT_TRUE(filter.IsGliding());
  EXPECT_EQ(filter.CurrentCoefficients().b0, 1.0);

  // Near the identity at first: a constant 1 passes almost unchanged.
  EXPECT_NEAR(filter.Process(1.0), 1.0, 0.15);
  // Starts at 1 because the Process call above has already taken the first step. The bound in the
  // loop turns a glide that never ends into a failure instead of a hang.
  int steps = 1;
  while (filter.IsGliding() && steps < 1000) {
    filter.Process(1.0);
    ++steps;
  }
  EXPECT_FALSE(filter.IsGliding());
  EXPECT_LT(steps, 200);
  const auto reached = filter.CurrentCoefficients();
  // Snapped coefficients move on past their target by a tenth of the remaining difference
  // in the step that ends the glide, so they end within 10 % of their targets.
  EXPECT_NEAR(reached.b0, target.b0, std::fabs(0.1 * target.b0) * 1.0001);
  EXPECT_NEAR(reached.a1, target.a1, std::fabs(0.1 * target.a1) * 1.0001);
  // Once stopped the coefficients stay where they are.
  filter.Process(1.0);
  EXPECT_EQ(filter.CurrentCoefficients().b0, reached.b0);
}

TEST(Biquad, FirstOrderGlideEnds) {
  // The unused b2/a2 count as reached (a threshold of 0 with a difference of 0).
  Biquad filter(kRate, {300, 1, 0, 0, BiquadType::HighPass1});
  int steps = 0;
  // The filter is never enabled here, so this also requires the glide to advance while the filter
  // is disabled.
  while (filter.IsGliding() && steps < 10000) {
    filter.Process(0.5);
    ++steps;
  }
  EXPECT_FALSE(filter.IsGliding());
}

TEST(Biquad, SecondToFirstOrderRedesignClearsTheUnusedCoefficients) {
  Biquad filter(kRate, {300, 1, 0, 0, BiquadType::LowPass2});
  // Jumping to the second-order design first makes the current b2 and a2 nonzero. Otherwise the
  // check below would have little to clear.
  filter.Design({300, 1, 0, 0, BiquadType::LowPass2}, false);
  filter.Design({300, 1, 0, 0, BiquadType::LowPass1}, true);
  // One step has to be enough: b2 and a2 are dropped to exactly 0 at once, while the other
  // coefficients may still be gliding.
  filter.Process(0.0);
  EXPECT_EQ(filter.CurrentCoefficients().b2, 0.0);
  EXPECT_EQ(filter.CurrentCoefficients().a2, 0.0);
}

TEST(Biquad, SettledFilterEqualsTheDesignWithoutGlide) {
  const BiquadParams params{800, 1.3, 4, 0, BiquadType::Peaking};
  Biquad glided(kRate, params);
  Biquad direct(kRate, params);
  direct.Design(params, false);
  glided.enabled = direct.enabled = true;

  const double x = 0.25;
  // Settling must also finish the pending glide of the first filter, since its constructor started
  // one. If only the delay state were set, the two outputs would drift apart in the loop below.
  EXPECT_NEAR(glided.SettleToInput(x), direct.SettleToInput(x), 1e-15);
  for (int i = 0; i < 200; ++i) {
    const double in = std::sin(0.01 * i);
    // Exact equality is intended: with the same coefficients and the same state, both filters do
    // identical arithmetic.
    ASSERT_EQ(glided.Process(in), direct.Process(in)) << i;
  }
  EXPECT_FALSE(glided.IsGliding());
}

TEST(Biquad, SettleToInputGivesTheSteadyStateOutput) {
  Biquad highPass(kRate, {100, 1, 0, 0, BiquadType::HighPass1});
  highPass.enabled = true;
  EXPECT_NEAR(highPass.SettleToInput(5.0), 0.0, 1e-15);
  // A high-pass blocks a constant, so its steady output is 0. Without the primed state the sudden
  // 5.0 would pass through as a decaying step.
  for (int i = 0; i < 100; ++i) EXPECT_NEAR(highPass.Process(5.0), 0.0, 1e-12);

  Biquad shelf(kRate, {300, 1, 6, 0, BiquadType::LowShelf1});
  shelf.enabled = true;
  const double settled = shelf.SettleToInput(1.0);
  // A low shelf applies its full gain at DC, so 6 dB turns an input of 1 into about 1.995.
  EXPECT_NEAR(settled, std::pow(10, 6.0 / 20), 1e-12);
  for (int i = 0; i < 100; ++i) EXPECT_NEAR(shelf.Process(1.0), settled, 1e-12);
}

TEST(Biquad, ProcessFollowsTheDesignedResponse) {
  const struct {
    BiquadParams params;
    double probeHz;
  } cases[] = {
      {{1000, 0.7071, 0, 0, BiquadType::LowPass2}, 3000},
      {{200, 0.7071, 0, -3, BiquadType::HighPass2}, 100},
      {{2500, 3, -12, 0, BiquadType::Peaking}, 2500},
      {{5000, 1, 6, 0, BiquadType::HighShelf1}, 12000},
  };
  for (const auto& c : cases) {
    Biquad filter(kRate, c.params);
    // The constructor leaves the filter gliding, and a finished glide may rest up to 10 % away
    // from the target. Jumping to the design is what makes the 0.1 % comparison below possible.
    filter.Design(c.params, false);
    filter.enabled = true;
    const auto k = filter.TargetCoefficients();
    // BiquadMagnitude leaves the output gain out, so it is multiplied in. The high-pass case with
    // its -3 dB depends on this.
    const double expected = BiquadMagnitude(k, c.probeHz, kRate) * k.outputGain;
    EXPECT_NEAR(MeasuredGain(filter, c.probeHz), expected, 1e-3 * expected);
  }
}

TEST(Biquad, DisabledFilterPassesInputButKeepsItsStateMoving) {
  const BiquadParams params{500, 0.7071, 0, 0, BiquadType::LowPass2};
  Biquad disabled(kRate, params), reference(kRate, params);
  disabled.Design(params, false);
  reference.Design(params, false);
  reference.enabled = true;
  std::vector<double> input(300);
  // The offset adds a constant part to the sine, so the state being compared holds both slow and
  // fast content.
  for (size_t i = 0; i < input.size(); ++i) input[i] = std::sin(0.05 * i) + 0.3;
  for (double x : input) {
    EXPECT_EQ(disabled.Process(x), x);
    reference.Process(x);
  }
  // Enabled later, it continues exactly like a filter that ran all along.
  disabled.enabled = true;
  // Matching to the last bit shows that enabling in mid-stream does not resume from stale state,
  // which would be heard as a jump.
  EXPECT_EQ(disabled.Process(0.7), reference.Process(0.7));
}

TEST(Biquad, SampleRateChangesRedesignWithGlide) {
  Biquad filter(-1, {1000, 1, 0, 0, BiquadType::LowPass2});
  EXPECT_EQ(filter.SampleRate(), 48000.0);
  // Ends the glide begun by the constructor, so that a glide seen later can only come from
  // SetSampleRate.
  filter.Design(filter.Params(), false);
  filter.SetSampleRate(0);
  filter.SetSampleRate(-5);
  EXPECT_EQ(filter.SampleRate(), 48000.0);
  // A refused rate must not trigger a redesign either, and a running glide would reveal one.
  EXPECT_FALSE(filter.IsGliding());
  filter.SetSampleRate(96000);
  EXPECT_EQ(filter.SampleRate(), 96000.0);
  EXPECT_TRUE(filter.IsGliding());
  const auto at96 = *DesignBiquadCoefficients({1000, 1, 0, 0, BiquadType::LowPass2}, 96000);
  // The target takes the new design at once, while the current coefficients are still on their
  // way.
  EXPECT_EQ(filter.TargetCoefficients().b0, at96.b0);

  Biquad plot;
  // Configure sets the rate, enables the filter and jumps to the design in one call, unlike the
  // constructor, which leaves it disabled and gliding.
  plot.Configure(44100, 100, 0.7, 3, BiquadType::LowShelf2);
  EXPECT_TRUE(plot.enabled);
  EXPECT_FALSE(plot.IsGliding());
  EXPECT_EQ(plot.SampleRate(), 44100.0);
}

}  // namespace

}  // namespace vorlex
