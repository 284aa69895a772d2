#pragma once
// How the plug-in builds its editor: the graphics at the editor size, the layout (panel,
// fonts, the editor control from the current design and workspace, the two meters) and the
// callbacks the editor receives. kit::MakeEditor (plugin/vorlex_module.cpp) calls these.

#include <memory>

#include "kit/graphics/graphics.h"
#include "ui/editor_callbacks.h"

namespace vorlex {

class Vorlex;

// The graphics of the editor at width x height (1392 x 783 for a side of 0 or less), draw
// scale 1, with the plug-in's resource folder. GUI thread.
std::unique_ptr<kit::IGraphics> MakeEditorGraphics(Vorlex& plugin, int width, int height);

// The layout of a new editor (Vorlex::BuildEditorLayout).
void EditorLayoutFunc(Vorlex& plugin, kit::IGraphics* graphics);

// The editor's callbacks with the plug-in captured (plugin/editor_callbacks.cpp).
EditorCallbacks MakeEditorCallbacks(Vorlex& plugin);
LevelMeterHooks MakeLevelMeterHooks(Vorlex& plugin);

}  // namespace vorlex
