#include "kit/app/editor_seam.h"

#include <algorithm>

namespace kit {

EditorGraphics OpenEditorGraphics(IPluginBase& plugin, const std::string& resourceFolder) {
  EditorGraphics editor;
  if (IGraphics* made = plugin.OpenEditor()) {
    editor.graphics.reset(made);
    editor.fromPlugin = true;
  } else {
    editor.graphics = std::make_unique<IGraphics>(std::max(1, plugin.GetEditorWidth()),
                                                  std::max(1, plugin.GetEditorHeight()));
  }
  if (editor.graphics->GetResourcePath().empty()) editor.graphics->SetResourcePath(resourceFolder);
  return editor;
}

void CloseEditorGraphics(IPluginBase& plugin, EditorGraphics& editor) {
  if (editor.fromPlugin) {
    // The plug-in hands back the graphics it made; they are ours to destroy.
    IGraphics* returned = plugin.CloseEditor();
    if (returned == editor.graphics.get()) {
      editor.graphics.reset();
    } else {
      delete returned;
    }
  }
  editor.graphics.reset();
  editor.fromPlugin = false;
}

}  // namespace kit
