#include "dsp/amp_engine.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace vorlex {

void SmoothedValue::Set(double v, int ramp) {
  if (!initialised) {
    current = target = v;
    remaining = 0;
    initialised = true;
    return;
  }
  if (v == target) return;
  target = v;
  count = 0;
  rampLength = std::max(ramp, 0);
  remaining = ramp > 0 ? ramp + 1 : 0;
  if (ramp > 0) {
    start = current;
  } else {
    current = v;
  }
}

AmpEngine::AmpEngine() : AmpEngine(DefaultAmpDNA) {}

AmpEngine::AmpEngine(const AmpDNA& initialDNA)
    : dcBlocker(Biquad::kDefaultSampleRate,
                BiquadParams{kDCBlockerHz, 1.0, 0.0, 0.0, BiquadType::HighPass1}) {
  for (PreampStage& stage : stages) {
    stage.colorFilter.enabled = true;
    stage.stageBandwidthFilter.enabled = true;
  }
  dcBlocker.enabled = true;
  for (SmoothedValue& bypass : bypassSmoothers) bypass.Set(1.0, 0);
  SetOversampling(1);
  UpdateSampleRate();
  ApplyDNA(initialDNA);
  SetKnobs(50, 50, 50, 50, 50, 50, 50);
  Reset();
}

bool AmpEngine::RunsOversampled() const {
  return oversamplingEnabled && oversamplingFactor > 1 &&
         upsampler.IsDesignedFor(sampleRate, oversamplingFactor) &&
         downsampler.IsDesignedFor(sampleRate, oversamplingFactor);
}

double AmpEngine::ProcessingRate() const {
  return RunsOversampled() ? sampleRate * oversamplingFactor : sampleRate;
}

void AmpEngine::SetOversampling(int factor) {
  oversamplingFactor = std::clamp(factor, 1, kMaxOversampling);
  // A refused design (always at factor 1, and at rates too low for the cutoff) leaves the
  // filter as it was; RunsOversampled then keeps the chain at the base rate.
  upsampler.Design(sampleRate, kUpsamplerCutoffHz, oversamplingFactor);
  downsampler.Design(sampleRate, kDownsamplerCutoffHz, oversamplingFactor);
  UpdateSampleRate();
}

void AmpEngine::UpdateSampleRate() {
  const double r = ProcessingRate();
  rampLength = r > 0.0 ? static_cast<int>(0.1 * r + 0.5) : 0;
  for (PreampStage& stage : stages) stage.clipper.SetRampLength(std::max(rampLength, 0));
  powerAmp.SetRampLength(rampLength);
  if (r > 0.0) {
    for (PreampStage& stage : stages) {
      stage.inputNetwork.SetSampleRate(r);
      stage.colorFilter.SetSampleRate(r);
      stage.stageBandwidthFilter.SetSampleRate(r);
      stage.colorFilter.ClearState();
      stage.stageBandwidthFilter.ClearState();
    }
  }
  powerAmp.SetSampleRate(r);
  toneStack.SetSampleRate(r);
  powerFilters.SetSampleRate(r);
  dcBlocker.SetSampleRate(sampleRate);
  dcBlocker.ClearState();
}

