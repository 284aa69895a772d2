#pragma once
// EditorModel: the design values the editor shows and edits, as the plug-in last pushed them
// or the user changed them, the effective values with the script applied, and the view
// modes. Every value here is read by more than one view or by the effective-value
// computation; a value only one view reads lives in that view.

#include <array>
#include <string>
#include <vector>

#include "design/controls_script.h"
#include "dsp/amp_dna.h"

namespace vorlex {

struct EditorModel {
  // Design values as edited (mirrors).
  AmpDNA dna{};
  std::array<double, kAmpKnobCount> knobs{};
  std::array<bool, kAmpSectionCount> sections{true, true, true, true, true, true};
  std::array<double, kAmpSectionCount> bypassGainDb{};
  int toneStackPosition = 4;
  int oversampling = 1;
  double inputGainDb = 0.0, outputGainDb = 0.0;
  std::string script;
  std::vector<double> playerControlValues;

  // Effective values (the script applied).
  AmpDNA effectiveDNA{};
  std::array<double, kAmpKnobCount> effectiveKnobs{};
  std::array<bool, kAmpSectionCount> effectiveSections{true, true, true, true, true, true};
  double effectiveInputGainDb = 0.0, effectiveOutputGainDb = 0.0;
  std::array<bool, kAmpDNASize> scriptDrivenDNA{};
  std::array<bool, kAmpKnobCount> scriptDrivenKnobs{};
  ControlsScript parsedScript;

  // Views.
  bool playerView = false;
  bool cabSimView = false;
  int selectedPreampStage = 0;
};

}  // namespace vorlex
