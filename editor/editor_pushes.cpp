// The operations through which the plug-in changes an open editor: each takes one record
// and writes the mirrors in the order the plug-in's pushes always did.

#include "editor/editor_pushes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "design/amp_design.h"
#include "editor/vorlex_gui_control.h"

namespace vorlex {

namespace {

// The cabinet volume the composer's slider shows: within its range, unity for a non-finite one.
double VolumeShown(double volume) {
  return std::isfinite(volume) ? std::clamp(volume, kCabSimVolumeMin, kCabSimVolumeMax) : 1.0;
}

}  // namespace

// Of the record only the sections, bypass gains, tone stack position, amplifier and cabinet values
// are read here; the name, DNA, knobs, trims, oversampling and script stay as they are.
void VorlexGUIControl::TakeLayoutValues(const EditorInitialValues& values, std::string websiteURL) {
  model.sections = model.effectiveSections = values.sections;
  // A position outside 1 to 4 goes to the nearer end: 0 becomes 1 and 7 becomes 4.
  model.toneStackPosition = std::clamp(values.toneStackPosition, 1, 4);
  header.amplifierEnabled = values.amplifierEnabled;
  header.productWebsiteURL = std::move(websiteURL);  // the brand link opens it
  // The fade goes straight to the end value that matches the flag; DrawHeader places the highlight
  // by the fade but colours the labels by the flag, so both must agree.
  header.amplifierFade = values.amplifierEnabled ? 1.f : 0.f;
  // The current player view is passed back in; the record's own playerView is not read here.
  SetViewModes(model.playerView, values.cabSimView, false, false);
  header.cabSimEnabled = values.cabSimEnabled;
  header.cabSimPresent = values.cabSimPresent;
  composer.cabSimVolume = VolumeShown(values.cabSimVolume);
  RequestIRAnalysis();
  model.bypassGainDb = values.bypassGainDb;
  RecomputeEffectiveValues();  // the sections written above take part too
  SetDirty();
}

// Takes the view modes from the record as well, which TakeOpenedDesign leaves alone.
void VorlexGUIControl::TakeRestoredState(const EditorInitialValues& values) {
  // The entries go first and quietly: the restored values must win over what was typed.
  DiscardOpenEntries();

  header.name = values.name;
  // The caret is a byte offset into the name: 12 with a new name of 5 bytes becomes 5.
  // NameFieldKey passes it through Utf8Floor before using it.
  header.nameCaret = std::min(header.nameCaret, header.name.size());
  header.author = values.author;
  header.description = values.description;
  header.descriptionCaret = std::min(header.descriptionCaret, header.description.size());
  model.sections = values.sections;
  model.effectiveSections = values.sections;
  header.amplifierEnabled = values.amplifierEnabled;
  header.amplifierFade = values.amplifierEnabled ? 1.f : 0.f;
  model.bypassGainDb = values.bypassGainDb;
  model.dna = values.dna;
  // This pass works on the new DNA with the old knobs; the one after the knobs are written sees
  // both.
  RecomputeEffectiveValues();
  model.knobs = values.knobs;
  RecomputeEffectiveValues();
  header.cabSimEnabled = values.cabSimEnabled;
  header.cabSimPresent = values.cabSimPresent;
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
  // Copies, not references: the steps below overwrite the effective values, and the comparison at
  // the end needs the old ones.
  const AmpDNA previousDNA = model.effectiveDNA;
  const auto previousKnobs = model.effectiveKnobs;
  header.name = values.name;
  header.author = values.author;
  header.description = values.description;
  header.nameCaret = std::min(header.nameCaret, header.name.size());
  header.descriptionCaret = std::min(header.descriptionCaret, header.description.size());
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
  header.cabSimEnabled = values.cabSimEnabled;
  header.cabSimPresent = values.cabSimPresent;
  composer.cabSimVolume = VolumeShown(values.cabSimVolume);
  header.amplifierEnabled = values.amplifierEnabled;
  header.amplifierFade = values.amplifierEnabled ? 1.f : 0.f;
  // Has to follow SetScript, because the script takes part in the effective values that are
  // compared with the copies.
  MarkPlotsForChangedValues(previousDNA, previousKnobs);
  SetDirty();
  RequestIRAnalysis();
}

// Replaces the whole preset bar state in one go, so the counter, the name, the button states and
// the menu entries of the next draw belong together.
void VorlexGUIControl::SetPresetBar(const PresetBarView& view) {
  header.factoryCollection = view.factoryCollection;
  header.activePresetFactory = view.activePresetFactory;
  header.presetPosition = view.presetPosition;
  header.presetCount = view.presetCount;
  header.presetModified = view.presetModified;
  header.presetFolderExists = view.presetFolderExists;
  header.presetDisplayName = view.presetDisplayName;
  header.presetNames = view.presetNames;
  if (header.designFileName != view.designFileName) header.designFileName = view.designFileName;
  SetDirty();
}

void VorlexGUIControl::SetAuthor(std::string newAuthor) {
  header.author = std::move(newAuthor);
  SetDirty();
}

// Concerns the toggle's upper half only; the composer view and the cabinet's presence are separate
// flags.
void VorlexGUIControl::SetCabSimEnabled(bool on) {
  header.cabSimEnabled = on;
  SetDirty();
}

// Presence decides whether DrawPresetBar asks for the pool summary, and with it whether the
// loudspeaker icon can appear.
void VorlexGUIControl::SetCabSimPresent(bool present) {
  header.cabSimPresent = present;
  SetDirty();
}

}  // namespace vorlex
