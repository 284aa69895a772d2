/*
 * Checks the text side of the kit in two parts: the repair of broken UTF-8, and the measuring and
 * drawing of text on an IGraphics canvas. The drawing tests attach a control that runs a lambda,
 * render one frame and ask InkBox where pixels differ from the black background. They compare that
 * ink with the requested box and with what MeasureText reports, so measuring and drawing can't
 * drift apart. Tolerances cover glyph shape and edge smoothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "canvas_fixture.h"
#include "kit/graphics/graphics.h"
#include "kit/graphics/text.h"

namespace kit {

namespace {

// Each bad byte gets its own replacement character, not each bad sequence. The surrogate ED A0 80
// therefore becomes three of them, and so does F0 9F 8E, a four-byte character with its last byte
// cut off.
TEST(Utf8, InvalidSequencesAreReplacedAndValidTextIsKept) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"ascii", "abc", "abc"},
      {"two-byte", "\xC3\x98", "\xC3\x98"},
      {"ellipsis", "a\xE2\x80\xA6", "a\xE2\x80\xA6"},
      {"four-byte", "\xF0\x9F\x8E\xB8", "\xF0\x9F\x8E\xB8"},
      {"lone lead byte at the end", "caf\xC3", "caf" + fffd},
      {"lone continuation", "\x80x", fffd + "x"},
      {"overlong", "\xC0\x80", fffd + fffd},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"cut four-byte", "\xF0\x9F\x8E", fffd + fffd + fffd},
      {"byte FF",
       "a\xFF"
       "b",
       "a" + fffd + "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(common::MakeValidUtf8(c.in), c.out);
    EXPECT_TRUE(common::IsValidUtf8(common::MakeValidUtf8(c.in)));
    // Validity and repair must agree: a string is valid exactly when the repair leaves it
    // unchanged.
    EXPECT_EQ(common::IsValidUtf8(c.in), c.in == c.out);
  }
}

class Text : public testing::Test {
 protected:
  void SetUp() override { LoadTestFonts(g); }
  IGraphics g{400, 200};
};

TEST_F(Text, TheGlyphsTheEditorNeedsExistInBothFaces) {
  for (const char* font : {"MonoFont_Large", "MonoFont_Bold", "Roboto-Regular"}) {
    SCOPED_TRACE(font);
    for (char32_t cp : {U'\u00D8', U'\u2026', U'M', U'0', U'%'}) {
      EXPECT_TRUE(g.FontHasGlyph(font, cp)) << static_cast<unsigned>(cp);
    }
  }
  // A font may list a glyph and still draw nothing, so two of them are also drawn side by side and
  // looked for as ink.
  g.AttachControl(new DrawFunctionControl(g.GetBounds(), [](IGraphics& c) {
    c.DrawText(IText(24, COLOR_WHITE, "MonoFont_Large"), "\xC3\x98", IRECT(0, 0, 100, 100));
    c.DrawText(IText(24, COLOR_WHITE, "MonoFont_Bold"), "\xE2\x80\xA6", IRECT(100, 0, 200, 100));
  }));
  g.DrawFrame();
  EXPECT_FALSE(InkBox(g, COLOR_BLACK, IRECT(0, 0, 100, 100)).Empty());
  EXPECT_FALSE(InkBox(g, COLOR_BLACK, IRECT(100, 0, 200, 100)).Empty());
}

TEST_F(Text, WidthIsTheSumOfAdvancesAndHeightTheLineHeight) {
  const IText style(14, COLOR_WHITE, "MonoFont_Large");
  auto width = [&](const char* s, const IText& st) {
    IRECT r;
    return g.MeasureText(st, s, r);
  };
  const float m = width("M", style);
  ASSERT_GT(m, 0.f);
  // Advances must add up without kerning or rounding, within a thousandth of a pixel.
  EXPECT_NEAR(width("MMMMMMMMMM", style), 10 * m, 1e-3);
  EXPECT_NEAR(width("ab", style), width("a", style) + width("b", style), 1e-3);
  EXPECT_NEAR(width("x   ", style), width("x", style) + 3 * width(" ", style),
              1e-3);  // trailing blanks count
  EXPECT_EQ(width("", style), 0.f);
  IText twice = style;
  twice.size = 28;
  // Width must scale with size. Advances rounded to whole pixels at 14 would not double exactly at
  // 28.
  EXPECT_NEAR(width("Mag", twice), 2 * width("Mag", style), 1e-3);

  float ascent = 0, descent = 0;
  g.GetFontMetrics(style, &ascent, &descent);
  // Height comes from the font and not from the letters, so even an empty string measures a full
  // line.
  for (const char* s : {"x", "Hy\xC3\x98", ""}) {
    SCOPED_TRACE(s);
    IRECT r(10, 10, 300, 100);
    g.MeasureText(style, s, r);
    EXPECT_NEAR(r.H(), ascent + descent, 1e-3);
  }
  IRECT unknown;
  IText fallback = style;
  fallback.font = "NoSuchFont";
  EXPECT_NEAR(g.MeasureText(fallback, "M", unknown), m, 1e-3);  // falls back to the default font
}

TEST_F(Text, TextLandsInsideItsRectangleAtEachAlignment) {
  const IRECT box(50, 40, 350, 160);
  for (EAlign h : {EAlign::Near, EAlign::Center, EAlign::Far}) {
    for (EVAlign v : {EVAlign::Top, EVAlign::Middle, EVAlign::Bottom}) {
      SCOPED_TRACE(testing::Message()
                   << "align " << static_cast<int>(h) << " valign " << static_cast<int>(v));
      const IText style(20, COLOR_WHITE, "MonoFont_Large", h, v);
      // Removes the control of the previous pass, whose text would add its ink to this one. That
      // lambda also refers to a style that no longer exists.
      g.RemoveAllControls();
      g.AttachControl(new DrawFunctionControl(
          g.GetBounds(), [&](IGraphics& c) { c.DrawText(style, "HIXH", box); }));
      g.DrawFrame();
      const IRECT ink = InkBox(g, COLOR_BLACK, g.GetBounds());
      ASSERT_FALSE(ink.Empty());
      EXPECT_TRUE(box.Contains(ink));
      IRECT measured = box;
      g.MeasureText(style, "HIXH", measured);
      // One pixel of padding allows for smoothed edges.
      EXPECT_TRUE(measured.GetPadded(1.f).Contains(ink));  // the measured box holds the ink
      // Room for the blank margin a glyph carries at its sides.
      const float slack = 3.f;
      switch (h) {
        case EAlign::Near:
          EXPECT_LT(ink.L - box.L, slack);
          break;
        case EAlign::Center:
          EXPECT_NEAR(ink.MW(), box.MW(), slack);
          break;
        case EAlign::Far:
          EXPECT_LT(box.R - ink.R, slack);
          break;
      }
      switch (v) {
        case EVAlign::Top:
          EXPECT_NEAR(measured.T, box.T, 1e-3);
          // Half the text size, because capitals start below the top of the line box.
          EXPECT_LT(ink.T - box.T, 20.f * 0.5f);
          break;
        case EVAlign::Middle:
          EXPECT_NEAR(measured.MH(), box.MH(), 1e-3);
          // Looser than the measured box, since capitals have no descender and sit off the centre
          // of the line.
          EXPECT_NEAR(ink.MH(), box.MH(), 4.f);
          break;
        case EVAlign::Bottom:
          EXPECT_NEAR(measured.B, box.B, 1e-3);
          EXPECT_LT(box.B - ink.B, 20.f * 0.5f);
          break;
      }
    }
  }
}

TEST_F(Text, TextAt270DegreesReadsUpwardsInsideATallBox) {
  const IRECT column(180, 10, 210, 190);
  const IText style(16, COLOR_WHITE, "MonoFont_Bold", EAlign::Center, EVAlign::Middle, 270.f);
  g.AttachControl(new DrawFunctionControl(g.GetBounds(), [&](IGraphics& c) {
    c.DrawText(style, "PREAMP", column);
    c.DrawText(IText(16, COLOR_WHITE, "MonoFont_Bold", EAlign::Near, EVAlign::Middle, 270.f), "P",
               IRECT(20, 10, 50, 190));
  }));
  g.DrawFrame();
  // The two texts share one frame and are told apart by x: PREAMP is right of 100, the single P
  // left of it.
  const IRECT ink = InkBox(g, COLOR_BLACK, IRECT(100, 0, 400, 200));
  ASSERT_FALSE(ink.Empty());
  EXPECT_GT(ink.H(), 2.f * ink.W());
  EXPECT_TRUE(column.Contains(ink));
  EXPECT_NEAR(ink.MH(), column.MH(), 3.f);
  IRECT measured = column;
  const float w = g.MeasureText(style, "PREAMP", measured);
  // The text runs vertically, so the returned width shows up as the height of the measured box.
  EXPECT_NEAR(measured.H(), w, 1e-2);
  // Near alignment along the turned box starts at its bottom end.
  const IRECT near = InkBox(g, COLOR_BLACK, IRECT(0, 0, 100, 200));
  ASSERT_FALSE(near.Empty());
  // The box ends at 190, so ink that starts below 150 sits at its bottom end.
  EXPECT_GT(near.T, 150.f);
}

}  // namespace

}  // namespace kit
