#pragma once
// What the plug-in pushes into an open editor after a state restore and after every change
// of the preset and file state, through the editor's push operations (it writes none of the
// editor's members). GUI thread, or the
// restoring thread while the GUI thread does not use the editor.

#include <cstddef>
#include <string>
#include <vector>

#include "design/amp_design.h"
#include "design/presets.h"
#include "editor/editor_pushes.h"

namespace vorlex {

class VorlexGUIControl;

// The shown name: the entry whose path equals presetPath byte for byte; else the entry at
// presetIndex when within the list; else the stem of presetPath; else the design's name.
// The position is that entry's index + 1, or -1 when none matched.
PresetBarView MakePresetBarView(const std::vector<PresetEntry>& presets, std::size_t presetIndex,
                                const std::string& presetPath, const std::string& designName,
                                bool factoryCollection, bool activePresetFactory, bool dirty,
                                bool presetFolderExists, const std::string& currentDesignPath);

// The editor's whole mirror of a design and its workspace, as the push operations take it.
EditorInitialValues MakeEditorValues(const AmpDesign& design, const WorkspaceState& workspace);

// The editor's mirrors take the restored design and workspace (identity, sections, DNA,
// knobs, cabinet, oversampling, tone stack, trims, script with the player values, view
// modes) and request their redraws and an IR analysis. Open text entries are closed
// without being committed first: they were typed against the replaced state, and a commit
// would call back into the plug-in. Takes copies, so the caller holds no lock.
void PushRestoredStateToEditor(VorlexGUIControl& editor, const AmpDesign& design,
                               const WorkspaceState& workspace);

// The editor's preset-bar mirrors take the view (the file name only when it differs),
// with one redraw request.
void PushPresetBarToEditor(VorlexGUIControl& editor, const PresetBarView& view);

}  // namespace vorlex
