#pragma once
// Small drawing helpers shared by the header, the pages and the footer.

#include <string>
#include <string_view>
#include <vector>

#include "kit/graphics/graphics.h"
#include "kit/graphics/text.h"
#include "ui/fitted_text.h"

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

// The labels of one plot's axes or of one scale. A label is drawn only when its text keeps
// `gap` away from every label drawn before it and stays inside `limits` (the plot's cell);
// so the caller offers the labels that matter most, the ends of an axis, first.
class AxisLabels {
 public:
  AxisLabels(kit::IGraphics& g, const kit::IRECT& limits, float gap)
      : g_(g), limits_(limits), gap_(gap) {}

  // Draws the text as DrawText would in `box`; true when it was drawn. With draw false it
  // is only taken into account (to try a choice of labels on a copy).
  bool Draw(const kit::IText& style, const std::string& text, const kit::IRECT& box,
            bool draw = true) {
    if (text.empty()) return false;
    kit::IRECT bounds = box;
    g_.MeasureText(style, text.c_str(), bounds);
    float ascent = 0.f, descent = 0.f;
    g_.GetFontMetrics(style, &ascent, &descent);
    // The glyphs of numbers and units: from the cap height to the baseline.
    const float baseline = bounds.T + ascent;
    const kit::IRECT ink(bounds.L, baseline - 0.75f * style.size, bounds.R,
                         baseline + 0.05f * style.size);
    if (!limits_.Contains(ink)) return false;
    const kit::IRECT keep = ink.GetPadded(gap_);
    for (const kit::IRECT& other : placed_) {
      if (!keep.Intersect(other).Empty()) return false;
    }
    placed_.push_back(ink);
    if (draw) g_.DrawText(style, text.c_str(), box);
    return true;
  }

 private:
  kit::IGraphics& g_;
  kit::IRECT limits_;
  float gap_;
  std::vector<kit::IRECT> placed_;
};

}  // namespace vorlex
