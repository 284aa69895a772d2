// The operations through which the plug-in changes an open editor: each takes one record
// and writes the mirrors in the order the plug-in's pushes always did.

#include "editor/editor_pushes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "design/amp_design.h"
#include "editor/vorlex_gui_control.h"

namespace vorlex {

void VorlexGUIControl::TakeLayoutValues(const EditorInitialValues& values, std::string websiteURL) {
  model.sections = model.effectiveSections = values.sections;
  model.toneStackPosition = std::clamp(values.toneStackPosition, 1, 4);
  amplifierEnabled = values.amplifierEnabled;
  productWebsiteURL = std::move(websiteURL);  // the brand link opens it
  amplifierFade = values.amplifierEnabled ? 1.f : 0.f;
  SetViewModes(model.playerView, values.cabSimView, false, false);
  cabSimEnabled = values.cabSimEnabled;
  cabSimPresent = values.cabSimPresent;
  composer.cabSimVolume = std::isfinite(values.cabSimVolume)
                              ? std::clamp(values.cabSimVolume, kCabSimVolumeMin, kCabSimVolumeMax)
                              : 1.0;
  RequestIRAnalysis();
  model.bypassGainDb = values.bypassGainDb;
  RecomputeEffectiveValues();  // the sections written above take part too
  SetDirty();
}

void VorlexGUIControl::TakeRestoredState(const EditorInitialValues& values) {
  // The entries go first and quietly: the restored values must win over what was typed.
  DiscardOpenEntries();

  name = values.name;
  nameCaret = std::min(nameCaret, name.size());
  author = values.author;
  description = values.description;
  descriptionCaret = std::min(descriptionCaret, description.size());
  model.sections = values.sections;
  model.effectiveSections = values.sections;
  amplifierEnabled = values.amplifierEnabled;
  amplifierFade = values.amplifierEnabled ? 1.f : 0.f;
  model.bypassGainDb = values.bypassGainDb;
  model.dna = values.dna;
  RecomputeEffectiveValues();
  model.knobs = values.knobs;
  RecomputeEffectiveValues();
  cabSimEnabled = values.cabSimEnabled;
  cabSimPresent = values.cabSimPresent;
  composer.cabSimVolume = std::clamp(values.cabSimVolume, kCabSimVolumeMin, kCabSimVolumeMax);
  RequestIRAnalysis();
  model.oversampling = values.oversampling;
  model.toneStackPosition = std::clamp(values.toneStackPosition, 1, 4);
  SetGainTrims(values.inputGainDb, values.outputGainDb);
  SetScript(values.script, values.playerControlValues);
  SetViewModes(values.playerView, values.cabSimView, false, true);
  RequestIRAnalysis();
  SetDirty();
}

void VorlexGUIControl::TakeOpenedDesign(const EditorInitialValues& values) {
  const AmpDNA previousDNA = model.effectiveDNA;
  const auto previousKnobs = model.effectiveKnobs;
  name = values.name;
  author = values.author;
  description = values.description;
  nameCaret = std::min(nameCaret, name.size());
  descriptionCaret = std::min(descriptionCaret, description.size());
  model.sections = values.sections;
  model.effectiveSections = values.sections;
  model.bypassGainDb = values.bypassGainDb;
  model.dna = values.dna;
  model.knobs = values.knobs;
  RecomputeEffectiveValues();
  model.oversampling = values.oversampling;
  model.toneStackPosition = std::clamp(values.toneStackPosition, 1, 4);
  SetGainTrims(values.inputGainDb, values.outputGainDb);
  SetScript(values.script, values.playerControlValues);
  cabSimEnabled = values.cabSimEnabled;
  cabSimPresent = values.cabSimPresent;
  composer.cabSimVolume = std::isfinite(values.cabSimVolume)
                              ? std::clamp(values.cabSimVolume, kCabSimVolumeMin, kCabSimVolumeMax)
                              : 1.0;
  amplifierEnabled = values.amplifierEnabled;
  amplifierFade = values.amplifierEnabled ? 1.f : 0.f;
  MarkPlotsForChangedValues(previousDNA, previousKnobs);
  SetDirty();
  RequestIRAnalysis();
}

void VorlexGUIControl::SetPresetBar(const PresetBarView& view) {
  factoryCollection = view.factoryCollection;
  activePresetFactory = view.activePresetFactory;
  presetPosition = view.presetPosition;
  presetCount = view.presetCount;
  presetModified = view.presetModified;
  presetFolderExists = view.presetFolderExists;
  presetDisplayName = view.presetDisplayName;
  presetNames = view.presetNames;
  if (designFileName != view.designFileName) designFileName = view.designFileName;
  SetDirty();
}

void VorlexGUIControl::SetAuthor(std::string newAuthor) {
  author = std::move(newAuthor);
  SetDirty();
}

void VorlexGUIControl::SetCabSimEnabled(bool on) {
  cabSimEnabled = on;
  SetDirty();
}

void VorlexGUIControl::SetCabSimPresent(bool present) {
  cabSimPresent = present;
  SetDirty();
}

}  // namespace vorlex
