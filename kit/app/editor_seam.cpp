/*
 * Opening yields either the plug-in's own graphics or, when making them throws or gives null, a
 * blank canvas of the same size; fromPlugin records which, so that closing notifies the plug-in
 * only about graphics it made.
 */
#include "kit/app/editor_seam.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "kit/core/plugin_module.h"

namespace kit {

EditorGraphics OpenEditorGraphics(IPluginBase& plugin, const std::string& resourceFolder) {
  EditorGraphics editor;
  const int width = std::max(1, plugin.GetEditorWidth());
  const int height = std::max(1, plugin.GetEditorHeight());
  try {
    editor.graphics = MakeEditor(plugin, width, height);
  } catch (const std::exception& e) {
    // The program still runs (audio, menu, preferences) with an empty canvas.
    std::fprintf(stderr, "Vorlex: the editor cannot be shown: %s\n", e.what());
    editor.graphics.reset();
  }
  if (editor.graphics) {
    editor.fromPlugin = true;
    plugin.EditorOpened(editor.graphics.get());
  } else {
    editor.graphics = std::make_unique<IGraphics>(width, height);
  }
  if (editor.graphics->GetResourcePath().empty()) editor.graphics->SetResourcePath(resourceFolder);
  return editor;
}

void CloseEditorGraphics(IPluginBase& plugin, EditorGraphics& editor) {
  // The plug-in is told while its graphics still exist. Clearing both fields afterwards makes a
  // second close do nothing.
  if (editor.fromPlugin && editor.graphics) plugin.EditorClosing();
  editor.graphics.reset();
  editor.fromPlugin = false;
}

}  // namespace kit
