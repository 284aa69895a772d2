// What an open editor takes after a state restore.

#include <algorithm>

#include "editor/vorlex_gui_control.h"
#include "plugin/editor_pushes.h"

namespace vorlex {

void PushRestoredStateToEditor(VorlexGUIControl& editor, const AmpDesign& design,
                               const WorkspaceState& workspace) {
  // The entries go first and quietly: the restored values must win over what was typed.
  editor.DiscardOpenEntries();

  editor.name = design.name;
  // The caret must stay within the new text: a caret at 12 moves to 5 when the restored name has 5
  // bytes.
  editor.nameCaret = std::min(editor.nameCaret, editor.name.size());
  editor.author = design.author;
  editor.description = design.description;
  editor.descriptionCaret = std::min(editor.descriptionCaret, editor.description.size());
  editor.sections = design.sections;
  editor.effectiveSections = design.sections;
  editor.amplifierEnabled = design.amplifierEnabled;
  // Set straight to its end value, so the display matches the restored switch at once.
  editor.amplifierFade = design.amplifierEnabled ? 1.f : 0.f;
  editor.bypassGainDb = design.bypassGainDb;
  editor.dna = design.dna;
  editor.RecomputeEffectiveValues();
  editor.knobs = design.knobs;
  // Run again because the knobs have changed since the call above, which saw the new DNA with the
  // old knobs.
  editor.RecomputeEffectiveValues();
  editor.cabSimEnabled = design.cabSimEnabled;
  editor.cabSimPresent = design.hasCabSimIR;
  // These are the -24 and +24 dB gains that the volume callback also clamps to. They are written
  // out here, so a change to one place must be made in both.
  editor.cabSimVolume = std::clamp(design.cabSimVolume, 0.06309573444801933, 15.848931924611133);
  editor.RequestIRAnalysis();
  editor.oversampling = design.oversampling;
  editor.toneStackPosition = std::clamp(design.toneStackPosition, 1, 4);
  editor.SetGainTrims(design.inputGainDb, design.outputGainDb);
  // The script and its player values go in together, so the controls are matched with the values
  // restored alongside them.
  editor.SetScript(design.script, workspace.playerControlValues);
  editor.SetViewModes(workspace.playerView, workspace.cabSimView, false, true);
  editor.RequestIRAnalysis();
  editor.SetDirty();
}

}  // namespace vorlex
