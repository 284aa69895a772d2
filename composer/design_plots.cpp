/*
 * Computes the curves of the five design plots and decides which of them need computing again. An
 * edit becomes a bit set of plots: the scheduler turns it into dirty flags, while the cache
 * compares old and new values itself and clears validity flags. Rotate joins the two halves: it
 * picks one dirty visible plot, hands the cache the effective state and calls Compute, which works
 * from what the cache has stored. FollowRate belongs before Rotate in a tick, so that the
 * responses use the new rate.
 */
#include "composer/design_plots.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "composer/ir_analysis.h"
#include "dsp/amp_engine.h"

namespace vorlex {

namespace {

double Lerp(double a, double z, double u) {
  return a + (z - a) * u;
}

// Returned by value, so each chain owns its filters and no filter state passes from one curve to
// the next.
Biquad Configured(double rate, double hz, double q, double gainDb, BiquadType type) {
  Biquad filter;
  filter.Configure(rate, hz, q, gainDb, type);
  return filter;
}

// An engine from the DNA with its clippers, biases and power amp at their settled values.
std::unique_ptr<AmpEngine> SettledEngine(const AmpDNA& dna) {
  auto engine = std::make_unique<AmpEngine>(dna);
  engine->oversamplingEnabled = false;
  engine->Reset();
  return engine;
}

// Leaves both vectors empty on failure. The callers mark the curve valid either way, so emptiness
// is what tells a reader that there is no curve.
void Response(std::vector<Biquad>& chain, double rate, double amplitude, std::vector<double>& hz,
              std::vector<double>& magnitude) {
  if (!FilterChainMagnitude(chain, rate, amplitude, hz, magnitude)) {
    hz.clear();
    magnitude.clear();
  }
}

}  // namespace

// Bytes 0 to 43 are four runs of 11 fields, so the remainder gives the field whatever the run:
// byte 25 is field 3, which concerns both preamp plots. Field 10 concerns none. An index outside
// the DNA yields the empty set.
PlotSet PlotsConcernedByDNAByte(int index) {
  if (index < 0 || index >= kAmpDNASize) return 0;
  if (index < 44) {
    const int field = index % 11;
    PlotSet plots = 0;
    if (field <= 3 || field == 9) plots |= PlotBit(kPlotPreampMagnitude);
    if (field >= 3 && field <= 8) plots |= PlotBit(kPlotPreampTransfer);
    return plots;
  }
  if (index < 60) return PlotBit(kPlotToneStack);
  if (index == 60) return PlotBit(kPlotPowerAmpLinear) | PlotBit(kPlotPowerAmpTransfer);
  if (index <= 66) return PlotBit(kPlotPowerAmpTransfer);
  return PlotBit(kPlotPowerAmpLinear);
}

// These indices must match the knobs[] reads in ComputeToneStackMagnitude (1 to 3) and
// ComputePowerAmpLinear (5 and 6); otherwise a knob edit would leave an outdated curve marked
// valid.
PlotSet PlotsConcernedByKnob(int knob) {
  if (knob >= 1 && knob <= 3) return PlotBit(kPlotToneStack);
  if (knob == 5 || knob == 6) return PlotBit(kPlotPowerAmpLinear);
  return 0;
}

// Runs the filters' state forward, so the chain should be freshly configured. Each sample passes
// through the whole chain before the next one enters. An empty chain leaves the impulse as it is,
// which gives a flat response equal to the amplitude.
bool FilterChainMagnitude(std::vector<Biquad>& chain, double sampleRate, double amplitude,
                          std::vector<double>& frequencies, std::vector<double>& magnitudes) {
  std::vector<double> impulse(kPlotImpulseLength, 0.0);
  impulse[0] = amplitude;
  for (double& sample : impulse) {
    for (Biquad& filter : chain) sample = filter.Process(sample);
  }
  return MagnitudeSpectrum(impulse, sampleRate, frequencies, magnitudes);
}

// The loop needs the old bytes, so dna is overwritten last. Bytes that concern no plot are still
// stored.
void PlotCurveCache::SetDNA(const AmpDNA& newDna) {
  if (newDna == dna) return;
  PlotSet stale = 0;
  for (int i = 0; i < kAmpDNASize; ++i) {
    if (newDna[i] != dna[i]) stale |= PlotsConcernedByDNAByte(i);
  }
  if (stale & PlotBit(kPlotPreampMagnitude)) preampMagnitudeValid = false;
  if (stale & PlotBit(kPlotPreampTransfer)) preampTransferValid = false;
  if (stale & PlotBit(kPlotToneStack)) toneStackValid = false;
  if (stale & PlotBit(kPlotPowerAmpLinear)) powerAmpLinearValid = false;
  if (stale & PlotBit(kPlotPowerAmpTransfer)) powerAmpTransferValid = false;
  dna = newDna;
}

void PlotCurveCache::SetKnobs(const double newKnobs[kAmpKnobCount]) {
  bool toneStack = false, powerLinear = false, any = false;
  for (int k = 0; k < kAmpKnobCount; ++k) {
    if (newKnobs[k] == knobs[k]) continue;  // a NaN on either side counts as a change
    any = true;
    toneStack |= (PlotsConcernedByKnob(k) & PlotBit(kPlotToneStack)) != 0;
    powerLinear |= (PlotsConcernedByKnob(k) & PlotBit(kPlotPowerAmpLinear)) != 0;
  }
  // Past this point all knobs are stored, including those that no plot depends on. A stored NaN
  // differs from itself, so it clears its plots' flags again on every call.
  if (!any) return;
  if (toneStack) toneStackValid = false;
  if (powerLinear) powerAmpLinearValid = false;
  std::copy(newKnobs, newKnobs + kAmpKnobCount, knobs.begin());
}

void PlotCurveCache::SetSampleRate(double rate) {
  if (!std::isfinite(rate) || rate <= 0.0 || rate == sampleRate) return;
  sampleRate = rate;
  // The two transfer curves stay valid because their computations never read sampleRate.
  preampMagnitudeValid = toneStackValid = powerAmpLinearValid = false;
}

void PlotCurveCache::ComputePreampMagnitude() {
  const AmpDNAValues values = AmpEngine::DecodeDNA(dna);
  for (int s = 0; s < kPreampStageCount; ++s) {
    const PreampStageValues& stage = values.preamp[s];
    std::vector<Biquad> chain = {
        Configured(sampleRate, stage.acCouplingHz, 0.7, 0.0, BiquadType::HighPass1),
        Configured(sampleRate, stage.colorHz, 0.7, stage.colorGainDb, BiquadType::HighShelf1),
        Configured(sampleRate, stage.bandwidthHz, 0.7, 0.0, BiquadType::LowPass1)};
    // The stage gain enters as the impulse height. The chain is linear, so this scales every bin
    // alike: 20 dB gives a height of 10.
    Response(chain, sampleRate, std::pow(10.0, stage.tubeGainDb / 20.0), preampResponseHz[s],
             preampResponseMagnitude[s]);
  }
  preampMagnitudeValid = true;
}

// Draws four curves: all three controls at 0, at 100 and at 50, then the current knobs. Each row
// is in the order bass, mid, treble, as percentages.
void PlotCurveCache::ComputeToneStackMagnitude() {
  const AmpDNAValues v = AmpEngine::DecodeDNA(dna);
  const std::array<std::array<double, 3>, kToneStackSettings> settings = {
      {{0, 0, 0}, {100, 100, 100}, {50, 50, 50}, {knobs[1], knobs[2], knobs[3]}}};
  for (int k = 0; k < kToneStackSettings; ++k) {
    const double b = settings[k][0] / 100.0, m = settings[k][1] / 100.0, t = settings[k][2] / 100.0;
    // The bass control also moves the high-pass corner. The 0.1 power makes the bass shelf
    // frequency rise early: at 50 percent it is already about 93 percent of the way to bassHzMax,
    // while 0 and 100 still land on the ends of the range.
    std::vector<Biquad> chain = {
        Configured(sampleRate, Lerp(v.hpfHzMin, v.hpfHzMax, b), 0.7, 0.0, BiquadType::HighPass1),
        Configured(sampleRate, Lerp(v.bassHzMin, v.bassHzMax, std::pow(b, 0.1)), 0.7,
                   Lerp(v.bassGainDbMin, v.bassGainDbMax, b), BiquadType::LowShelf1),
        Configured(sampleRate, Lerp(v.midHzMin, v.midHzMax, m), Lerp(v.midQMin, v.midQMax, m),
                   Lerp(v.midGainDbMin, v.midGainDbMax, m), BiquadType::Peaking),
        Configured(sampleRate, Lerp(v.trebleHzMin, v.trebleHzMax, t), 0.7,
                   Lerp(v.trebleGainDbMin, v.trebleGainDbMax, t), BiquadType::HighShelf1)};
    Response(chain, sampleRate, 1.0, toneStackResponseHz[k], toneStackResponseMagnitude[k]);
  }
  toneStackValid = true;
}

void PlotCurveCache::ComputePowerAmpLinear() {
  const AmpDNAValues v = AmpEngine::DecodeDNA(dna);
  const double r = knobs[5] / 100.0, p = knobs[6] / 100.0;
  // The presence knob drives two shelves, the second 3.7 times higher in frequency and with its
  // gain divided by 2.4. With a maximum of 12 dB and the knob at 50, they get 6 dB and 2.5 dB.
  std::vector<Biquad> chain = {
      Configured(sampleRate, v.powerAcCouplingHz, 1.0, 0.0, BiquadType::HighPass1),
      Configured(sampleRate, v.powerBandwidthHz, 1.0, 0.0, BiquadType::LowPass1),
      Configured(sampleRate, 6.0, 0.3, 0.0, BiquadType::HighPass2),
      Configured(sampleRate, v.resonanceHz, 0.71, v.resonanceGainMaxDb * r, BiquadType::LowShelf2),
      Configured(sampleRate, v.presenceHz, 0.4, v.presenceGainMaxDb * p, BiquadType::HighShelf2),
      Configured(sampleRate, 3.7 * v.presenceHz, 0.7, v.presenceGainMaxDb * p / 2.4,
                 BiquadType::HighShelf2),
      Configured(sampleRate, 22000.0, 1.0, 0.0, BiquadType::LowPass1)};
  Response(chain, sampleRate, std::pow(10.0, v.powerGainDb / 20.0), powerAmpLinearHz,
           powerAmpLinearMagnitude);
  powerAmpLinearValid = true;
}

void PlotCurveCache::ComputePreampTransfer() {
  auto engine = SettledEngine(dna);
  for (int i = 0; i < kPlotTransferPoints; ++i) {
    // The 1025 points make both ends and the centre exact: index 0 is -20, 512 is 0 and 1024 is
    // 20.
    preampTransferInput[i] = i * 40.0 / 1024.0 - 20.0;
  }
  for (int s = 0; s < kPreampStageCount; ++s) {
    const double gain = std::pow(10.0, engine->DNAValues().preamp[s].tubeGainDb / 20.0);
    const double bias = engine->StageBiases()[s];
    AsymmetricClipper& clipper = engine->stages[s].clipper;
    for (int i = 0; i < kPlotTransferPoints; ++i) {
      // The stage inverts: a rising input lowers the clipper's drive, starting from the settled
      // bias that SettledEngine provides.
      preampTransferOutput[s][i] = clipper.Process(bias - gain * preampTransferInput[i]);
    }
  }
  preampTransferValid = true;
}

void PlotCurveCache::ComputePowerAmpTransfer() {
  auto engine = SettledEngine(dna);
  const AmpDNAValues& v = engine->DNAValues();
  const double a = std::pow(10.0, v.powerGainDb / 20.0);
  // Picks an input range whose amplified peak is 1.5 times the larger rail, so the curve extends
  // past the rails. A gain of 20 dB (a = 10) with 40 V rails gives c = 6. A gain too small to
  // divide by falls back to 20.
  double c =
      a > 1e-12 ? 1.5 * std::max(std::fabs(v.railPositiveVolts), std::fabs(v.railNegativeVolts)) / a
                : 20.0;
  // This must come before the clamp, which would let a NaN through and would turn a zero into 1.
  if (!std::isfinite(c) || c <= 0.0) c = 20.0;
  c = std::clamp(c, 1.0, 1000000.0);
  powerAmpTransferMin = -c;
  powerAmpTransferMax = c;
  for (int i = 0; i < kPlotTransferPoints; ++i) {
    powerAmpTransferInput[i] = i * 2.0 * c / 1024.0 - c;
    powerAmpTransferOutput[i] = engine->powerAmp.Process(powerAmpTransferInput[i]);
  }
  powerAmpTransferValid = true;
}

// Recomputes without looking at the validity flag. A kind outside PlotKind does nothing.
void PlotCurveCache::Compute(int kind) {
  switch (kind) {
    case kPlotPreampMagnitude:
      ComputePreampMagnitude();
      break;
    case kPlotPreampTransfer:
      ComputePreampTransfer();
      break;
    case kPlotToneStack:
      ComputeToneStackMagnitude();
      break;
    case kPlotPowerAmpLinear:
      ComputePowerAmpLinear();
      break;
    case kPlotPowerAmpTransfer:
      ComputePowerAmpTransfer();
      break;
    default:
      break;
  }
}

bool PlotCurveCache::Valid(int kind) const {
  switch (kind) {
    case kPlotPreampMagnitude:
      return preampMagnitudeValid;
    case kPlotPreampTransfer:
      return preampTransferValid;
    case kPlotToneStack:
      return toneStackValid;
    case kPlotPowerAmpLinear:
      return powerAmpLinearValid;
    case kPlotPowerAmpTransfer:
      return powerAmpTransferValid;
    default:
      return false;
  }
}

// Only adds flags; Rotate is what clears them. Hidden plots are marked too and wait until they are
// visible.
void DesignPlotScheduler::MarkDirty(PlotSet plots) {
  for (int k = 0; k < kPlotCount; ++k) {
    if (plots & PlotBit(k)) plotDirtyFlags[k] = true;
  }
}

void DesignPlotScheduler::MarkEdited(const AmpDNA& before, const AmpDNA& after,
                                     const double knobsBefore[kAmpKnobCount],
                                     const double knobsAfter[kAmpKnobCount]) {
  PlotSet plots = 0;
  for (int i = 0; i < kAmpDNASize; ++i) {
    if (before[i] != after[i]) plots |= PlotsConcernedByDNAByte(i);
  }
  for (int k = 0; k < kAmpKnobCount; ++k) {
    // Written so that a NaN on either side counts as a change, as in SetKnobs.
    if (!(knobsBefore[k] == knobsAfter[k])) plots |= PlotsConcernedByKnob(k);
  }
  MarkDirty(plots);
}

void DesignPlotScheduler::FollowRate(double rate, PlotCurveCache& cache) {
  // The comparison uses the scheduler's own rate, which Rotate later passes on to the cache as
  // well.
  if (!std::isfinite(rate) || rate <= 0.0 || rate == plotSampleRate) return;
  plotSampleRate = rate;
  cache.SetSampleRate(rate);
  MarkDirty(PlotBit(kPlotPreampMagnitude) | PlotBit(kPlotToneStack) | PlotBit(kPlotPowerAmpLinear));
}

int DesignPlotScheduler::Rotate(const AmpDNA& effectiveDNA,
                                const double effectiveKnobs[kAmpKnobCount], bool playerView,
                                PlotCurveCache& cache) {
  // The dirty flags are kept, so the pending plots are recomputed once the player page is left.
  if (playerView) return -1;
  for (int i = 0; i < kPlotCount; ++i) {
    const int k = (plotRoundRobinStart + i) % kPlotCount;
    if (!plotVisible[k] || !plotDirtyFlags[k]) continue;
    plotDirtyFlags[k] = false;
    cache.SetDNA(effectiveDNA);
    // The transfer plots depend on the DNA alone. Knob and rate changes skipped here are not lost,
    // since the setters compare against the cache's last stored values at the next response plot.
    if (k == kPlotPreampMagnitude || k == kPlotToneStack || k == kPlotPowerAmpLinear) {
      cache.SetKnobs(effectiveKnobs);
      cache.SetSampleRate(plotSampleRate);
    }
    cache.Compute(k);
    // Starting after the plot just done keeps one that is dirtied on every tick from starving the
    // rest. With 0 and 3 dirty and a start of 0, the first call does 0 and the second does 3, even
    // if 0 was marked again in between.
    plotRoundRobinStart = (k + 1) % kPlotCount;
    return k;
  }
  return -1;
}

}  // namespace vorlex
