#pragma once
// Small drawing helpers shared by the header, the pages and the footer.

#include <string>
#include <string_view>

#include "editor/page_layout.h"
#include "kit/graphics/graphics.h"
#include "kit/graphics/text.h"

namespace vorlex {

inline constexpr const char* kFontRegular = "MonoFont_Large";
inline constexpr const char* kFontBold = "MonoFont_Bold";

inline kit::IText Style(float size, const kit::IColor& colour, const char* font = kFontRegular,
                        kit::EAlign align = kit::EAlign::Center,
                        kit::EVAlign valign = kit::EVAlign::Middle) {
  return kit::IText(size, colour, font, align, valign);
}

inline kit::IText Recoloured(kit::IText style, const kit::IColor& colour) {
  style.FGColor = colour;
  return style;
}

// A measurer over the kit's MeasureText for a style whose size it sets per call.
inline TextMeasurer MeasurerFor(kit::IGraphics& g, const kit::IText& style) {
  return [&g, style](std::string_view text, float size) {
    kit::IText s = style;
    s.size = size;
    kit::IRECT box;
    const std::string t(text);
    const float width = g.MeasureText(s, t.c_str(), box);
    return TextExtent{width, box.H()};
  };
}

inline void DrawLabel(kit::IGraphics& g, const kit::IText& style, const std::string& text,
                      const kit::IRECT& r) {
  if (!text.empty()) g.DrawText(style, text.c_str(), r);
}

// A label shrunk to the box's width when the font would overflow it.
inline void DrawFittedLabel(kit::IGraphics& g, kit::IText style, const std::string& text,
                            const kit::IRECT& r, float maxWidth) {
  style.size = ShrinkToWidth(text, style.size, maxWidth, MeasurerFor(g, style));
  DrawLabel(g, style, text, r);
}

}  // namespace vorlex