void AmpEngine::ApplyDNA(const AmpDNA& newDNA) {
  dna = newDNA;
  dnaValues = DecodeDNA(dna);
  const auto& pre = dnaValues.preamp;

  for (int k = 0; k < kPreampStageCount; ++k) {
    const double B = pre[k].supplyVolts;
    const double s = pre[k].satLimitPercent / 100.0;
    const double b = pre[k].biasPercent / 100.0;
    stageBiases[k] = B * s + (B - B * s) * b;
    biasSmoothers[k].Set(stageBiases[k], rampLength);
  }

  for (int k = 0; k < kPreampStageCount; ++k) {
    const PreampStageValues& v = pre[k];
    PreampStage& stage = stages[k];
    const double B = v.supplyVolts;
    const double s = v.satLimitPercent / 100.0;
    const double r1 = 1000.0 + 4700.0 * v.satSharpPercent;
    const double c = 1.0 / (2.0 * std::numbers::pi * v.acCouplingHz * (r1 + 470000.0));
    const double vth =
        -std::pow(10.0, -v.tubeGainDb / 20.0) * ((0.1 + 0.9 * s) * B - stageBiases[k]);
    stage.inputNetwork.SetParams(r1, c, 470000.0, 0.015, 16500.0, vth);
    stage.inputNetwork.enabled = true;
    // The coupling capacitors keep their charge: the stage biases glide, and the capacitors
    // follow them through their own high-pass. Presetting them here put a step of more than
    // full scale on the output at every DNA change of a running engine; Reset settles them.
    stage.colorFilter.Design({v.colorHz, 0.7, v.colorGainDb, 0.0, BiquadType::HighShelf1}, true);
    stage.clipper.SetParams(v.cutoffSharpPercent, B, v.satSharpPercent, B * s);
    stage.stageBandwidthFilter.Design({v.bandwidthHz, 0.7, 0.0, 0.0, BiquadType::LowPass1}, true);
  }

  UpdateStageGains();
  toneStack.SetParams(ToneStackValuesOf(dnaValues), 0.0);
  const auto& d = dnaValues;
  powerAmp.SetParams(d.powerBandwidthHz, d.crossoverAmountPercent,
                     d.crossoverRangePercent / 100.0 *
                         std::min(std::fabs(d.railPositiveVolts), std::fabs(d.railNegativeVolts)),
                     std::pow(10.0, d.powerGainDb / 20.0), d.cutoffHardnessPosPercent,
                     d.cutoffHardnessNegPercent, d.railPositiveVolts, d.railNegativeVolts,
                     d.powerAcCouplingHz);
  powerFilters.SetParams(knobs[kKnobResonance], knobs[kKnobPresence], d.resonanceHz,
                         d.resonanceGainMaxDb, d.presenceHz, d.presenceGainMaxDb);
}

void AmpEngine::SetKnobs(double gain, double bass, double mid, double treble, double master,
                         double resonance, double presence) {
  const double requested[kAmpKnobCount] = {gain, bass, mid, treble, master, resonance, presence};
  for (int i = 0; i < kAmpKnobCount; ++i) {
    if (std::isfinite(requested[i])) knobs[i] = std::clamp(requested[i], kKnobMin, kKnobMax);
  }
  const double m = knobs[kKnobMaster] / 100.0;
  masterGain = m * m * m;
  UpdateStageGains();
  toneStack.bass = std::clamp(knobs[kKnobBass], kKnobMin, kKnobMax);
  toneStack.mid = std::clamp(knobs[kKnobMid], kKnobMin, kKnobMax);
  toneStack.treble = std::clamp(knobs[kKnobTreble], kKnobMin, kKnobMax);
  toneStack.SetParams(toneStack.Values(), toneStack.OutputGainDb());
  powerFilters.SetParams(knobs[kKnobResonance], knobs[kKnobPresence], dnaValues.resonanceHz,
                         dnaValues.resonanceGainMaxDb, dnaValues.presenceHz,
                         dnaValues.presenceGainMaxDb);
}

void AmpEngine::UpdateStageGains() {
  const double g = (100.0 - knobs[kKnobGain]) / 100.0;
  for (int k = 0; k < kPreampStageCount; ++k) {
    const PreampStageValues& v = dnaValues.preamp[k];
    stageGains[k] =
        -std::pow(10.0, (v.tubeGainDb - 120.0 * g * v.gainKnobEffectPercent / 100.0) / 20.0);
    gainSmoothers[k].Set(stageGains[k], rampLength);
  }
}

