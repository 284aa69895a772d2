/*
 * Moves four series filters between paired DNA limits as the tone knobs turn. Bass drives both the
 * high-pass and the bass shelf, while mid and treble drive one filter each. The knobs are plain
 * fields read during SetParams, so a new position has no effect until that call.
 */
#include "dsp/tone_stack.h"

#include <cmath>

namespace vorlex {

ToneStackValues ToneStackValuesOf(const AmpDNAValues& v) {
  ToneStackValues out{};
  for (int i = 0; i < kToneStackSize; ++i) out[i] = v[kToneStackOffset + i];
  return out;
}

ToneStack::ToneStack(double rate)
    : highPass(rate), bassShelf(rate), midPeak(rate), trebleShelf(rate) {
  if (rate > 0.0) sampleRate = rate;
  for (Biquad* f : {&highPass, &bassShelf, &midPeak, &trebleShelf}) f->enabled = true;
  SetParams(kBuiltValues, 0.0);
}

void ToneStack::SetSampleRate(double rate) {
  if (!(rate > 0.0)) return;
  sampleRate = rate;
  for (Biquad* f : {&highPass, &bassShelf, &midPeak, &trebleShelf}) {
    f->SetSampleRate(rate);
    f->ClearState();
  }
}

void ToneStack::SetParams(const ToneStackValues& newValues, double newOutputGainDb) {
  values = newValues;
  outputGainDb = newOutputGainDb;
  const auto& v = values;
  const double b = bass / 100.0, m = mid / 100.0, t = treble / 100.0;
  auto lerp = [](double lo, double hi, double f) { return lo + (hi - lo) * f; };
  highPass.Design({lerp(v[0], v[1], b), 0.7, 0.0, 0.0, BiquadType::HighPass1}, true);
  // The power of 0.1 brings the frequency close to its maximum early in the travel: at bass 50 its
  // fraction is about 0.93, while the gain is only halfway.
  bassShelf.Design(
      {lerp(v[4], v[5], std::pow(b, 0.1)), 0.7, lerp(v[2], v[3], b), 0.0, BiquadType::LowShelf1},
      true);
  midPeak.Design(
      {lerp(v[10], v[11], m), lerp(v[8], v[9], m), lerp(v[6], v[7], m), 0.0, BiquadType::Peaking},
      true);
  // The output gain travels with this last design, so there is no separate gain stage.
  trebleShelf.Design(
      {lerp(v[14], v[15], t), 0.7, lerp(v[12], v[13], t), outputGainDb, BiquadType::HighShelf1},
      true);
}

}  // namespace vorlex
