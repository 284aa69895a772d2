#pragma once
// The File menu's design entries of the standalone program: open a design file, save it
// to its file, save it under a new name. The file prompts are the editor canvas's.

#include <functional>
#include <string>

#include "kit/app/app_window.h"

namespace vorlex {

class Vorlex;

// Reports a failure to the user (the window's message box).
using ShowMessageFunc = std::function<void(const std::string&)>;

// Loads the design at `path` as the current design (its file becomes the design's file and
// the saved baseline). False with a message; nothing changes then.
bool OpenDesignFile(Vorlex& plugin, const std::string& path, std::string* error);
// Writes the current design to `path` and makes it the design's file. False with a message.
bool SaveDesignFile(Vorlex& plugin, const std::string& path, std::string* error);

// The menu entries for a window; `canvas` returns the canvas whose file prompts to use.
kit::AppFileActions MakeDesignFileActions(Vorlex& plugin, std::function<kit::IGraphics*()> canvas,
                                          ShowMessageFunc showMessage);

}  // namespace vorlex
