#pragma once
// The amplifier settings: what an amplifier engine is configured from (DNA, knobs, section
// switches and their bypass gains, tone-stack position, oversampling) plus the input and
// output trims the plug-in applies around it. One record for the design, the script's
// result, the audio thread's applied parameters and the engine set-up, compared as a whole
// so that no field can be left out of a comparison.

#include <array>
#include <cstdint>

#include "dsp/amp_dna.h"

namespace vorlex {

struct AmpSettings {
  AmpDNA dna{};  // all 0: the design's default DNA is set by MakeDefaultAmpDesign
  std::array<double, kAmpKnobCount> knobs{50.0, 50.0, 50.0, 50.0, 50.0, 50.0, 50.0};  // 0..100
  std::array<bool, kAmpSectionCount> sections{true, true, true, true, true, true};
  std::array<double, kAmpSectionCount> bypassGainDb{};  // gain of a switched-off section
  std::int32_t toneStackPosition = 4;  // the tone stack follows preamp stage 1 to 4
  std::int32_t oversampling = 1;       // 1, 2, 4 or 8
  double inputGainDb = 0.0;            // -24 to +24 once a script applied
  double outputGainDb = 0.0;           // -120 to +24 once a script applied

  // Doubles compare with ==, so a NaN differs even from itself.
  bool operator==(const AmpSettings&) const = default;
};

}  // namespace vorlex
