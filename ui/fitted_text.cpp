/*
 * Measures once and scales the size in proportion to the overflow.
 */
#include "ui/fitted_text.h"

namespace vorlex {

float ShrinkToWidth(std::string_view text, float size, float maxWidth,
                    const TextMeasurer& measure) {
  const float width = measure(text, size).width;
  // At size 20, a width of 200 and a maxWidth of 100 give 10.
  if (width > maxWidth && maxWidth > 0.f) return size * maxWidth / width;
  return size;
}

}  // namespace vorlex
