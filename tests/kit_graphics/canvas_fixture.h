#pragma once
// Helpers for tests that draw into a canvas and look at its pixels.

#include <gtest/gtest.h>

#include <string>

#include "kit/graphics/graphics.h"

namespace kit {

inline void LoadTestFonts(IGraphics& g) {
  g.SetResourcePath(VORLEX_TEST_FONTS_DIR);
  ASSERT_TRUE(g.LoadFont("MonoFont_Large", "iosevka-latin-400-normal.ttf"))
      << "run scripts/setup to make the fonts in " << VORLEX_TEST_FONTS_DIR;
  ASSERT_TRUE(g.LoadFont("MonoFont_Bold", "iosevka-latin-700-normal.ttf"));
  ASSERT_TRUE(g.LoadFont("Roboto-Regular", "iosevka-latin-400-normal.ttf"));
}

// The bounding box of pixels that differ from `background`; empty when there are none.
inline IRECT InkBox(const IGraphics& g, const IColor& background, const IRECT& area) {
  int l = 1 << 30, t = 1 << 30, r = -1, b = -1;
  for (int y = static_cast<int>(area.T); y < static_cast<int>(area.B); ++y) {
    for (int x = static_cast<int>(area.L); x < static_cast<int>(area.R); ++x) {
      if (g.PixelAt(x, y) != background) {
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x + 1), b = std::max(b, y + 1);
      }
    }
  }
  if (r < 0) return IRECT();
  return IRECT(static_cast<float>(l), static_cast<float>(t), static_cast<float>(r),
               static_cast<float>(b));
}

// A control that runs a drawing function.
class DrawFunctionControl : public IControl {
 public:
  template <typename F>
  DrawFunctionControl(const IRECT& r, F f) : IControl(r), draw_(f) {}
  void Draw(IGraphics& g) override { draw_(g); }

 private:
  std::function<void(IGraphics&)> draw_;
};

}  // namespace kit
