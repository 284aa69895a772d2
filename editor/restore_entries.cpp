/*
 * Closes the open text entries without committing them, then marks the control dirty so that it is
 * redrawn.
 */
#include "editor/vorlex_gui_control.h"

namespace vorlex {

void VorlexGUIControl::DiscardOpenEntries() {
  numericEntryIndex = -1;
  numericEntryText.clear();
  rowTrimEntryActive = false;
  rowTrimEntryRow = -1;
  rowTrimEntryText.clear();
  rowTrimEntryCursor = 0;
  nameEditing = descriptionEditing = false;
  scriptFocused = scriptSelectAll = false;
  SetDirty();
}

}  // namespace vorlex
