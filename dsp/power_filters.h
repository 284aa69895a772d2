#pragma once
// The power amp's resonance and presence network: a subsonic high-pass, a resonance low
// shelf, two presence high shelves and a top low-pass, driven by the resonance and presence
// knobs. Single-threaded; never allocates.

#include "dsp/biquad.h"

namespace vorlex {

class PowerFilterSection {
 public:
  explicit PowerFilterSection(double sampleRate = Biquad::kDefaultSampleRate);

  // Ignored for a rate of 0 or below; re-rates every filter and clears their states.
  void SetSampleRate(double rate);
  // Knobs 0..100, frequencies 1..10000 Hz, maximum gains -100..+100 dB (clamped); the
  // filters glide to the new design.
  void SetParams(double resonance, double presence, double resonanceHz, double resonanceGainMaxDb,
                 double presenceHz, double presenceGainMaxDb);

  double Process(double x) {
    x = subsonicHighPass.Process(x);
    x = resonanceShelf.Process(x);
    x = presenceShelf.Process(x);
    x = upperPresenceShelf.Process(x);
    return topLowPass.Process(x);
  }

  double SampleRate() const { return sampleRate; }
  double Resonance() const { return resonance; }
  double Presence() const { return presence; }
  double ResonanceHz() const { return resonanceHz; }
  double ResonanceGainMaxDb() const { return resonanceGainMaxDb; }
  double PresenceHz() const { return presenceHz; }
  double PresenceGainMaxDb() const { return presenceGainMaxDb; }

  Biquad subsonicHighPass, resonanceShelf, presenceShelf, upperPresenceShelf, topLowPass;

 private:
  double sampleRate = Biquad::kDefaultSampleRate;
  double resonance = 50.0, presence = 50.0;
  double resonanceHz = 125.0, resonanceGainMaxDb = 5.3;
  double presenceHz = 1000.0, presenceGainMaxDb = 4.8;
};

}  // namespace vorlex
