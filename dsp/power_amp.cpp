/*
 * Turns the amplifier settings into the values the per-sample code in the header reads. SetParams
 * clamps each setting, sends amount, range and gain to their ramps, and derives the low-pass, the
 * coupling network and the largest rail. Process then advances the ramps one step per sample, so
 * SetParams itself does not finish a glide.
 */
#include "dsp/power_amp.h"

#include <algorithm>
#include <numbers>

namespace vorlex {

void LinearRamp::Retarget(double v, int length) {
  if (!initialised) {
    current = target = v;
    remaining = 0;
    initialised = true;
    return;
  }
  if (v == target) return;
  target = v;
  remaining = std::max(length, 0);
  if (remaining > 0) {
    // Starts from the present value, so a change in mid-ramp does not jump: 10 to 34 over 240
    // samples gives 0.1 per sample.
    step = (v - current) / remaining;
  } else {
    current = v;
  }
}

PowerAmpStage::PowerAmpStage() {
  bandwidthFilter.enabled = true;
  // The first SetParams makes the ramps jump, so gain begins at 10 instead of climbing from 0.
  SetSampleRate(48000.0);
  SetParams(15000.0, 50.0, 50.0, 10.0, 50.0, 50.0, 300.0, -270.0, 2.0);
}

void PowerAmpStage::SetParams(double bandwidth, double amountPercent, double range, double g,
                              double hPos, double hNeg, double rPos, double rNeg, double acHz) {
  bandwidthHz = std::clamp(bandwidth, 100.0, 22000.0);
  crossoverRange = std::clamp(range, 0.0, 1000.0);
  gain = std::clamp(g, -10000.0, 10000.0);
  hardnessPos = std::clamp(hPos, 0.0, 100.0);
  hardnessNeg = std::clamp(hNeg, 0.0, 100.0);
  railPos = std::clamp(rPos, -1000.0, 1000.0);
  railNeg = std::clamp(rNeg, -1000.0, 1000.0);
  crossoverAmount = std::clamp(amountPercent, 0.0, 100.0) / 100.0;
  acCouplingHz = std::clamp(acHz, 0.2, 2000.0);

  amountRamp.Retarget(crossoverAmount, rampLength);
  rangeRamp.Retarget(crossoverRange, rampLength);
  gainRamp.Retarget(gain, rampLength);

  // Read before rails.SetParams can restart the crossfade, while maxRail still holds the old
  // rails.
  const double maxRailBefore = CurrentMaxRail();
  const int remainingBefore = rails.Remaining();
  rails.SetParams(hardnessPos, railPos, hardnessNeg, railNeg);
  // A new crossfade starts from the rail in effect now.
  if (rails.Remaining() > 0 && rails.Remaining() != remainingBefore) {
    fadeFromMaxRail = maxRailBefore;
  }

  if (bandwidth > 19000.0) {
    bandwidthFilter.enabled = false;
  } else {
    bandwidthFilter.Design(BiquadParams{bandwidthHz, 1.0, 0.0, 0.0, BiquadType::LowPass1}, true);
    bandwidthFilter.enabled = true;
  }

  // The floor of 0.1 keeps the division by e finite at zero gain.
  const double e = std::clamp(std::fabs(gain), 0.1, 100.0);
  const double r1 = 1000.0 + 4700.0 * std::min(hardnessPos, hardnessNeg);
  // C = 1 / (2 pi f R): 2 Hz with hardness 50 gives R = 706000 and about 0.113 uF.
  const double c = 1.0 / (2.0 * std::numbers::pi * acCouplingHz * (r1 + 470000.0));
  couplingNetwork.SetParams(r1, c, 470000.0, 0.015, 550.0 * e,
                            0.9 * std::min(railPos, -railNeg) / e);
  couplingNetwork.enabled = true;

  maxRail = std::max(railPos, -railNeg);
  inverseMaxRail = maxRail > 0.0 ? 1.0 / maxRail : 1.0;
}

void PowerAmpStage::SetSampleRate(double rate) {
  // The negated test also rejects NaN.
  if (!(rate > 0.0)) return;
  sampleRate = rate;
  bandwidthFilter.SetSampleRate(rate);
  couplingNetwork.SetSampleRate(rate);
}

void PowerAmpStage::SetRampLength(int samples) {
  rampLength = std::max(samples, 0);
  rails.SetRampLength(rampLength);
  amountRamp.Retarget(crossoverAmount, rampLength);
  rangeRamp.Retarget(crossoverRange, rampLength);
  gainRamp.Retarget(gain, rampLength);
}

void PowerAmpStage::JumpToTargets() {
  rails.EndCrossfade();
  amountRamp.JumpToTarget();
  rangeRamp.JumpToTarget();
  gainRamp.JumpToTarget();
}

}  // namespace vorlex
