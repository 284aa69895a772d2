// The process-wide theme: which palette a flag selects, that a switch reaches every open
// editor's cached layers, and that reading it from another thread is race-free.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "editor/vorlex_gui_control.h"
#include "kit/graphics/graphics.h"
#include "ui/theme_palette.h"

namespace vorlex {

namespace {

TEST(ThemePalette, TheFlagSelectsTheTheme) {
  ApplyThemePalette(7);
  EXPECT_EQ(ThemeFlag(), 1);
  EXPECT_EQ(Palette().background, ColourFromRGB(0x28, 0x2b, 0x2e));
  EXPECT_EQ(Palette().meterFill, ColourFromRGB(0xd8, 0xda, 0xdc));
  ApplyThemePalette(0);
  EXPECT_EQ(ThemeFlag(), 0);
  EXPECT_EQ(Palette().background, ColourFromRGB(0xc9, 0xc9, 0xc9));
  EXPECT_EQ(Palette().textOnHighlight, kit::COLOR_BLACK);
  for (const ThemePalette* p : {&LightThemePalette(), &DarkThemePalette()}) {
    EXPECT_EQ(p->stage1Accent, p->stage1Colour);
    EXPECT_EQ(p->stage2Accent, p->stage2Colour);
    EXPECT_EQ(p->stage3Accent, p->stage3Colour);
    EXPECT_EQ(p->stage4Accent, p->stage4Colour);
  }
  ApplyThemePalette(1);
}

// A layer the size of the editor, as a plot would cache it.
void CacheLayer(kit::IGraphics& g, VorlexGUIControl& editor) {
  g.StartLayer(&editor, kit::IRECT(0, 0, 10, 10));
  g.FillRect(Palette().plotGrid, kit::IRECT(0, 0, 10, 10));
  editor.designPlots.plotLayers[0] = g.EndLayer();
}

TEST(ThemePalette, ASwitchInOneEditorReachesEveryOpenEditor) {
  ApplyThemePalette(1);
  kit::IGraphics ga(464, 261), gb(464, 261);
  auto* a = new VorlexGUIControl(ga.GetBounds(), {}, {});
  auto* b = new VorlexGUIControl(gb.GetBounds(), {}, {});
  ga.AttachControl(a);
  gb.AttachControl(b);
  CacheLayer(ga, *a);
  CacheLayer(gb, *b);
  ga.Draw();
  gb.Draw();
  ASSERT_TRUE(ga.CheckLayer(a->designPlots.plotLayers[0]));

  ApplyThemePalette(0);  // the switch of editor a
  a->OnEditorIdle();
  b->OnEditorIdle();
  EXPECT_FALSE(ga.CheckLayer(a->designPlots.plotLayers[0]));
  EXPECT_FALSE(gb.CheckLayer(b->designPlots.plotLayers[0]));
  EXPECT_TRUE(gb.IsDirty());
  gb.Draw();
  EXPECT_EQ(gb.PixelAt(50, 258), LightThemePalette().background);  // the footer band
  ApplyThemePalette(1);
}

TEST(ThemePalette, OtherThreadsReadItWhileTheGuiThreadSwitches) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      const kit::IColor c = Palette().background;
      const bool known = c == LightThemePalette().background || c == DarkThemePalette().background;
      ASSERT_TRUE(known);
    }
  });
  for (int i = 0; i < 20000; ++i) ApplyThemePalette(static_cast<std::uint8_t>(i & 1));
  stop = true;
  reader.join();
  ApplyThemePalette(1);
}

}  // namespace

}  // namespace vorlex
