/*
 * Turns the resonance and presence knobs, with their frequencies and maximum gains, into designs
 * for five biquads that run in series. The constructor ends in the same clamped design step that
 * SetParams offers to callers, starting from the member defaults. A rate change goes straight to
 * the filters and leaves the stored parameters alone.
 */
#include "dsp/power_filters.h"

#include <algorithm>

namespace vorlex {

PowerFilterSection::PowerFilterSection(double rate)
    : subsonicHighPass(rate),
      resonanceShelf(rate),
      presenceShelf(rate),
      upperPresenceShelf(rate),
      topLowPass(rate) {
  if (rate > 0.0) sampleRate = rate;
  for (Biquad* f :
       {&subsonicHighPass, &resonanceShelf, &presenceShelf, &upperPresenceShelf, &topLowPass}) {
    f->enabled = true;
  }
  SetParams(resonance, presence, resonanceHz, resonanceGainMaxDb, presenceHz, presenceGainMaxDb);
}

void PowerFilterSection::SetSampleRate(double rate) {
  // Written as a negation so that NaN is refused along with zero and negative rates.
  if (!(rate > 0.0)) return;
  sampleRate = rate;
  for (Biquad* f :
       {&subsonicHighPass, &resonanceShelf, &presenceShelf, &upperPresenceShelf, &topLowPass}) {
    f->SetSampleRate(rate);
    f->ClearState();
  }
}

void PowerFilterSection::SetParams(double res, double pres, double resHz, double resGainMaxDb,
                                   double presHz, double presGainMaxDb) {
  resonance = std::clamp(res, 0.0, 100.0);
  presence = std::clamp(pres, 0.0, 100.0);
  resonanceHz = std::clamp(resHz, 1.0, 10000.0);
  resonanceGainMaxDb = std::clamp(resGainMaxDb, -100.0, 100.0);
  presenceHz = std::clamp(presHz, 1.0, 10000.0);
  presenceGainMaxDb = std::clamp(presGainMaxDb, -100.0, 100.0);

  subsonicHighPass.Design({6.0, 0.3, 0.0, 0.0, BiquadType::HighPass2}, true);
  // The gain is linear in the knob: with a 5.3 dB maximum, a knob at 50 gives 2.65 dB and a knob
  // at 0 gives 0 dB.
  resonanceShelf.Design(
      {resonanceHz, 0.71, resonanceGainMaxDb * resonance / 100.0, 0.0, BiquadType::LowShelf2},
      true);
  presenceShelf.Design(
      {presenceHz, 0.4, presenceGainMaxDb * presence / 100.0, 0.0, BiquadType::HighShelf2}, true);
  // A second, higher step tied to the first: for 1000 Hz, 4.8 dB and a knob at 50 it sits at 3700
  // Hz with 1 dB.
  upperPresenceShelf.Design({3.7 * presenceHz, 0.7, presenceGainMaxDb / 2.4 * presence / 100.0, 0.0,
                             BiquadType::HighShelf2},
                            true);
  topLowPass.Design({22000.0, 0.3, 0.0, 0.0, BiquadType::LowPass1}, true);
}

}  // namespace vorlex