void AmpEngine::SetSectionBypassGain(int section, double gainDb) {
  if (section < 0 || section >= kAmpSectionCount || !std::isfinite(gainDb)) return;
  gainDb = std::clamp(gainDb, kBypassGainDbMin, kBypassGainDbMax);
  bypassSmoothers[section].Set(std::pow(10.0, gainDb / 20.0), rampLength);
}

void AmpEngine::Reset() {
  for (PreampStage& stage : stages) stage.clipper.EndCrossfade();
  for (SmoothedValue& v : gainSmoothers) v.JumpToTarget();
  for (SmoothedValue& v : biasSmoothers) v.JumpToTarget();
  for (SmoothedValue& v : bypassSmoothers) v.JumpToTarget();

  stages[0].inputNetwork.capacitorVoltage = 0.0;
  double a = 0.0;
  for (int k = 0; k < kPreampStageCount; ++k) {
    PreampStage& stage = stages[k];
    stage.colorFilter.SettleToInput(0.0);
    a = stage.clipper.Process(biasSmoothers[k].Current());
    stage.stageBandwidthFilter.SettleToInput(a);
    if (k + 1 < kPreampStageCount) stages[k + 1].inputNetwork.capacitorVoltage = a;
  }

  toneStack.highPass.SettleToInput(a);
  toneStack.bassShelf.SettleToInput(0.0);
  toneStack.midPeak.SettleToInput(0.0);
  toneStack.trebleShelf.SettleToInput(0.0);

  powerAmp.JumpToTargets();
  powerAmp.couplingNetwork.capacitorVoltage = sectionEnabled[kSectionToneStack] ? 0.0 : a;
  powerAmp.bandwidthFilter.SettleToInput(powerAmp.rails.Process(0.0));
  const double p =
      powerAmp.bandwidthFilter.Process(powerAmp.Process(powerAmp.couplingNetwork.Process(0.0))) *
      powerAmp.InverseMaxRail();
  powerFilters.subsonicHighPass.SettleToInput(p);
  powerFilters.resonanceShelf.SettleToInput(0.0);
  powerFilters.presenceShelf.SettleToInput(0.0);
  powerFilters.upperPresenceShelf.SettleToInput(0.0);
  powerFilters.topLowPass.SettleToInput(0.0);
}

void AmpEngine::ProcessChainGroup(double* x, int count) {
  // Block by block over the whole group: each block sees its inputs in the same order and
  // keeps its own state, so the result is that of running the chain sample by sample,
  // while the next block's work on one sample no longer waits behind the whole chain of
  // the sample before it.
  double gain[kPreampStageCount][kMaxOversampling], bias[kPreampStageCount][kMaxOversampling];
  double bypass[kAmpSectionCount][kMaxOversampling];
  for (int j = 0; j < count; ++j) {
    for (int k = 0; k < kPreampStageCount; ++k) gain[k][j] = gainSmoothers[k].Next();
    for (int k = 0; k < kPreampStageCount; ++k) bias[k][j] = biasSmoothers[k].Next();
    for (int s = 0; s < kAmpSectionCount; ++s) bypass[s][j] = bypassSmoothers[s].Next();
  }

  for (int k = 0; k < kPreampStageCount; ++k) {
    if (sectionEnabled[k]) {
      PreampStage& stage = stages[k];
      for (int j = 0; j < count; ++j) {
        const double shaped =
            gain[k][j] * stage.colorFilter.Process(stage.inputNetwork.Process(x[j]));
        x[j] = stage.stageBandwidthFilter.Process(stage.clipper.Process(shaped + bias[k][j]));
      }
    } else {
      for (int j = 0; j < count; ++j) x[j] *= bypass[k][j];
    }
    if (toneStackPosition == k + 1) {
      if (sectionEnabled[kSectionToneStack]) {
        for (int j = 0; j < count; ++j) x[j] = toneStack.Process(x[j]);
      } else {
        for (int j = 0; j < count; ++j) x[j] *= bypass[kSectionToneStack][j];
      }
    }
  }

  if (sectionEnabled[kSectionPowerAmp]) {
    for (int j = 0; j < count; ++j) {
      const double coupled = powerAmp.couplingNetwork.Process(x[j] * masterGain);
      x[j] =
          powerAmp.bandwidthFilter.Process(powerAmp.Process(coupled)) * powerAmp.InverseMaxRail();
    }
    for (int j = 0; j < count; ++j) x[j] = powerFilters.Process(x[j]);
  } else {
    for (int j = 0; j < count; ++j) x[j] *= bypass[kSectionPowerAmp][j];
  }
}

