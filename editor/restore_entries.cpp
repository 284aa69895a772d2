#include "editor/vorlex_gui_control.h"

namespace vorlex {

void VorlexGUIControl::DiscardOpenEntries() {
  numericEntryIndex = -1;
  numericEntryText.clear();
  composer.DiscardRowTrimEntry();
  nameEditing = descriptionEditing = false;
  scriptFocused = scriptSelectAll = false;
  SetDirty();
}

}  // namespace vorlex
