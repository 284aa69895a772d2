// The design plots' curves against the filters' own designed responses, the transfer
// ranges, which edits invalidate which plots, and the one-plot-per-tick rotation.

#include "composer/design_plots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/amp_engine.h"

namespace vorlex {

namespace {

// Checks the cached plot curves against filters designed afresh in the test, then the bookkeeping
// that decides which curve is computed next. The curve tests fill a PlotCurveCache, call one
// Compute method and compare the result with a product of Designed magnitudes or with known
// limits. The later tests follow an edit through marks and valid flags: a changed DNA byte, knob
// or sample rate concerns certain plots, and DesignPlotScheduler::Rotate computes one marked plot
// per call into the cache. Rotate returns that plot's index, or -1 when it computed none, so the
// order of the calls is part of what is checked.
double Lerp(double a, double z, double u) {
  return a + (z - a) * u;
}

// Gives the magnitude as a plain factor, not in dB, so a chain of filters is the product of
// several calls.
double Designed(double rate, double hz, double q, double gainDb, BiquadType type, double at) {
  const auto c = DesignBiquadCoefficients({hz, q, gainDb, 0.0, type}, rate);
  return BiquadMagnitude(*c, at, rate);
}

std::size_t BinOf(double hz, double rate) {
  return static_cast<std::size_t>(std::lround(hz * kPlotImpulseLength / rate));
}

TEST(DesignPlotCurves, ToneStackFollowsItsFilterDesigns) {
  PlotCurveCache cache;
  cache.dna = DefaultAmpDNA;
  // Entries 1, 2 and 3 come back below as the fractions b = 0.2, m = 0.7 and t = 0.9.
  const double knobs[kAmpKnobCount] = {50, 20, 70, 90, 50, 50, 50};
  cache.SetKnobs(knobs);
  cache.ComputeToneStackMagnitude();
  ASSERT_TRUE(cache.toneStackValid);
  const AmpDNAValues v = AmpEngine::DecodeDNA(DefaultAmpDNA);
  const double rate = 48000, b = 0.2, m = 0.7, t = 0.9;
  for (double hz : {100.0, 1000.0, 5000.0}) {
    const std::size_t bin = BinOf(hz, rate);
    const double at = cache.toneStackResponseHz[3][bin];
    // The knob fraction b moves three things: the high-pass frequency, the low shelf's gain and,
    // through b to the power 0.1, the shelf's frequency. At 0.2 that frequency is already about 85
    // % along its range. Index 3 holds the product of the four filters.
    const double expected =
        Designed(rate, Lerp(v.hpfHzMin, v.hpfHzMax, b), 0.7, 0, BiquadType::HighPass1, at) *
        Designed(rate, Lerp(v.bassHzMin, v.bassHzMax, std::pow(b, 0.1)), 0.7,
                 Lerp(v.bassGainDbMin, v.bassGainDbMax, b), BiquadType::LowShelf1, at) *
        Designed(rate, Lerp(v.midHzMin, v.midHzMax, m), Lerp(v.midQMin, v.midQMax, m),
                 Lerp(v.midGainDbMin, v.midGainDbMax, m), BiquadType::Peaking, at) *
        Designed(rate, Lerp(v.trebleHzMin, v.trebleHzMax, t), 0.7,
                 Lerp(v.trebleGainDbMin, v.trebleGainDbMax, t), BiquadType::HighShelf1, at);
    // Dividing makes the tolerance relative, one part in 10000 whatever the level at that
    // frequency.
    EXPECT_NEAR(cache.toneStackResponseMagnitude[3][bin] / expected, 1.0, 1e-4) << hz;
  }
  // A real impulse of 16384 samples has 16384 / 2 + 1 = 8193 distinct bins, the last at half the
  // sample rate.
  EXPECT_EQ(cache.toneStackResponseHz[0].size(), 8193u);
  EXPECT_DOUBLE_EQ(cache.toneStackResponseHz[0].back(), 24000.0);
}

TEST(DesignPlotCurves, PreampResponseCarriesTheTubeGain) {
  PlotCurveCache cache;
  cache.dna = DefaultAmpDNA;
  cache.ComputePreampMagnitude();
  const AmpDNAValues v = AmpEngine::DecodeDNA(DefaultAmpDNA);
  for (int s = 0; s < kPreampStageCount; ++s) {
    const PreampStageValues& stage = v.preamp[s];
    const std::size_t bin = BinOf(1000.0, 48000.0);
    const double at = cache.preampResponseHz[s][bin];
    // The tube gain is given in dB and enters as a factor, 20 dB as 10 for example. Without it the
    // curve would keep its shape but sit at the wrong level.
    const double expected =
        std::pow(10.0, stage.tubeGainDb / 20.0) *
        Designed(48000, stage.acCouplingHz, 0.7, 0, BiquadType::HighPass1, at) *
        Designed(48000, stage.colorHz, 0.7, stage.colorGainDb, BiquadType::HighShelf1, at) *
        Designed(48000, stage.bandwidthHz, 0.7, 0, BiquadType::LowPass1, at);
    EXPECT_NEAR(cache.preampResponseMagnitude[s][bin] / expected, 1.0, 1e-4) << s;
  }
}

TEST(DesignPlotCurves, TransferCurvesAreInvertingAndPowerAmpRangeFollowsRails) {
  PlotCurveCache cache;
  cache.dna = DefaultAmpDNA;
  cache.ComputePreampTransfer();
  EXPECT_EQ(cache.preampTransferInput.front(), -20.0);
  EXPECT_EQ(cache.preampTransferInput.back(), 20.0);
  for (int s = 0; s < kPreampStageCount; ++s) {
    // Only the end points are compared: the output at -20 must exceed the output at +20.
    EXPECT_GT(cache.preampTransferOutput[s].front(), cache.preampTransferOutput[s].back()) << s;
  }
  struct Case {
    std::uint8_t gain, railPos, railNeg;
    double c;
  };
  // 0 dB with 600 V rails: 1.5 * 600; 64 dB with 4.5 V rails: 0.004, raised to 1.
  for (const Case& r : {Case{0, 255, 255, 900.0}, Case{255, 0, 0, 1.0}}) {
    // Written straight into the cache, past SetDNA; the new values take effect because the curve
    // is computed by a direct call, not on a valid flag.
    cache.dna[60] = r.gain;
    cache.dna[61] = r.railPos;
    cache.dna[62] = r.railNeg;
    cache.ComputePowerAmpTransfer();
    EXPECT_NEAR(cache.powerAmpTransferMax, r.c, 1e-9);
    EXPECT_EQ(cache.powerAmpTransferMin, -cache.powerAmpTransferMax);
    EXPECT_NEAR(cache.powerAmpTransferInput.front(), -r.c, 1e-9);
    EXPECT_NEAR(cache.powerAmpTransferInput.back(), r.c, 1e-9);
  }
  // The rails bound the output.
  const AmpDNAValues v = AmpEngine::DecodeDNA(cache.dna);
  // The cache still holds the last case, 64 dB with 4.5 V rails. A linear stage would turn its 1 V
  // input into about 1585 V, so the sweep drives far into both limits.
  for (double y : cache.powerAmpTransferOutput) {
    EXPECT_LE(y, v.railPositiveVolts + 1e-9);
    EXPECT_GE(y, v.railNegativeVolts - 1e-9);
  }
}

TEST(DesignPlotInvalidation, WhichValuesConcernWhichPlots) {
  struct Case {
    int byte;
    PlotSet plots;
  };
  const PlotSet mag = PlotBit(kPlotPreampMagnitude), transfer = PlotBit(kPlotPreampTransfer),
                tone = PlotBit(kPlotToneStack), lin = PlotBit(kPlotPowerAmpLinear),
                pat = PlotBit(kPlotPowerAmpTransfer);
  // Bytes 3 and 14 lie 11 apart and concern the same two plots, while 10 and 43 concern none. Byte
  // 60 is shared by both power amp plots; the cases after it belong to one of them.
  for (const Case& c :
       {Case{0, mag}, Case{2, mag}, Case{3, PlotSet(mag | transfer)},
        Case{14, PlotSet(mag | transfer)}, Case{8, transfer}, Case{9, mag}, Case{10, 0},
        Case{43, 0}, Case{44, tone}, Case{59, tone}, Case{60, PlotSet(lin | pat)}, Case{61, pat},
        Case{66, pat}, Case{67, lin}, Case{72, lin}}) {
    EXPECT_EQ(PlotsConcernedByDNAByte(c.byte), c.plots) << c.byte;
  }
  EXPECT_EQ(PlotsConcernedByKnob(0), 0);
  EXPECT_EQ(PlotsConcernedByKnob(4), 0);
  EXPECT_EQ(PlotsConcernedByKnob(2), tone);
  EXPECT_EQ(PlotsConcernedByKnob(6), lin);

  // The flags are raised by hand, without computing curves, so that what SetDNA and SetKnobs clear
  // shows on its own.
  PlotCurveCache cache;
  cache.preampMagnitudeValid = cache.preampTransferValid = cache.toneStackValid = true;
  cache.powerAmpLinearValid = cache.powerAmpTransferValid = true;
  AmpDNA dna = cache.dna;
  dna[3] = 1;
  cache.SetDNA(dna);
  EXPECT_FALSE(cache.preampMagnitudeValid);
  EXPECT_FALSE(cache.preampTransferValid);
  EXPECT_TRUE(cache.toneStackValid);
  // A NaN in knob 6 counts as a change and clears the linear response, while the zeros before it
  // leave the tone stack valid.
  double knobs[kAmpKnobCount] = {0, 0, 0, 0, 0, 0, std::numeric_limits<double>::quiet_NaN()};
  cache.SetKnobs(knobs);
  EXPECT_TRUE(cache.toneStackValid);
  EXPECT_FALSE(cache.powerAmpLinearValid);
}

TEST(DesignPlotRotation, OnePlotPerTickInTurn) {
  PlotCurveCache cache;
  DesignPlotScheduler scheduler;
  const double knobs[kAmpKnobCount] = {50, 50, 50, 50, 50, 50, 50};
  // A new scheduler starts with every plot marked, and Rotate takes them in index order.
  for (int expected = 0; expected < kPlotCount; ++expected) {
    EXPECT_EQ(scheduler.Rotate(DefaultAmpDNA, knobs, false, cache), expected);
  }
  EXPECT_EQ(scheduler.Rotate(DefaultAmpDNA, knobs, false, cache), -1);
  for (int k = 0; k < kPlotCount; ++k) EXPECT_TRUE(cache.Valid(k)) << k;

  // The stage-1 tube gain concerns both preamp plots; master concerns none.
  AmpDNA edited = DefaultAmpDNA;
  edited[3] += 1;
  double master[kAmpKnobCount] = {50, 50, 50, 50, 80, 50, 50};
  scheduler.MarkEdited(DefaultAmpDNA, DefaultAmpDNA, knobs, master);
  EXPECT_EQ(scheduler.Rotate(DefaultAmpDNA, master, false, cache), -1);
  scheduler.MarkEdited(DefaultAmpDNA, edited, knobs, knobs);
  EXPECT_EQ(scheduler.Rotate(edited, knobs, false, cache), 0);
  EXPECT_EQ(scheduler.Rotate(edited, knobs, false, cache), 1);
  EXPECT_EQ(scheduler.Rotate(edited, knobs, false, cache), -1);

  // A hidden dirty plot waits through the player page and is computed once shown again.
  scheduler.MarkDirty(PlotBit(kPlotToneStack));
  // Hiding the plot, or passing true for the player page, makes Rotate return -1 but keeps the
  // mark, so no second MarkDirty is needed afterwards.
  scheduler.plotVisible[kPlotToneStack] = false;
  EXPECT_EQ(scheduler.Rotate(edited, knobs, false, cache), -1);
  scheduler.plotVisible[kPlotToneStack] = true;
  EXPECT_EQ(scheduler.Rotate(edited, knobs, true, cache), -1);
  EXPECT_EQ(scheduler.Rotate(edited, knobs, false, cache), kPlotToneStack);
}

TEST(DesignPlotRotation, ARateChangeRedoesTheResponsesOnly) {
  PlotCurveCache cache;
  DesignPlotScheduler scheduler;
  const double knobs[kAmpKnobCount] = {50, 50, 50, 50, 50, 50, 50};
  // Uses up the marks a new scheduler starts with; otherwise they could not be told from those
  // FollowRate sets.
  while (scheduler.Rotate(DefaultAmpDNA, knobs, false, cache) >= 0) {
  }
  // A NaN or zero rate is ignored and marks nothing.
  scheduler.FollowRate(std::numeric_limits<double>::quiet_NaN(), cache);
  scheduler.FollowRate(0.0, cache);
  EXPECT_EQ(scheduler.Rotate(DefaultAmpDNA, knobs, false, cache), -1);
  scheduler.FollowRate(96000.0, cache);
  EXPECT_FALSE(cache.preampMagnitudeValid);
  EXPECT_FALSE(cache.toneStackValid);
  EXPECT_FALSE(cache.powerAmpLinearValid);
  EXPECT_TRUE(cache.preampTransferValid);
  EXPECT_TRUE(cache.powerAmpTransferValid);
  std::vector<int> order;
  for (int k; (k = scheduler.Rotate(DefaultAmpDNA, knobs, false, cache)) >= 0;) order.push_back(k);
  EXPECT_EQ(order, (std::vector<int>{kPlotPreampMagnitude, kPlotToneStack, kPlotPowerAmpLinear}));
  // The bin count stays while the rate doubles, so the last bin moves to 48 kHz and the spacing
  // grows from 2.93 to 5.86 Hz.
  EXPECT_DOUBLE_EQ(cache.powerAmpLinearHz.back(), 48000.0);
  EXPECT_DOUBLE_EQ(cache.powerAmpLinearHz[1], 96000.0 / 16384.0);
}

}  // namespace

}  // namespace vorlex
