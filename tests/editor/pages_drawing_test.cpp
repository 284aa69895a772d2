// The header, both pages and the footer drawn into a canvas with the editor's fonts: pixels
// where the state says they must be, the rectangles stored for the mouse handlers, the meter
// scale against the bar itself, and every size the host allows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "design/controls_script.h"
#include "editor/level_meter_control.h"
#include "editor/page_layout.h"
#include "editor/vorlex_gui_control.h"
#include "kit_graphics/canvas_fixture.h"
#include "support/factory_designs.h"
#include "ui/page_drawing.h"
#include "ui/theme_palette.h"

namespace vorlex {

namespace {

// The canvas owns itself through g, while e is a plain pointer to the control attached to it.
// Nothing here deletes e, and it may be used only while g is alive.
struct Editor {
  std::unique_ptr<kit::IGraphics> g;
  VorlexGUIControl* e = nullptr;
};

// Loads the fonts before the control is built and attached, but draws no frame. Each test can
// therefore change the control's state first, then call DrawFrame, which stores the rectangles
// that the checks read.
Editor Open(int w, int h, EditorInitialValues values = {}) {
  Editor out;
  out.g = std::make_unique<kit::IGraphics>(w, h);
  kit::LoadTestFonts(*out.g);
  out.e = new VorlexGUIControl(out.g->GetBounds(), {}, std::move(values));
  out.g->AttachControl(out.e);
  return out;
}

// Coordinates are truncated, so 10.9 reads pixel 10. Callers sample a few pixels inside an edge to
// land on the fill.
kit::IColor At(const Editor& ed, float x, float y) {
  return ed.g->PixelAt(static_cast<int>(x), static_cast<int>(y));
}

// Passes when at least one pixel in r differs from background, so the caller must name the colour
// that really lies under the text. With the wrong one, the plain fill itself would count as ink.
bool HasInk(const Editor& ed, const kit::IColor& background, const kit::IRECT& r) {
  return !kit::InkBox(*ed.g, background, r).IsZero();
}

class PagesDrawing : public ::testing::Test {
 protected:
  // The palette is shared by the whole process and theme 1 is the dark one the tests compare with.
  // It is set again on teardown so that a test which switches themes, or stops early, does not
  // affect the next.
  void SetUp() override { ApplyThemePalette(1); }
  void TearDown() override { ApplyThemePalette(1); }
};

TEST_F(PagesDrawing, EditHeaderShowsTheSwitchesStripAndStoresItsRectangles) {
  Editor ed = Open(1392, 783);
  VorlexGUIControl& e = *ed.e;
  e.model.sections[1] = false;  // PRE II bypassed
  e.header.cabSimEnabled = true;
  e.RecomputeEffectiveValues();
  ed.g->DrawFrame();
  const ThemePalette& p = DarkThemePalette();
  const HeaderFrame h(ed.g->GetBounds());

  // PLAY/EDIT lit on EDIT (lower half), ON/OFF on ON (upper half).
  EXPECT_EQ(At(ed, e.header.playEditSwitchRect.MW(), e.header.playEditSwitchRect.B - 3),
            SwitchHighlightColour);
  EXPECT_EQ(At(ed, e.header.playEditSwitchRect.MW(), e.header.playEditSwitchRect.T + 3),
            p.panelFill);
  EXPECT_EQ(At(ed, e.header.onOffSwitchRect.MW(), e.header.onOffSwitchRect.T + 3),
            SwitchHighlightColour);
  EXPECT_EQ(At(ed, e.header.cabSimToggleRect.L + 3, e.header.cabSimToggleRect.T + 3),
            SwitchHighlightColour);
  EXPECT_EQ(At(ed, e.header.cabSimToggleRect.L + 3, e.header.cabSimToggleRect.B - 3), p.panelFill);

  // Strip: PRE I lit in its accent, PRE II dark with its BYP toggle lit.
  EXPECT_EQ(e.header.stripStageRects[0], h.Rect(1004.8f, 45.f, 1093.6f, 70.f));
  EXPECT_EQ(e.header.stripStageRects[1], h.Rect(1106.6f, 45.f, 1195.4f, 70.f));
  EXPECT_EQ(At(ed, e.header.stripStageRects[0].L + 3, e.header.stripStageRects[0].T + 3),
            p.stage1Accent);
  EXPECT_EQ(At(ed, e.header.stripStageRects[1].L + 3, e.header.stripStageRects[1].T + 3),
            p.background);
  EXPECT_EQ(At(ed, e.header.sectionToggleRects[1].L + 1, e.header.sectionToggleRects[1].T + 1),
            AccentGold);
  EXPECT_EQ(At(ed, e.header.sectionToggleRects[0].L + 1, e.header.sectionToggleRects[0].T + 1),
            p.panelFill);
  for (int slot = 0; slot < kAmpSectionCount; ++slot) {
    const int s = StripSlotSections(4)[slot];
    EXPECT_EQ(e.header.sectionToggleRects[s], SectionToggleRect(slot, h)) << slot;
    EXPECT_EQ(e.header.bypassGainRects[s], BypassGainRect(slot, h)) << slot;
  }
  // Tone stack in the fifth slot: only "<", in the right place.
  EXPECT_TRUE(e.header.toneStackUpRect.IsZero());
  EXPECT_FALSE(e.header.toneStackDownRect.IsZero());
  EXPECT_EQ(At(ed, e.header.toneStackDownRect.L + 1, e.header.toneStackDownRect.T + 1), AccentGold);

  // Fields and buttons were stored; nothing of the header lies outside the header.
  for (const kit::IRECT* r :
       {&e.header.nameFieldRect, &e.header.descriptionFieldRect, &e.header.inputTrimRect,
        &e.header.outputTrimRect, &e.header.openButtonRect, &e.header.newButtonRect,
        &e.header.saveButtonRect, &e.header.saveAsButtonRect, &e.header.previousPresetRect,
        &e.header.nextPresetRect, &e.header.presetCounterRect, &e.header.presetNameRect,
        &e.header.factoryButtonRect, &e.header.userButtonRect, &e.header.themeSwitchRect,
        &e.header.oversamplingRect, &e.header.brandLinkRect}) {
    EXPECT_FALSE(r->Empty());
    EXPECT_LE(r->B, h.height + 0.01f);
  }
  // Disabled "<" and ">" without presets, drawn on the background.
  EXPECT_EQ(At(ed, e.header.previousPresetRect.L + 2, e.header.previousPresetRect.T + 2),
            p.background);
  EXPECT_EQ(At(ed, e.header.openButtonRect.L + 2, e.header.openButtonRect.T + 2), p.panelFill);
}

// The logo the build draws, in the header of both themes: fitted into its box (so the box
// the mouse handler uses shrinks to it), with the badge's warm colour inside it.
TEST_F(PagesDrawing, HeaderShowsTheDrawnLogoInBothThemes) {
  for (const std::uint8_t theme : {0, 1}) {
    SCOPED_TRACE(theme ? "dark" : "light");
    ApplyThemePalette(theme);
    Editor ed = Open(1392, 783);
    ed.g->SetResourcePath(VORLEX_TEST_GENERATED_RESOURCES);
    ed.g->DrawFrame();
    const HeaderFrame h(ed.g->GetBounds());
    const kit::IRECT box = h.Rect(14.f, 4.f, 112.f, 95.f);
    const kit::IRECT logo = ed.e->header.brandLinkRect;
    ASSERT_LT(logo.W(), box.W() - 1.f);
    EXPECT_LT(logo.H(), box.H());
    EXPECT_TRUE(box.Contains(logo));
    // Amber at the badge's left, inside its rim; the header's fill just outside the logo.
    const kit::IColor badge = At(ed, logo.L + 0.13f * logo.W(), logo.MH());
    EXPECT_GT(badge.R, badge.B + 80) << int(badge.R) << " " << int(badge.G) << " " << int(badge.B);
    EXPECT_EQ(At(ed, box.L + 1.f, logo.MH()), Palette().headerFill);
  }
}

// The scale and the bar are measured separately from pixels: first the tick centres in the header,
// then the bar's end for the same level. A change to only one of the two mappings shows up as a
// distance between them.
TEST_F(PagesDrawing, MeterScaleTicksMeetTheEndOfTheBarAtTheirLevels) {
  Editor ed = Open(1392, 783);
  ed.g->DrawFrame();
  const kit::IRECT bounds = ed.g->GetBounds();
  const HeaderFrame h(bounds);
  const ThemePalette& p = DarkThemePalette();
  // The ticks: one cluster of ink per mark on a row between the meters and the labels.
  const int y = static_cast<int>(h.Y(75.f));
  std::vector<float> ticks;
  int runStart = -1;
  // A run of ink is stored only when a blank pixel follows it, so the scanned range has to reach
  // past the last tick.
  for (int x = static_cast<int>(h.X(1735.f)); x < static_cast<int>(h.X(1990.f)); ++x) {
    const bool ink = ed.g->PixelAt(x, y) != p.headerFill;
    if (ink && runStart < 0) runStart = x;
    if (!ink && runStart >= 0) {
      // x is the first blank pixel after the run, so a tick covering pixels 100 and 101 gives (100
      // + 102) / 2 = 101.
      ticks.push_back(0.5f * static_cast<float>(runStart + x));
      runStart = -1;
    }
  }
  // Stops the test here because ticks are matched to marks by index below; one stray or merged
  // cluster would shift the later pairs.
  ASSERT_EQ(ticks.size(), MeterScaleMarks().size());

  // The bar of a meter showing each level ends at that level's tick.
  for (std::size_t i = 1; i + 1 < MeterScaleMarks().size(); ++i) {
    const MeterScaleMark& mark = MeterScaleMarks()[i];
    // A fresh canvas of the same size holds just this meter, so its x positions compare directly
    // with the ticks. The draw function captures bounds and mark by reference, and both outlive
    // the canvas.
    kit::IGraphics meter(1392, 783);
    meter.AttachControl(new kit::DrawFunctionControl(
        bounds, [&](kit::IGraphics& g) { DrawLevelMeter(g, bounds, mark.level, kInputMeter); }));
    meter.DrawFrame();
    const kit::IRECT r = LevelMeterRect(bounds, kInputMeter);
    // Starting at the left edge means a bar with no lit pixel reports zero length. Otherwise the
    // last lit pixel wins, and x + 1 is its right edge.
    float end = r.L;
    for (int x = static_cast<int>(r.L) + 2; x < static_cast<int>(r.R) - 2; ++x) {
      if (meter.PixelAt(x, static_cast<int>(r.MH())) == p.meterFill)
        end = static_cast<float>(x + 1);
    }
    EXPECT_NEAR(end, ticks[i], 1.5f) << mark.label;
  }
}

TEST_F(PagesDrawing, DesignPageRowsTabsAndPlotCells) {
  EditorInitialValues v;
  v.dna[44] = 255;
  v.dna[45] = 0;
  v.script = "slider: \"A\"\ndna46 = 100\n";
  v.playerControlValues = {50};
  Editor ed = Open(1392, 783, v);
  VorlexGUIControl& e = *ed.e;
  e.model.selectedPreampStage = 1;
  e.designPlots.plotScheduler.plotVisible[1] = false;
  ed.g->DrawFrame();
  const ThemePalette& p = DarkThemePalette();

  ASSERT_EQ(e.designPage.dnaRowRects.size(), 40u);
  ASSERT_EQ(e.designPage.dnaRowIndexes.size(), 40u);
  EXPECT_EQ(e.designPage.knobRowRects.size(), 7u);
  EXPECT_EQ(e.designPage.dnaRowIndexes[0], 11);  // stage 2's first byte
  EXPECT_EQ(e.designPage.dnaRowIndexes[11], 44);
  EXPECT_EQ(e.designPage.dnaRowIndexes[39], 72);
  const kit::IRECT full = e.designPage.dnaRowRects[11], empty = e.designPage.dnaRowRects[12],
                   driven = e.designPage.dnaRowRects[13];
  EXPECT_EQ(At(ed, full.R - 2, full.MH()), p.valueBarFill);
  EXPECT_EQ(At(ed, empty.L + 2, empty.MH()), p.background);
  EXPECT_EQ(At(ed, driven.R - 2, driven.MH()), ScriptDrivenColour);
  EXPECT_EQ(At(ed, e.designPage.stageTabRects[1].L + 2, e.designPage.stageTabRects[1].T + 2),
            p.stage2Accent);
  EXPECT_EQ(At(ed, e.designPage.stageTabRects[0].L + 2, e.designPage.stageTabRects[0].T + 2),
            p.panelFill);

  // Hidden plot: its tab inactive and no cell; four cells share the area.
  EXPECT_EQ(At(ed, e.designPage.plotTabRects[1].L + 2, e.designPage.plotTabRects[1].T + 2),
            p.tabFillInactive);
  EXPECT_EQ(At(ed, e.designPage.plotTabRects[0].L + 2, e.designPage.plotTabRects[0].T + 2),
            p.tabFillActive);
  EXPECT_TRUE(e.designPlots.plotRects[1].IsZero());
  EXPECT_NEAR(e.designPlots.plotRects[0].H(), e.designPlots.plotRects[4].H(), 1e-3);
  EXPECT_FLOAT_EQ(e.designPlots.plotRects[0].B, e.designPlots.plotRects[2].T);

  // Script editor: the layout members follow the frame; the status line and preview show.
  EXPECT_EQ(e.designPage.scriptEditor.scriptRect,
            ComputeDesignPageLayout(ed.g->GetBounds()).scriptRect);
  EXPECT_GT(e.designPage.scriptEditor.scriptCharWidth, 0.f);
  EXPECT_NEAR(e.designPage.scriptEditor.scriptTextRect.L - e.designPage.scriptEditor.scriptRect.L,
              2.f * e.designPage.scriptEditor.scriptCharWidth, 1e-3);  // 1 digit
  EXPECT_EQ(e.designPage.scriptEditor.scriptLines.size(), 3u);
  EXPECT_TRUE(HasInk(ed, p.panelFill, ComputeDesignPageLayout(ed.g->GetBounds()).statusRect));
  ASSERT_EQ(e.userControls.userControlBarRects.size(), 1u);
  const kit::IRECT bar = e.userControls.userControlBarRects[0];
  EXPECT_EQ(At(ed, bar.L + 0.25f * bar.W(), bar.MH()), AccentGold);
  EXPECT_EQ(At(ed, bar.L + 0.75f * bar.W(), bar.MH()), p.background);
}

TEST_F(PagesDrawing, ScriptErrorFillsItsLineAndHidesThePreview) {
  EditorInitialValues v;
  v.script = "slider: \"A\"\nnot a line\n";
  Editor ed = Open(1392, 783, v);
  VorlexGUIControl& e = *ed.e;
  ASSERT_FALSE(e.model.parsedScript.error.empty());
  ed.g->DrawFrame();
  const float y = e.designPage.scriptEditor.scriptTextRect.T +
                  e.designPage.scriptEditor.scriptLineHeight * 1.5f;  // the second line
  EXPECT_EQ(At(ed, e.designPage.scriptEditor.scriptTextRect.R - 2, y),
            DarkThemePalette().errorFill);
  EXPECT_EQ(At(ed, e.designPage.scriptEditor.scriptTextRect.R - 2,
               e.designPage.scriptEditor.scriptTextRect.T + 2),
            DarkThemePalette().panelFill);
  EXPECT_TRUE(e.userControls.userControlRowRects.empty());
}

TEST_F(PagesDrawing, PlayerPageRowsValuesAndScrolling) {
  EditorInitialValues v;
  v.playerView = true;
  v.author = "Demo";
  v.script =
      "slider: \"Drive\"\n[cc11]\ngain = x\n"
      "switch, 3: \"Voice\", \"Dark\", \"Mid\", \"Bright\"\ntreble = 10, 50, 90\n";
  v.playerControlValues = {50, 2};
  Editor ed = Open(1392, 783, v);
  VorlexGUIControl& e = *ed.e;
  ed.g->DrawFrame();
  const ThemePalette& p = DarkThemePalette();
  const HeaderFrame h(ed.g->GetBounds());

  EXPECT_EQ(At(ed, e.header.playEditSwitchRect.MW(), e.header.playEditSwitchRect.T + 3),
            SwitchHighlightColour);
  EXPECT_EQ(e.header.nameFieldRect, h.Rect(910.f, 5.f, 1519.f, 58.25f));
  EXPECT_TRUE(HasInk(ed, p.headerFill, e.header.nameFieldRect));  // "Demo: <No title>"
  EXPECT_EQ(e.userControls.userControlsRect, PlayerListRect(ed.g->GetBounds(), h.height));
  ASSERT_EQ(e.userControls.userControlRowRects.size(), 2u);
  EXPECT_EQ(e.userControls.userControlRowIndexes, (std::vector<int>{0, 1}));
  EXPECT_TRUE(e.userControls.userControlsTrackRect.IsZero());
  const kit::IRECT slider = e.userControls.userControlBarRects[0],
                   sw = e.userControls.userControlBarRects[1];
  EXPECT_EQ(At(ed, slider.L + 0.25f * slider.W(), slider.MH()), AccentGold);
  EXPECT_EQ(At(ed, slider.L + 0.75f * slider.W(), slider.MH()), p.background);
  EXPECT_EQ(At(ed, sw.L + sw.W() * 2.f / 3.f + 3, sw.T + 2), AccentGold);  // position 3 of 3
  EXPECT_EQ(At(ed, sw.L + 3, sw.T + 2), p.background);
  // The MIDI badge narrows the name column of the first row.
  EXPECT_LT(slider.L - e.userControls.userControlRowRects[0].L,
            0.45f * e.userControls.userControlRowRects[0].W() + 8.f);
  EXPECT_GT(slider.L - e.userControls.userControlRowRects[0].L,
            0.43f * e.userControls.userControlRowRects[0].W());

  // Thirty controls do not fit: a scrollbar, and the first row is clamped to the last page.
  std::string many;
  for (int i = 0; i < 30; ++i) many += "slider: \"S" + std::to_string(i) + "\"\n";
  e.SetScript(many, {});
  e.userControls.userControlsFirstRow = 99;
  ed.g->DrawFrame();
  EXPECT_FALSE(e.userControls.userControlsTrackRect.IsZero());
  EXPECT_FALSE(e.userControls.userControlsThumbRect.IsZero());
  const int shown = static_cast<int>(e.userControls.userControlRowRects.size());
  EXPECT_EQ(e.userControls.userControlsFirstRow, 30 - shown);
  EXPECT_EQ(e.userControls.userControlRowIndexes.back(), 29);
  EXPECT_EQ(
      At(ed, e.userControls.userControlsThumbRect.MW(), e.userControls.userControlsThumbRect.MH()),
      p.textDim);
}

TEST_F(PagesDrawing, PlayerPageWithoutControlsSaysSo) {
  EditorInitialValues v;
  v.playerView = true;
  Editor ed = Open(1392, 783, v);
  ed.g->DrawFrame();
  const ThemePalette& p = DarkThemePalette();
  EXPECT_TRUE(ed.e->userControls.userControlsRect.IsZero());
  EXPECT_TRUE(HasInk(ed, p.background, kit::IRECT(400, 400, 1000, 440)));
  // The footer's version text sits at the right end of its band.
  EXPECT_TRUE(HasInk(ed, p.background, kit::IRECT(1200, 767, 1392, 783)));
  EXPECT_FALSE(HasInk(ed, p.background, kit::IRECT(0, 767, 600, 783)));
}

// The PLAY header of each factory design at the reference size: the description, measured in
// the header's own style, fits inside the text inset of its box, and no ink of it reaches
// the box's clipped edges; the page below lists every control of the design's script.
TEST_F(PagesDrawing, FactoryDesignsShowTheirWholeDescriptionAndTheirControls) {
  const auto designs = test::ReadFactoryDesigns();
  ASSERT_FALSE(designs.empty());
  const ThemePalette& p = DarkThemePalette();
  for (const test::FactoryDesign& factory : designs) {
    SCOPED_TRACE(factory.file);
    const AmpDesign& design = factory.design;
    ControlsScript script;
    ParseControlsScript(design.script, script);
    EditorInitialValues v;
    v.playerView = true;
    v.name = design.name;
    v.author = design.author;
    v.description = design.description;
    v.script = design.script;
    v.playerControlValues = design.playerControlValues;
    Editor ed = Open(1392, 783, v);
    VorlexGUIControl& e = *ed.e;
    ed.g->DrawFrame();

    const HeaderFrame h(ed.g->GetBounds());
    const kit::IRECT box = e.header.descriptionFieldRect;
    const kit::IRECT inner(box.L + 5.f * h.sx, box.T, box.R - 5.f * h.sx, box.B);
    const kit::IText style = Style(20.f * h.sy, p.text);
    EXPECT_FALSE(design.description.empty());
    EXPECT_LE(MeasurerFor(*ed.g, style)(design.description, style.size).width, inner.W());
    const kit::IRECT ink = kit::InkBox(*ed.g, p.headerFill, inner);
    ASSERT_FALSE(ink.IsZero());
    EXPECT_GT(ink.L, inner.L + 1.f) << "the description is cut on the left";
    EXPECT_LT(ink.R, inner.R - 1.f) << "the description is cut on the right";

    EXPECT_FALSE(script.controls.empty());
    EXPECT_EQ(e.userControls.userControlRowRects.size(), script.controls.size());
  }
}

TEST_F(PagesDrawing, EverySizeTheHostAllowsDrawsBothPagesInsideTheWindow) {
  for (const auto& [w, h] :
       {std::pair{464, 261}, std::pair{4176, 2349}, std::pair{2000, 261}, std::pair{464, 2349}}) {
    for (bool player : {false, true}) {
      for (std::uint8_t theme : {0, 1}) {
        ApplyThemePalette(theme);
        EditorInitialValues v;
        v.playerView = player;
        v.name = "A long design name that will not fit the smallest header \xC3\xA9";
        v.script = "slider: \"A name far too long for a small window\"\n[cc7]\ngain = x\n";
        Editor ed = Open(w, h, v);
        ed.e->header.presetDisplayName = "\xC3\xA9\xC3\xA9 preset with a long name";
        ed.e->header.presetModified = true;
        ed.g->DrawFrame();
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + (player ? " player" : ""));
        const float W = static_cast<float>(w);
        EXPECT_LE(ed.e->header.cabSimToggleRect.R, W);
        EXPECT_LE(ed.e->header.factoryButtonRect.R, ed.e->header.nameFieldRect.L);
        EXPECT_LE(ed.e->header.userButtonRect.R, W);
        for (const kit::IRECT& r : ed.e->userControls.userControlRowRects) {
          EXPECT_LE(r.R, W);
          EXPECT_LE(r.B, static_cast<float>(h));
        }
        for (const kit::IRECT& r : ed.e->designPage.dnaRowRects)
          EXPECT_LE(r.B, static_cast<float>(h));
      }
    }
  }
}

}  // namespace

}  // namespace vorlex
