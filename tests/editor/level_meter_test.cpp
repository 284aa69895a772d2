// The level meters: the refresh rule, the bar's length and colour, and the geometry.

#include <gtest/gtest.h>

#include <cmath>

#include "editor/level_meter_control.h"
#include "editor/theme_palette.h"
#include "kit/graphics/graphics.h"

namespace vorlex {

namespace {

TEST(LevelMeter, RedrawsOnAVisibleChangeOrACrossingOfZeroDecibels) {
  struct Case {
    float shown, next;
    bool redraw;
  } cases[] = {
      {-0.1f, 0.1f, true},     // crossing, although only 0.2 dB
      {0.0f, -0.01f, true},    // 0 dB counts as above
      {-20.f, -20.3f, false},  // below the threshold
      {-20.f, -20.35f, true},  // exactly the threshold
      {-0.5f, -0.15f, true},  {-120.f, -120.f, false}, {3.f, 3.2f, false},  // both above 0 dB
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MeterLevelNeedsRedraw(c.shown, c.next), c.redraw) << c.shown << " -> " << c.next;
  }
}

TEST(LevelMeter, ComparesWithTheShownLevelSoSmallStepsAddUp) {
  kit::IGraphics g(1392, 783);
  auto* meter = new VorlexLevelMeterControl(g.GetBounds(), nullptr, kOutputMeter, nullptr);
  g.AttachControl(meter);
  meter->meterLevelDb = -20.f;
  // 0.3 dB per refresh: the first step is too small and is not stored, the second reaches
  // 0.6 dB from the shown level and is.
  EXPECT_FALSE(meter->TakeLevel(-20.3f));
  // If the refused step were stored, the next one would again measure only 0.3 dB, and a slow
  // drift would never reach the screen.
  EXPECT_FLOAT_EQ(meter->LevelDb(), -20.f);
  EXPECT_TRUE(meter->TakeLevel(-20.6f));
  EXPECT_FLOAT_EQ(meter->LevelDb(), -20.6f);
  EXPECT_FLOAT_EQ(meter->ReadLevel(), -120.f);  // no source
}

TEST(LevelMeter, SitsInTheHeaderAt1392x783) {
  const kit::IRECT bounds(0, 0, 1392, 783);
  const kit::IRECT in = LevelMeterRect(bounds, kInputMeter);
  const kit::IRECT out = LevelMeterRect(bounds, kOutputMeter);
  // These are header units 1743 and 1980 times the 0.671815 header scale at this size: 1170.97 and
  // 1330.19. MeterScaleX places the scale labels over the same 1743 and 237 units, so bar and
  // labels have to move together.
  EXPECT_NEAR(in.L, 1171.0, 0.05);
  EXPECT_NEAR(in.R, 1330.2, 0.05);
  EXPECT_NEAR(in.T, 12.1, 0.05);
  EXPECT_NEAR(in.B, 27.5, 0.05);
  EXPECT_NEAR(out.T, 32.9, 0.05);
  EXPECT_NEAR(out.B, 48.4, 0.05);
  EXPECT_EQ(out.L, in.L);
}

TEST(LevelMeter, BarLengthAndColourFollowTheLevel) {
  // The palette is shared state, and the table below copies colours out of it, so the theme must
  // be applied first.
  ApplyThemePalette(1);
  const ThemePalette& palette = Palette();
  struct Case {
    int kind;
    float level;
    double fraction;  // of the inner width
    kit::IColor colour;
  } cases[] = {
      {kOutputMeter, 0.f, 1.0, MeterClipColour},    {kOutputMeter, -3.f, 0.95, MeterWarnColour},
      {kOutputMeter, -6.f, 0.9, palette.meterFill}, {kOutputMeter, -70.f, 0.0, palette.meterFill},
      {kInputMeter, 3.f, 1.0, palette.meterFill},
  };
  // The expected fraction is (level + 60) / 60 held to 0..1: -3 dB gives 57 / 60 = 0.95, -70 dB
  // gives 0 and +3 dB gives 1. Only the output meter changes colour with level; the input meter
  // keeps meterFill even above 0 dB.
  for (const Case& c : cases) {
    kit::IGraphics g(1392, 783);
    g.FillRect(kit::COLOR_WHITE, g.GetBounds());
    DrawLevelMeter(g, g.GetBounds(), c.level, c.kind);
    const kit::IRECT m = LevelMeterRect(g.GetBounds(), c.kind);
    // 1392 / 2072 is about 0.67, so the one-pixel minimum applies here.
    const float inset = std::max(1392.f / 2072.f, 1.f);
    const float y = m.MH();
    const float innerWidth = m.W() - 2.f * inset;
    if (c.fraction > 0.0) {
      EXPECT_EQ(g.PixelAt(static_cast<int>(m.L + inset + 2.f), static_cast<int>(y)), c.colour)
          << c.level;
      // Probing two pixels either side of the computed end keeps edge rounding from deciding the
      // result.
      const float end = m.L + inset + static_cast<float>(c.fraction) * innerWidth;
      EXPECT_EQ(g.PixelAt(static_cast<int>(end - 2.f), static_cast<int>(y)), c.colour) << c.level;
      if (c.fraction < 1.0) {
        EXPECT_EQ(g.PixelAt(static_cast<int>(end + 2.f), static_cast<int>(y)),
                  palette.meterBackground)
            << c.level;
      }
    } else {
      EXPECT_EQ(g.PixelAt(static_cast<int>(m.MW()), static_cast<int>(y)), palette.meterBackground);
    }
  }
}

TEST(LevelMeter, DrawsNothingWhileTheOverrideSaysSoAndIgnoresTheMouse) {
  kit::IGraphics g(1392, 783);
  // White stands for "the meter drew nothing", since it differs from the meter's own background.
  g.AttachPanelBackground(kit::COLOR_WHITE);
  bool dialogOpen = true;
  auto* meter = new VorlexLevelMeterControl(
      g.GetBounds(), [] { return std::make_pair(-3.f, -1.f); }, kOutputMeter,
      [&] { return dialogOpen; });
  g.AttachControl(meter);
  EXPECT_TRUE(meter->GetIgnoreMouse());
  EXPECT_FLOAT_EQ(meter->ReadLevel(), -1.f);
  g.DrawFrame();
  const kit::IRECT m = meter->GetRECT();
  EXPECT_EQ(g.PixelAt(static_cast<int>(m.MW()), static_cast<int>(m.MH())), kit::COLOR_WHITE);
  // The override captures this flag by reference and is asked again on the next frame, so no other
  // call is needed to bring the meter back.
  dialogOpen = false;
  g.DrawFrame();
  // ReadLevel returned -1 dB but did not store it; drawing uses the stored level, which is still
  // -120.
  EXPECT_EQ(g.PixelAt(static_cast<int>(m.MW()), static_cast<int>(m.MH())),
            Palette().meterBackground);  // -120 dB: no bar
}

}  // namespace

}  // namespace vorlex
