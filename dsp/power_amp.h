#pragma once
// The amplifier's output stage: a coupling network, a crossover-distortion shaper, rail
// clipping and a bandwidth low-pass. Gain, crossover amount and crossover range move along
// linear ramps so that edits glide; the rails crossfade like every clipper. Single-threaded;
// never allocates after construction.

#include <cmath>

#include "dsp/biquad.h"
#include "dsp/clipper.h"
#include "dsp/stage_network.h"

namespace vorlex {

class LinearRamp {
 public:
  // The first call jumps to v; later ones head for v over `length` samples (0: at once).
  // A retarget to the value already targeted keeps the ramp's course.
  void Retarget(double v, int length);

  double Next() {
    if (remaining > 0) {
      remaining -= 1;
      current += step;
      if (remaining == 0) current = target;
    }
    return current;
  }

  // Stops the ramp at its target.
  void JumpToTarget() {
    current = target;
    remaining = 0;
  }

  double current = 0.0;
  double target = 0.0;
  double step = 0.0;
  int remaining = 0;
  bool initialised = false;
};

class PowerAmpStage {
 public:
  static constexpr int kDefaultRampLength = 240;

  // Built at 48000 Hz with bandwidth 15000 Hz, crossover 50 % over 50 V, gain 10, both
  // hardnesses 50, rails +300 / -270 V and 2 Hz coupling.
  PowerAmpStage();

  // Stores the settings clamped and ramps towards them. A bandwidth above 19000 Hz turns
  // the bandwidth filter off.
  void SetParams(double bandwidthHz, double crossoverAmountPercent, double crossoverRange,
                 double gain, double hardnessPos, double hardnessNeg, double railPos,
                 double railNeg, double acCouplingHz);
  // Ignored for a rate of 0 or below; re-rates the bandwidth filter and the coupling
  // network (which empties its capacitor).
  void SetSampleRate(double rate);
  // Ramp length in samples for later changes (also the rails' crossfade length); 0 ends the
  // rails' crossfade at once.
  void SetRampLength(int samples);
  // Ends the rails' crossfade and the three ramps at their targets.
  void JumpToTargets();

  // The crossover shaper and the rails; the owner runs the coupling network before it and
  // the bandwidth filter after it.
  [[gnu::always_inline]] double Process(double x) {
    const double a = amountRamp.Next();
    const double r = rangeRamp.Next();
    const double g = gainRamp.Next();
    // The factors that depend only on the ramps are formed apart from x, which keeps the
    // divisions off the signal's path.
    const double u = (kKnee * g / r) * x;
    double y;
    if (std::fabs(u) < kKnee) {
      y = a * u * u * u + (1.0 - a) * u;
    } else {
      const double offset = a * (kKnee - kKnee * kKnee * kKnee);
      y = u >= 0.0 ? u - offset : u + offset;
    }
    return rails.Process(y * (r * kInverseKnee));
  }

  // 1 / the largest rail, the factor that brings the output back to about +-1. While the
  // rails crossfade, the rail it divides by moves with the same weight, so the output stays
  // within +-1 (a sudden change to smaller rails would otherwise amplify the fading old curve
  // up to a hundred times).
  double InverseMaxRail() const {
    if (rails.Remaining() <= 0) return inverseMaxRail;
    const double m = CurrentMaxRail();
    return m > 0.0 ? 1.0 / m : 1.0;
  }
  double CurrentMaxRail() const {
    if (rails.Remaining() <= 0) return maxRail;
    return fadeFromMaxRail + rails.CrossfadeWeight() * (maxRail - fadeFromMaxRail);
  }
  double SampleRate() const { return sampleRate; }
  int RampLength() const { return rampLength; }
  double BandwidthHz() const { return bandwidthHz; }
  double CrossoverRange() const { return crossoverRange; }
  double CrossoverAmount() const { return crossoverAmount; }
  double Gain() const { return gain; }
  double CurrentGain() const { return gainRamp.current; }
  double CurrentCrossoverAmount() const { return amountRamp.current; }
  double CurrentCrossoverRange() const { return rangeRamp.current; }

  AsymmetricClipper rails{50.0, 100.0, 50.0, -100.0};
  Biquad bandwidthFilter;
  StageInputNetwork couplingNetwork;

 private:
  static constexpr double kKnee = 0.57735026918962576451;        // 1 / sqrt(3)
  static constexpr double kInverseKnee = 1.7320508075688772935;  // sqrt(3)

  double sampleRate = Biquad::kDefaultSampleRate;
  double bandwidthHz = 15000.0;
  double crossoverRange = 50.0;
  double gain = 10.0;
  double hardnessPos = 50.0, hardnessNeg = 50.0;
  double railPos = 300.0, railNeg = -270.0;
  double crossoverAmount = 0.5;
  double acCouplingHz = 2.0;
  double maxRail = 300.0;          // max(railPos, -railNeg)
  double inverseMaxRail = 1.0;     // 1 / maxRail, or 1 when maxRail is 0 or below
  double fadeFromMaxRail = 300.0;  // the rail in effect when the rails' crossfade began
  LinearRamp amountRamp, rangeRamp, gainRamp;
  int rampLength = kDefaultRampLength;
};

}  // namespace vorlex
