#pragma once
// The coupling network in front of each preamp stage and of the power amp: a series
// resistor R1 and coupling capacitor C into a node loaded by R2 to ground and, above the
// threshold Vth, by a conduction branch (R in series with a square-law element of
// coefficient K). Solved in closed form per sample; a pass-through until it has both a
// sample rate and parameters. Single-threaded; never allocates.

#include <cmath>

namespace vorlex {

class StageInputNetwork {
 public:
  // A rate of 0 or below is ignored; a new rate empties the capacitor.
  void SetSampleRate(double rate);

  // Stores the parameters clamped to their ranges; returns false when every argument equals
  // the stored value (the comparison uses the unclamped arguments).
  bool SetParams(double seriesResistance, double capacitance, double loadResistance,
                 double conductionCoefficient, double conductionResistance, double threshold);

  [[gnu::always_inline]] double Process(double x) {
    if (!(designed && rateKnown && enabled)) return x;
    const double b = inputScale * x - capacitorVoltage;
    // With c = P (b G1 + Vth/R) + 1 and d = -2 F c - 4 K R, the discriminant
    // e = d^2 - 4 F^2 (c^2 + 4 K R Vth - 1) is linear in c, and so in b: the constants of
    // UpdateCoefficients give e, -d and q = -d - 2 F^2 Vth straight from b, which avoids the
    // cancellation of the squares and keeps the path from x short. The node conducts when the
    // root u = (-d - sqrt(e)) / (2 F^2) reaches Vth, that is when q >= sqrt(e).
    const double e = discriminantSlope * b + discriminantOffset;
    const double minusD = minusDSlope * b + minusDOffset;
    const double q = minusD - twoF2Vth;
    const bool conducting = e > 0.0 && q >= 0.0 && q * q >= e;
    double u;
    double current;
    if (!conducting) {
      u = b * divider;
      current = u * inverseR2;
    } else {
      u = (minusD - std::sqrt(e)) * inverseTwoF2;
      const double s = std::sqrt(1.0 + fourKR * (u - threshold));
      current = (1.0 - s) / conductionP + (u - threshold) * inverseR + u * inverseR2;
    }
    capacitorVoltage += current * periodOverC;
    return u;
  }

  // Recomputes the derived constants from the parameters and the rate.
  void UpdateCoefficients();

  double SampleRate() const { return sampleRate; }
  bool IsDesigned() const { return designed; }
  bool RateKnown() const { return rateKnown; }
  double SeriesResistance() const { return seriesResistance; }
  double Capacitance() const { return capacitance; }
  double LoadResistance() const { return loadResistance; }
  double Threshold() const { return threshold; }

  // Written by the owners to preset or settle the network.
  double capacitorVoltage = 0.0;
  bool enabled = true;

 private:
  double sampleRate = 0.0;
  double samplePeriod = 0.0;
  double capacitance = 1e-9;
  double seriesResistance = 10000.0;
  double loadResistance = 100000.0;
  double conductionCoefficient = 0.02;
  double conductionResistance = 30000.0;
  double threshold = 0.5;
  // derived
  double periodOverC = 0.0;  // T / C
  double g1 = 0.0;           // 1 / (R1 + T/C)
  double conductionP = 0.0;  // 2 K R^2
  double conductionF = 0.0;  // P (G1 + 1/R + 1/R2)
  double divider = 0.0;      // R2 / (R1 + T/C + R2)
  double inverseR = 0.0, inverseR2 = 0.0;
  double fourKR = 0.0, fourKRVthMinus1 = 0.0;
  double twoF2Vth = 0.0, inverseTwoF2 = 0.0;                 // 2 F^2 Vth and 1 / (2 F^2)
  double discriminantSlope = 0.0, discriminantOffset = 0.0;  // e = slope b + offset
  double minusDSlope = 0.0, minusDOffset = 0.0;              // -d = slope b + offset
  double inputScale = 1.0;  // 1 + R1/R2, the divider loss made up at the input
  bool designed = false;
  bool rateKnown = false;
};

}  // namespace vorlex