namespace {

// One NaN or infinity would otherwise stay in every filter and capacitor for good.
double FiniteOrZero(double x) {
  return std::isfinite(x) ? x : 0.0;
}

}  // namespace

bool AmpEngine::Process(const double* in, double* out, int n) {
  if (in == nullptr || out == nullptr) return false;
  if (n <= 0) return true;
  if (!RunsOversampled()) {
    for (int i = 0; i < n; i += kMaxOversampling) {
      const int count = std::min(kMaxOversampling, n - i);
      double group[kMaxOversampling];
      for (int j = 0; j < count; ++j) group[j] = FiniteOrZero(in[i + j]);
      ProcessChainGroup(group, count);
      for (int j = 0; j < count; ++j) {
        const double y = dcBlocker.Process(group[j]);
        out[i + j] = static_cast<double>(static_cast<float>(y));
      }
    }
    return true;
  }

  // Zero-order hold: each input sample is filtered by the up-sampler as a stream of `factor`
  // equal samples, the slots run through the chain, and the down-sampler filters every slot
  // and keeps the first. The up-sampler, the chain and the down-sampler keep separate
  // states, so the order in which their work interleaves does not change the result. The
  // up-sampled slots of the next input are made while the current ones are in the chain:
  // the chain is one long dependency path, and this keeps the up-sampler's work off it.
  // Both filters take a whole group at once through their group maps, vector products in
  // place of the sections' chains of dependent steps.
  const int factor = oversamplingFactor;
  auto upsample = [&](double x, double* slots) { upsampler.ProcessHeld(x, slots); };
  double* current = upsampledSlots.data();
  double* next = upsampledSlots.data() + kMaxOversampling;
  upsample(FiniteOrZero(in[0]), current);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < factor; ++j) oversampleBuffer[j] = current[j];
    ProcessChainGroup(oversampleBuffer.data(), factor);
    // Read before out[i] is written: in and out may be the same buffer.
    if (i + 1 < n) upsample(FiniteOrZero(in[i + 1]), next);
    const double y = dcBlocker.Process(downsampler.ProcessKeepFirst(oversampleBuffer.data()));
    out[i] = static_cast<double>(static_cast<float>(y));
    std::swap(current, next);
  }
  return true;
}

void ConfigureAmpEngine(AmpEngine& engine, const AmpSettings& settings, double sampleRate) {
  engine.oversamplingEnabled = settings.oversampling > 1;
  engine.SetOversampling(settings.oversampling);
  engine.toneStackPosition = std::clamp(settings.toneStackPosition, 1, 4);
  engine.sampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
  engine.SetOversampling(engine.OversamplingFactor());
  engine.UpdateSampleRate();
  engine.ApplyDNA(settings.dna);
  const auto& k = settings.knobs;
  engine.SetKnobs(k[0], k[1], k[2], k[3], k[4], k[5], k[6]);
  for (int i = 0; i < kAmpSectionCount; ++i) {
    engine.sectionEnabled[i] = settings.sections[i];
    engine.SetSectionBypassGain(i, settings.bypassGainDb[i]);
  }
}

std::unique_ptr<AmpEngine> BuildAmpEngine(const AmpSettings& settings, double sampleRate) {
  auto engine = std::make_unique<AmpEngine>(settings.dna);
  ConfigureAmpEngine(*engine, settings, sampleRate);
  engine->Reset();
  return engine;
}

}  // namespace vorlex
