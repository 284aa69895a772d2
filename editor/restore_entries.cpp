/*
 * Resets the open text entries and the script's focus and selection, leaving the script text
 * alone, then requests a redraw.
 */
#include "editor/vorlex_gui_control.h"

namespace vorlex {

void VorlexGUIControl::DiscardOpenEntries() {
  header.numericEntryIndex = -1;
  header.numericEntryText.clear();
  composer.DiscardRowTrimEntry();
  header.nameEditing = header.descriptionEditing = false;
  designPage.scriptEditor.scriptFocused = designPage.scriptEditor.scriptSelectAll = false;
  SetDirty();
}

}  // namespace vorlex
