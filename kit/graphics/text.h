#pragma once
// Text styles and the UTF-8 guard every string passes before it reaches the renderer.

#include <string>
#include <string_view>

#include "common/utf8.h"
#include "kit/graphics/geometry.h"

namespace kit {

enum class EAlign { Near, Center, Far };  // left, centre, right
enum class EVAlign { Top, Middle, Bottom };

// The default font name: a style without a font uses the font loaded under this name.
inline constexpr const char* kDefaultFontName = "Roboto-Regular";

// A text style. `size` is the font size in pixels (the em size); `angle` is in degrees,
// clockwise; 0 and 270 (reading upwards) are the angles in use, others work the same way.
struct IText {
  float size = 14.f;
  IColor FGColor = COLOR_BLACK;
  std::string font = kDefaultFontName;
  EAlign align = EAlign::Center;
  EVAlign valign = EVAlign::Middle;
  float angle = 0.f;

  IText() = default;
  IText(float sizePx, const IColor& colour, const char* fontName = nullptr,
        EAlign a = EAlign::Center, EVAlign va = EVAlign::Middle, float angleDegrees = 0.f)
      : size(sizePx),
        FGColor(colour),
        font(fontName && *fontName ? fontName : kDefaultFontName),
        align(a),
        valign(va),
        angle(angleDegrees) {}
};

// IsValidUtf8 and MakeValidUtf8 (common/utf8.h) guard every string before the renderer:
// Cairo stops drawing the rest of the frame when it meets invalid UTF-8.

}  // namespace kit
