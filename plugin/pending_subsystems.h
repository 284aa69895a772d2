#pragma once
// Stand-ins for the subsystems the plug-in calls by name before they exist: the editor's
// graphics, theme palette, message dialog and URL opener. Each does nothing (the theme
// stand-in only keeps the flag). When a subsystem lands, its stand-in here is deleted and its
// real header included where the stand-in was used (plugin/vorlex.cpp).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kit {
class IGraphics;
}  // namespace kit

namespace vorlex {

class Vorlex;

// Editor theme: the palette's process-wide flag (1 dark, 0 light) and the function that
// switches every open editor to a theme.
inline std::uint8_t& PendingThemeFlag() {
  static std::uint8_t flag = 1;
  return flag;
}
inline void ApplyThemePalette(std::uint8_t themeFlag) {
  PendingThemeFlag() = themeFlag != 0 ? 1 : 0;
}
inline std::uint8_t CurrentThemeFlag() {
  return PendingThemeFlag();
}

// Editor dialog: whether the editor shows a dialog now, and the in-canvas message dialog
// with its buttons (onButton gets the pressed index after the dialog closed).
inline bool IsEditorDialogOpen(Vorlex& plugin) {
  (void)plugin;
  return false;
}
inline void ShowEditorMessageDialog(Vorlex& plugin, const std::string& text,
                                    const std::vector<std::string>& buttons,
                                    std::function<void(int)> onButton) {
  (void)plugin;
  (void)text;
  (void)buttons;
  (void)onButton;
}

// The graphics kit's URL opener for the open editor; false when it cannot open the URL.
inline bool OpenEditorURL(Vorlex& plugin, const std::string& url) {
  (void)plugin;
  (void)url;
  return false;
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
