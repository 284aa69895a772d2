#pragma once
// Stand-ins for the subsystems the plug-in calls by name before they exist: the settings
// file, the update check and notice, and the editor's graphics. Each does nothing. When a
// subsystem lands, its stand-in here is deleted and its real header included where the
// stand-in was used (plugin/vorlex.cpp).

#include <string>

namespace vorlex {

class kit::IGraphics;
class Vorlex;

// Settings file: read at construction; may switch the editor's colour theme.
inline void LoadSettings() {}

// Update check: started by the first instance of the process.
inline void StartUpdateCheckOnce(const std::string& installationId) {
  (void)installationId;
}

// Update notice: the idle step that shows a due notice in an open editor.
inline void ShowUpdateNoticeIfDue(Vorlex& plugin) {
  (void)plugin;
}

// Editor: the kit's make-graphics and layout functions. No graphics means no editor.
inline kit::IGraphics* MakeEditorGraphics(Vorlex& plugin) {
  (void)plugin;
  return nullptr;
}
inline void EditorLayoutFunc(Vorlex& plugin, kit::IGraphics* graphics) {
  (void)plugin;
  (void)graphics;
}

}  // namespace vorlex
