#pragma once
// The amplifier parameters the audio thread pushes into its engines, and which of them
// differ from the set applied last. Plain values; comparing is allocation-free.

#include <array>
#include <cstdint>

#include "dsp/amp_dna.h"

namespace vorlex {

struct ParamBlock {
  AmpDNA dna{};
  std::array<double, kAmpKnobCount> knobs{};
  std::array<bool, kAmpSectionCount> sections{};
  std::array<double, kAmpSectionCount> bypassGainDb{};
  double inputGainDb = 0.0;
  double outputGainDb = 0.0;
  std::int32_t oversampling = 1;
  std::int32_t toneStackPosition = 4;
};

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
