/*
 * Moves designs between files and the plug-in's state for the File menu. The menu lambdas get a
 * path, from a prompt or from the current file, and pass it to OpenDesignFile or SaveDesignFile.
 * Both access the file without stateMutex and hold it only while copying the design; after success
 * they set the path and the saved baseline before UpdateDirtyFlag. The lambdas keep a reference to
 * the plug-in, so it must outlive them.
 */
#include "app/design_file_actions.h"

#include <filesystem>
#include <mutex>

#include "design/design_document.h"
#include "plugin/transition_gain.h"
#include "plugin/vorlex.h"

namespace vorlex {

namespace {

std::string FolderPart(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// The last folder used in a prompt wins, then the folder of the user's own file; a factory
// preset's folder is passed over for the user preset folder.
std::string StartFolder(const Vorlex& plugin) {
  if (!plugin.lastDialogFolder.empty()) return plugin.lastDialogFolder;
  if (!plugin.currentDesignPath.empty() && !plugin.presetIsFactory)
    return FolderPart(plugin.currentDesignPath);
  return plugin.userPresetFolder;
}

// The design keeps its file only while the file is the user's: a factory preset is saved
// under a new name.
bool HasOwnFile(const Vorlex& plugin) {
  // Both halves of the test count: SaveDesignFile does not clear presetIsFactory itself, so after
  // a factory preset is saved elsewhere only the differing paths let Save write to the new file.
  return !plugin.currentDesignPath.empty() &&
         !(plugin.presetIsFactory && plugin.currentDesignPath == plugin.presetPath);
}

void SaveAs(Vorlex& plugin, const std::function<kit::IGraphics*()>& canvas,
            const ShowMessageFunc& showMessage) {
  kit::IGraphics* g = canvas();
  if (!g) return;
  std::string name;
  {
    // Released before the prompt, because its callback reaches SaveDesignFile, which locks the
    // same non-recursive mutex.
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    name = plugin.state.design.name;
  }
  if (name.empty()) name = "Design";
  g->PromptForFile(kit::EFileAction::Save, name + ".vrx", StartFolder(plugin), "vrx",
                   [&plugin, showMessage](const std::string& file, const std::string& folder) {
                     if (file.empty()) return;
                     std::string path = file;
                     // "lead" becomes "lead.vrx", while "lead.v2" already has an extension and
                     // stays as it is.
                     if (std::filesystem::path(path).extension().empty()) path += ".vrx";
                     plugin.lastDialogFolder = folder;
                     std::string error;
                     if (!SaveDesignFile(plugin, path, &error)) showMessage(error);
                   });
}

}  // namespace

bool OpenDesignFile(Vorlex& plugin, const std::string& path, std::string* error) {
  AmpDesign loaded;
  std::string message;
  // Reading into a local keeps the current design intact when the file cannot be read.
  if (!ReadDesignFile(path, loaded, message)) {
    if (error) *error = message.empty() ? "Cannot open " + path : message;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.design = loaded;
    // Set under the same lock as the design, so no holder of the mutex sees the new design with
    // the old control values.
    plugin.state.workspace.playerControlValues = loaded.playerControlValues;
  }
  plugin.currentDesignPath = path;
  plugin.presetPath.clear();
  plugin.presetIsFactory = false;
  plugin.SetSavedDesign(loaded);
  plugin.dirty = false;
  plugin.RequestRebuild(-1, -1);
  plugin.PostTransition(kEditTransitionRequest);
  plugin.ToggleStateChangedParam();
  plugin.SyncWorkspaceState();
  plugin.UpdateDirtyFlag();
  return true;
}

bool SaveDesignFile(Vorlex& plugin, const std::string& path, std::string* error) {
  AmpDesign copy;
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    // The file and the baseline both come from this one copy, so an edit made during the write
    // still differs from the saved design.
    copy = plugin.state.design;
  }
  std::string message;
  if (!WriteDesignFile(path, copy, message)) {
    if (error) *error = message.empty() ? "Cannot save " + path : message;
    return false;
  }
  plugin.currentDesignPath = path;
  plugin.SetSavedDesign(copy);
  plugin.SyncWorkspaceState();
  plugin.UpdateDirtyFlag();
  return true;
}

kit::AppFileActions MakeDesignFileActions(Vorlex& plugin, std::function<kit::IGraphics*()> canvas,
                                          ShowMessageFunc showMessage) {
  kit::AppFileActions actions;
  actions.open = [&plugin, canvas, showMessage] {
    // The canvas is looked up at each use, not when the actions are made; without one the entry
    // does nothing.
    kit::IGraphics* g = canvas();
    if (!g) return;
    g->PromptForFile(kit::EFileAction::Open, "", StartFolder(plugin), "vrx",
                     [&plugin, showMessage](const std::string& file, const std::string& folder) {
                       if (file.empty()) return;
                       plugin.lastDialogFolder = folder;
                       std::string error;
                       if (!OpenDesignFile(plugin, file, &error)) showMessage(error);
                     });
  };
  actions.save = [&plugin, canvas, showMessage] {
    if (!HasOwnFile(plugin)) return SaveAs(plugin, canvas, showMessage);
    std::string error;
    if (!SaveDesignFile(plugin, plugin.currentDesignPath, &error)) showMessage(error);
  };
  actions.saveAs = [&plugin, canvas, showMessage] { SaveAs(plugin, canvas, showMessage); };
  return actions;
}

}  // namespace vorlex
