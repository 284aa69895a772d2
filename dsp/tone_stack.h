#pragma once
// The bass/mid/treble network: a high-pass, a bass shelf, a mid peak and a treble shelf whose
// frequencies, gains and Q move between sixteen DNA values as the three tone knobs turn.
// Single-threaded; never allocates.

#include <array>

#include "dsp/amp_dna.h"
#include "dsp/biquad.h"

namespace vorlex {

// The sixteen tone-stack values in DNA order: hpfHzMin, hpfHzMax, bassGainDbMin,
// bassGainDbMax, bassHzMin, bassHzMax, midGainDbMin, midGainDbMax, midQMin, midQMax,
// midHzMin, midHzMax, trebleGainDbMin, trebleGainDbMax, trebleHzMin, trebleHzMax.
using ToneStackValues = std::array<double, kToneStackSize>;

// The tone-stack entries of decoded DNA values.
ToneStackValues ToneStackValuesOf(const AmpDNAValues& values);

class ToneStack {
 public:
  static constexpr ToneStackValues kBuiltValues{45,  16,   -15, -2.5, 180, 180,  -20.8, -9.5,
                                                0.5, 0.35, 700, 560,  -15, -1.5, 1100,  2800};

  explicit ToneStack(double sampleRate = Biquad::kDefaultSampleRate);

  // Ignored for a rate of 0 or below; re-rates every filter and clears their states.
  void SetSampleRate(double rate);
  // Stores the values and redesigns the four filters (with glide) for the current knobs.
  void SetParams(const ToneStackValues& newValues, double newOutputGainDb);

  double Process(double x) {
    return trebleShelf.Process(midPeak.Process(bassShelf.Process(highPass.Process(x))));
  }

  double SampleRate() const { return sampleRate; }
  const ToneStackValues& Values() const { return values; }
  double OutputGainDb() const { return outputGainDb; }

  Biquad highPass, bassShelf, midPeak, trebleShelf;
  // Knob positions 0..100; the engine writes them, then calls SetParams.
  double bass = 50.0, mid = 50.0, treble = 50.0;

 private:
  ToneStackValues values = kBuiltValues;
  double outputGainDb = 0.0;
  double sampleRate = Biquad::kDefaultSampleRate;
};

}  // namespace vorlex
