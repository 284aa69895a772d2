#pragma once
// The one place where the program asks the plug-in for its editor graphics. A plug-in that
// makes none gets an empty canvas of its editor size, so the window, the menu and the
// screenshot work the same either way.

#include <memory>

#include "kit/core/plugin_base.h"
#include "kit/graphics/graphics.h"

namespace kit {

struct EditorGraphics {
  std::unique_ptr<IGraphics> graphics;
  bool fromPlugin = false;  // the plug-in made them: CloseEditorGraphics tells it
};

// Makes the plug-in's editor (the module's MakeEditor) and tells the plug-in it is shown, or makes
// the empty canvas. The resource folder is where the editor's fonts and images are found.
EditorGraphics OpenEditorGraphics(IPluginBase& plugin, const std::string& resourceFolder);
// Tells the plug-in its editor goes (OnUIClose), then destroys the graphics.
void CloseEditorGraphics(IPluginBase& plugin, EditorGraphics& editor);

}  // namespace kit
