#pragma once
// The amplifier parameters the audio thread pushes into its engines, and which of them
// differ from the set applied last. Plain values; comparing is allocation-free.

#include <array>
#include <cstdint>

#include "dsp/amp_dna.h"
#include "dsp/amp_settings.h"

namespace vorlex {

// The amplifier settings as the audio thread applies them.
using ParamBlock = AmpSettings;

struct ParamBlockChanges {
  bool dnaChanged = false;
  bool knobsChanged = false;
  std::array<bool, kAmpSectionCount> sectionChanged{};
  bool bypassChanged = false;
  bool oversamplingChanged = false;
  bool toneStackChanged = false;
  bool trimsChanged = false;

  bool AnyEngineChange() const;
};

// A NaN on either side of a double comparison counts as a difference.
ParamBlockChanges CompareParamBlocks(const ParamBlock& applied, const ParamBlock& next);

// The tone-stack position the engines accept: below 1 becomes 1, above 4 becomes 4.
constexpr std::int32_t ClampToneStackPosition(std::int32_t position) {
  return position < 1 ? 1 : (position > 4 ? 4 : position);
}

// 10^(dB/20).
double DbToLinearGain(double gainDb);

}  // namespace vorlex
