/*
 * Turns plug-in state into plain values that an open editor can take. One builder resolves which
 * preset name and position to show, the other gathers a design and its workspace into one bundle,
 * which PushRestoredStateToEditor hands to the editor. Neither builder locks anything, so the
 * arguments must stay unchanged by other threads during the call.
 */
#include "plugin/editor_pushes.h"

#include <filesystem>

#include "editor/vorlex_gui_control.h"

namespace vorlex {

namespace {

// Paths are UTF-8 byte strings; std::filesystem on Linux keeps the bytes as they are.
std::string FileNamePart(const std::string& path) {
  if (path.empty()) return {};
  return std::filesystem::path(path).filename().string();
}

std::string FileStem(const std::string& path) {
  if (path.empty()) return {};
  // Drops only the last extension: "a/Lead.v2.ext" gives "Lead.v2".
  return std::filesystem::path(path).stem().string();
}

}  // namespace

PresetBarView MakePresetBarView(const std::vector<PresetEntry>& presets, std::size_t presetIndex,
                                const std::string& presetPath, const std::string& designName,
                                bool factoryCollection, bool activePresetFactory, bool dirty,
                                bool presetFolderExists, const std::string& currentDesignPath) {
  PresetBarView view;
  view.factoryCollection = factoryCollection;
  view.activePresetFactory = activePresetFactory;
  view.presetModified = dirty;
  view.presetFolderExists = presetFolderExists;
  view.presetCount = static_cast<int>(presets.size());
  view.presetNames.reserve(presets.size());
  for (const PresetEntry& entry : presets) view.presetNames.push_back(entry.name);

  // The first match wins if a path occurs twice. A match at index 2 gives position 3.
  for (std::size_t i = 0; i < presets.size(); ++i) {
    if (presets[i].path == presetPath) {
      view.presetDisplayName = presets[i].name;
      view.presetPosition = static_cast<int>(i) + 1;
      break;
    }
  }
  // Relies on presetPosition starting out negative, since a match sets at least 1. The fallbacks
  // fill in only the name: with five presets, no path match and presetIndex 2, the third name
  // shows while the position stays -1.
  if (view.presetPosition < 0) {
    if (presetIndex < presets.size()) {
      view.presetDisplayName = presets[presetIndex].name;
    } else if (!presetPath.empty()) {
      view.presetDisplayName = FileStem(presetPath);
    } else {
      view.presetDisplayName = designName;
    }
  }
  // Keeps the extension, unlike the preset name taken from a path.
  view.designFileName = FileNamePart(currentDesignPath);
  return view;
}

EditorInitialValues MakeEditorValues(const AmpDesign& design, const WorkspaceState& workspace) {
  EditorInitialValues values;
  values.name = design.name;
  values.author = design.author;
  values.description = design.description;
  values.dna = design.dna;
  values.knobs = design.knobs;
  values.oversampling = design.oversampling;
  values.inputGainDb = design.inputGainDb;
  values.outputGainDb = design.outputGainDb;
  values.script = design.script;
  values.playerControlValues = workspace.playerControlValues;
  values.playerView = workspace.playerView;
  values.cabSimEnabled = design.cabSimEnabled;
  // Presence is separate from the enabled switch: deleting the last pool row clears hasCabSimIR
  // but leaves cabSimEnabled as it was.
  values.cabSimPresent = design.hasCabSimIR;
  values.cabSimVolume = design.cabSimVolume;
  values.sections = design.sections;
  values.bypassGainDb = design.bypassGainDb;
  values.toneStackPosition = design.toneStackPosition;
  values.amplifierEnabled = design.amplifierEnabled;
  values.cabSimView = workspace.cabSimView;
  return values;
}

void PushPresetBarToEditor(VorlexGUIControl& editor, const PresetBarView& view) {
  editor.SetPresetBar(view);
}

}  // namespace vorlex
