#pragma once
// Text measured over the kit's MeasureText and shrunk to fit a width: what every view's
// fitted labels are built on, without any view's layout.

#include <functional>
#include <string_view>

namespace vorlex {

// Width and height of a text at a font size, as the kit's MeasureText gives them.
struct TextExtent {
  float width = 0.f;
  float height = 0.f;
};
using TextMeasurer = std::function<TextExtent(std::string_view text, float size)>;

// `size`, or smaller so that the text fits `maxWidth` (labels of fixed boxes that the
// monospaced font would overflow at narrow aspect ratios).
float ShrinkToWidth(std::string_view text, float size, float maxWidth, const TextMeasurer& measure);

}  // namespace vorlex
