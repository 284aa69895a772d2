// What an open editor takes after a state restore.

#include "editor/vorlex_gui_control.h"
#include "plugin/editor_pushes.h"

namespace vorlex {

void PushRestoredStateToEditor(VorlexGUIControl& editor, const AmpDesign& design,
                               const WorkspaceState& workspace) {
  editor.TakeRestoredState(MakeEditorValues(design, workspace));
}

}  // namespace vorlex
