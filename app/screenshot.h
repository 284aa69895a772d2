#pragma once
// The screenshot of the standalone program: the editor's own back buffer (so it depends on
// neither the screen nor a window manager, and holds no title bar or menu) as an opaque
// 8-bit RGBA PNG.

#include <string>
#include <vector>

#include "kit/graphics/graphics.h"

namespace vorlex {

// The canvas's pixels as RGBA rows with alpha 255: what the window shows.
std::vector<unsigned char> CanvasToOpaqueRGBA(const kit::IGraphics& canvas, int* width,
                                              int* height);

// Encodes the pixels and writes the file whole: into a temporary file beside the path, then
// renamed over it, so a failed write leaves no partial PNG. False with a message.
bool WriteRGBAPNG(const std::vector<unsigned char>& rgba, int width, int height,
                  const std::string& path, std::string* error);

// The editor's current frame (drawn first when a redraw is due) to a PNG.
bool WriteWindowScreenshotPNG(kit::IGraphics& editor, const std::string& path, std::string* error);

}  // namespace vorlex
