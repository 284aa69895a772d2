#include "app/design_file_actions.h"

#include "plugin/vorlex.h"

namespace vorlex {

kit::AppFileActions MakeDesignFileActions(Vorlex& plugin) {
  kit::AppFileActions actions;
  actions.open = [&plugin] { plugin.OnOpenDesignFile(); };
  actions.save = [&plugin] { plugin.OnSaveDesign(); };
  actions.saveAs = [&plugin] { plugin.OnSaveDesignAs(); };
  // YES saves (then quits), NO quits, CANCEL stays: as before any action that replaces the
  // design.
  actions.confirmQuit = [&plugin](std::function<void()> quit) {
    plugin.ConfirmUnsavedChanges(std::move(quit));
  };
  return actions;
}

}  // namespace vorlex
