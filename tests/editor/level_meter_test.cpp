// The level meters: the refresh rule, the bar's length and colour, and the geometry.

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "editor/level_meter_control.h"
#include "kit/graphics/graphics.h"
#include "ui/theme_palette.h"

namespace vorlex {

namespace {

// On one side of 0 dB a step counts from 0.35 dB up, so -20 to -20.3 is skipped. A step across 0
// dB counts however small it is, because the output meter changes to its clip colour there and a
// stale colour would stay visible.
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
  // Written straight into the field to fix the starting point, so TakeLevel's threshold does not
  // play a part in reaching it.
  meter->meterLevelDb = -20.f;
  // 0.3 dB per refresh: the first step is too small and is not stored, the second reaches
  // 0.6 dB from the shown level and is.
  EXPECT_FALSE(meter->TakeLevel(-20.3f));
  // Had the rejected -20.3 been stored, the next step would again measure only 0.3 dB, and a slow
  // drift would never reach the screen.
  EXPECT_FLOAT_EQ(meter->LevelDb(), -20.f);
  EXPECT_TRUE(meter->TakeLevel(-20.6f));
  EXPECT_FLOAT_EQ(meter->LevelDb(), -20.6f);
  // ReadLevel asks the source, not the shown level: without a source it gives the -120 dB floor
  // although the meter still shows -20.6.
  EXPECT_FLOAT_EQ(meter->ReadLevel(), -120.f);  // no source
}

// The horizontal ends are 1743 and 1980 header units times 1392 / 2072 = 0.671815, which gives
// 1171.0 and 1330.2. The input meter lies above the output meter with about 5.4 px between them.
TEST(LevelMeter, SitsInTheHeaderAt1392x783) {
  const kit::IRECT bounds(0, 0, 1392, 783);
  const kit::IRECT in = LevelMeterRect(bounds, kInputMeter);
  const kit::IRECT out = LevelMeterRect(bounds, kOutputMeter);
  EXPECT_NEAR(in.L, 1171.0, 0.05);
  EXPECT_NEAR(in.R, 1330.2, 0.05);
  EXPECT_NEAR(in.T, 12.1, 0.05);
  EXPECT_NEAR(in.B, 27.5, 0.05);
  EXPECT_NEAR(out.T, 32.9, 0.05);
  EXPECT_NEAR(out.B, 48.4, 0.05);
  EXPECT_EQ(out.L, in.L);
}

// The bar is linear from -60 to 0 dB and clamped at both ends: -3 dB gives 57 / 60 = 0.95, -70 dB
// gives 0 and +3 dB gives 1. The warning and clip colours are expected of the output meter only;
// the input meter keeps its normal fill even above 0 dB.
TEST(LevelMeter, BarLengthAndColourFollowTheLevel) {
  // The palette is shared by the whole process, so the theme is set before any colour is read from
  // it.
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
  for (const Case& c : cases) {
    // A new canvas for each case, so that no pixel of an earlier bar can satisfy a later check.
    kit::IGraphics g(1392, 783);
    g.FillRect(kit::COLOR_WHITE, g.GetBounds());
    DrawLevelMeter(g, g.GetBounds(), c.level, c.kind);
    const kit::IRECT m = LevelMeterRect(g.GetBounds(), c.kind);
    // At this width 1392 / 2072 is below 1, so the inset is its 1 px minimum. The inner width is
    // then about 157.2 px, and the -3 dB bar ends near x = 1321.
    const float inset = std::max(1392.f / 2072.f, 1.f);
    const float y = m.MH();
    const float innerWidth = m.W() - 2.f * inset;
    if (c.fraction > 0.0) {
      EXPECT_EQ(g.PixelAt(static_cast<int>(m.L + inset + 2.f), static_cast<int>(y)), c.colour)
          << c.level;
      const float end = m.L + inset + static_cast<float>(c.fraction) * innerWidth;
      EXPECT_EQ(g.PixelAt(static_cast<int>(end - 2.f), static_cast<int>(y)), c.colour) << c.level;
      // A full bar has no background to its right: 2 px past its end would already lie outside the
      // inner area.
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
  g.AttachPanelBackground(kit::COLOR_WHITE);
  // The override captures this by reference, so changing it takes effect at the next frame without
  // building a new meter.
  bool dialogOpen = true;
  auto* meter = new VorlexLevelMeterControl(
      g.GetBounds(), [] { return std::make_pair(-3.f, -1.f); }, kOutputMeter,
      [&] { return dialogOpen; });
  g.AttachControl(meter);
  EXPECT_TRUE(meter->GetIgnoreMouse());
  // The source returns one pair for both meters, and the output meter takes the second value.
  // Reading does not store it: a shown level of -1 dB would fill 98 percent of the bar and cover
  // the middle pixel tested at the end.
  EXPECT_FLOAT_EQ(meter->ReadLevel(), -1.f);
  g.DrawFrame();
  const kit::IRECT m = meter->GetRECT();
  EXPECT_EQ(g.PixelAt(static_cast<int>(m.MW()), static_cast<int>(m.MH())), kit::COLOR_WHITE);
  dialogOpen = false;
  g.DrawFrame();
  EXPECT_EQ(g.PixelAt(static_cast<int>(m.MW()), static_cast<int>(m.MH())),
            Palette().meterBackground);  // -120 dB: no bar
}

// Counts the frames that draw what lies under the meters.
class Underneath : public kit::IControl {
 public:
  explicit Underneath(const kit::IRECT& r) : kit::IControl(r) {}
  void Draw(kit::IGraphics& g) override {
    ++draws;
    g.FillRect(Palette().headerFill, mRECT);
  }
  // The first draw makes this 1; it must stay there as long as only meters are repainted.
  int draws = 0;
};

// Both meters move: each repaints its own rectangle only, and what it shows there is what a
// whole frame shows. With a dialog open the meter leaves the place to what is under it.
TEST(LevelMeter, AStepRepaintsOnlyTheMetersRectangle) {
  ApplyThemePalette(1);
  bool dialogOpen = false;
  // Builds the same control tree on two canvases, one repainted step by step and one drawn whole
  // for comparison. The meter kinds double as indexes into the array of two.
  const auto build = [&](kit::IGraphics& g, Underneath*& under,
                         std::array<VorlexLevelMeterControl*, 2>& meters) {
    // Attached before the meters so that it lies beneath them.
    under = static_cast<Underneath*>(g.AttachControl(new Underneath(g.GetBounds())));
    for (int kind : {kInputMeter, kOutputMeter}) {
      meters[static_cast<std::size_t>(kind)] =
          static_cast<VorlexLevelMeterControl*>(g.AttachControl(new VorlexLevelMeterControl(
              g.GetBounds(), nullptr, kind, [&] { return dialogOpen; })));
    }
  };
  kit::IGraphics g(1392, 783), whole(1392, 783);
  Underneath *under = nullptr, *wholeUnder = nullptr;
  std::array<VorlexLevelMeterControl*, 2> meters{}, wholeMeters{};
  build(g, under, meters);
  build(whole, wholeUnder, wholeMeters);
  ASSERT_TRUE(g.Draw());
  // On the linear scale these levels give a half, a 95 percent and a full bar, each far enough
  // from the one before to pass the redraw threshold.
  for (float level : {-30.f, -3.f, 1.f}) {
    SCOPED_TRACE(level);
    for (auto* meter : meters) ASSERT_TRUE(meter->TakeLevel(level));
    ASSERT_TRUE(g.Draw());
    EXPECT_EQ(under->draws, 1) << "a meter step drew what lies under the meters";
    const kit::IRECT in = meters[kInputMeter]->GetRECT(), out = meters[kOutputMeter]->GetRECT();
    // Both meters moved, so the drawn area may span from the input meter's top left to the output
    // meter's bottom right, but no further.
    const kit::IRECT drawn = g.LastDrawnRect();
    EXPECT_GE(drawn.L, in.L);
    EXPECT_GE(drawn.T, in.T);
    EXPECT_LE(drawn.R, out.R);
    EXPECT_LE(drawn.B, out.B);
    // The reference canvas takes the level directly and redraws everything, so it depends neither
    // on the threshold nor on partial repainting.
    for (auto* meter : wholeMeters) meter->meterLevelDb = level;
    whole.DrawFrame();
    for (const kit::IRECT& m : {in, out}) {
      // The 2 px border around each meter also catches ink that spills out of the rectangle or
      // background that a partial repaint damaged.
      for (int y = static_cast<int>(m.T) - 2; y <= static_cast<int>(m.B) + 2; ++y) {
        for (int x = static_cast<int>(m.L) - 2; x <= static_cast<int>(m.R) + 2; x += 3) {
          ASSERT_EQ(g.PixelAt(x, y), whole.PixelAt(x, y)) << x << ", " << y;
        }
      }
    }
  }
  dialogOpen = true;
  // The step from 1 to -50 dB only serves to trigger a repaint. The control underneath must draw
  // again, since the meter now leaves its place empty and the old bar would otherwise remain.
  meters[kInputMeter]->TakeLevel(-50.f);
  ASSERT_TRUE(g.Draw());
  EXPECT_EQ(under->draws, 2);
  const kit::IRECT m = meters[kInputMeter]->GetRECT();
  EXPECT_EQ(g.PixelAt(static_cast<int>(m.MW()), static_cast<int>(m.MH())), Palette().headerFill);
}

}  // namespace

}  // namespace vorlex
