#pragma once
// The records the plug-in hands an open editor: the values it starts from or takes after a
// restore or a newly opened design, and what the preset bar shows. Plain values, filled by
// the plug-in (plugin/editor_pushes.h) and taken by VorlexGUIControl's push operations.

#include <array>
#include <string>
#include <vector>

#include "dsp/amp_dna.h"

namespace vorlex {

// The editor's mirror of the design and the workspace.
struct EditorInitialValues {
  std::string name, author, description;
  AmpDNA dna{};
  std::array<double, kAmpKnobCount> knobs{50, 50, 50, 50, 50, 50, 50};
  int oversampling = 1;
  double inputGainDb = 0.0;
  double outputGainDb = 0.0;
  std::string script;
  std::vector<double> playerControlValues;
  bool playerView = false;
  bool cabSimEnabled = false;
  bool cabSimPresent = false;
  double cabSimVolume = 1.0;
  // Read by the push operations, not by the constructor.
  std::array<bool, kAmpSectionCount> sections{true, true, true, true, true, true};
  std::array<double, kAmpSectionCount> bypassGainDb{};
  int toneStackPosition = 4;
  bool amplifierEnabled = true;
  bool cabSimView = false;
};

// The editor's preset bar: what it shows for the current preset state.
struct PresetBarView {
  bool factoryCollection = true;
  bool activePresetFactory = false;
  int presetPosition = -1;  // counting from 1; -1 when no entry matched
  int presetCount = 0;
  bool presetModified = false;
  bool presetFolderExists = false;
  std::string presetDisplayName;
  std::vector<std::string> presetNames;
  std::string designFileName;  // last component of the current design path
};

}  // namespace vorlex
