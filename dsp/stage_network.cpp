/*
 * Precomputes everything about the network that does not depend on the signal, so that Process can
 * solve each sample without iterating. Both setters store their input and then refresh these
 * constants. A rate has to be known when SetParams runs for the network to become active.
 */
#include "dsp/stage_network.h"

#include <algorithm>

namespace vorlex {

void StageInputNetwork::SetSampleRate(double rate) {
  if (!(rate > 0.0)) return;
  capacitorVoltage = 0.0;
  rateKnown = true;
  sampleRate = rate;
  samplePeriod = 1.0 / rate;
  if (designed) UpdateCoefficients();
}

bool StageInputNetwork::SetParams(double r1, double c, double r2, double k, double r, double vth) {
  // An argument outside its range does not match the clamped value in store: r1 = 50 is kept as
  // 100, so repeating that call recomputes and returns true again.
  if (r1 == seriesResistance && c == capacitance && r2 == loadResistance &&
      k == conductionCoefficient && r == conductionResistance && vth == threshold) {
    return false;
  }
  // The positive lower bounds matter because UpdateCoefficients divides by the capacitance, both
  // resistances and terms built from k and r.
  seriesResistance = std::clamp(r1, 100.0, 1e6);
  capacitance = std::clamp(c, 1e-11, 1e-4);
  loadResistance = std::clamp(r2, 100.0, 1e6);
  conductionCoefficient = std::clamp(k, 1e-7, 1000.0);
  conductionResistance = std::clamp(r, 1.0, 1e8);
  threshold = std::clamp(vth, -1000.0, 1000.0);
  if (rateKnown) {
    UpdateCoefficients();
    designed = true;
  }
  return true;
}

void StageInputNetwork::UpdateCoefficients() {
  const double r1 = seriesResistance, r2 = loadResistance;
  const double k = conductionCoefficient, r = conductionResistance;
  // T / C acts as a resistance in series with r1: at 48000 Hz and 1 nF it is about 20833 ohms.
  periodOverC = samplePeriod / capacitance;
  g1 = 1.0 / (r1 + periodOverC);
  conductionP = 2.0 * k * r * r;
  inverseR = 1.0 / r;
  inverseR2 = 1.0 / r2;
  conductionF = conductionP * (g1 + inverseR + inverseR2);
  divider = r2 / (r1 + periodOverC + r2);
  fourKR = 4.0 * k * r;
  fourKRVthMinus1 = fourKR * threshold - 1.0;
  inputScale = 1.0 + r1 / r2;
  const double f = conductionF;
  twoF2Vth = 2.0 * f * f * threshold;
  inverseTwoF2 = 1.0 / (2.0 * f * f);
  // c = cSlope b + cOffset; e = 16 F K R c + (4 K R)^2 - 4 F^2 (4 K R Vth - 1); -d = 2 F c + 4 K R.
  const double cSlope = conductionP * g1;
  const double cOffset = conductionP * threshold * inverseR + 1.0;
  const double eSlopeC = 4.0 * f * fourKR;
  const double eOffsetC = fourKR * fourKR - 4.0 * f * f * fourKRVthMinus1;
  discriminantSlope = eSlopeC * cSlope;
  discriminantOffset = eSlopeC * cOffset + eOffsetC;
  minusDSlope = 2.0 * f * cSlope;
  minusDOffset = 2.0 * f * cOffset + fourKR;
}

}  // namespace vorlex
