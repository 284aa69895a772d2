// The IR composer drawn into a canvas with the editor's fonts, from a pool the callbacks
// hand it: its hit targets against the operations they send, the run of values of a drag and
// its end, dialogs and popups that act only on the row they were opened for, the scrolling
// table, and pixels where the rows' states say they must be.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../../bench/composer_pools.h"
#include "editor/vorlex_gui_control.h"
#include "kit_graphics/canvas_fixture.h"
#include "ui/theme_palette.h"

namespace vorlex {
namespace {

using Edit = std::tuple<int, int, double>;

struct Composer {
  std::unique_ptr<kit::IGraphics> g;
  VorlexGUIControl* e = nullptr;
  std::shared_ptr<std::vector<VorlexCabSimIRRow>> pool;
  std::shared_ptr<std::vector<Edit>> edits;
  std::shared_ptr<int> fullCopies;  // calls of the getter that copies the samples
};

Composer Open(std::vector<VorlexCabSimIRRow> rows, bool withLightGetter = true) {
  Composer c;
  c.pool = std::make_shared<std::vector<VorlexCabSimIRRow>>(std::move(rows));
  c.edits = std::make_shared<std::vector<Edit>>();
  c.fullCopies = std::make_shared<int>(0);
  EditorCallbacks cb;
  auto pool = c.pool;
  auto edits = c.edits;
  auto full = c.fullCopies;
  cb.GetIRPoolRows = [pool, full] {
    ++*full;
    return *pool;
  };
  if (withLightGetter) {
    cb.GetIRPoolRowsWithoutSamples = [pool] {
      std::vector<VorlexCabSimIRRow> out = *pool;
      for (auto& r : out) r.samples.clear();
      return out;
    };
  }
  cb.OnIRPoolRowEdit = [edits](int row, int op, double value) {
    edits->emplace_back(row, op, value);
  };
  c.g = std::make_unique<kit::IGraphics>(1392, 783);
  kit::LoadTestFonts(*c.g);
  c.e = new VorlexGUIControl(c.g->GetBounds(), std::move(cb), {});
  c.g->AttachControl(c.e);
  c.e->model.cabSimView = true;
  c.g->DrawFrame();
  return c;
}

const ComposerHitTarget* Target(const VorlexGUIControl& e, int row, int op) {
  for (const ComposerHitTarget& t : e.composer.composerHitTargets) {
    if (t.row == row && t.op == op) return &t;
  }
  return nullptr;
}

kit::IColor At(const Composer& c, float x, float y) {
  return c.g->PixelAt(static_cast<int>(x), static_cast<int>(y));
}

class ComposerPanel : public ::testing::Test {
 protected:
  void SetUp() override { ApplyThemePalette(1); }
};

TEST_F(ComposerPanel, HitTargetsSendTheirOperations) {
  Composer c = Open(bench::ExamplePool("mix", 100));
  VorlexGUIControl& e = *c.e;
  // 4 IR rows of 14 widgets and one MIX row of 6, in drawing order.
  ASSERT_EQ(e.composer.composerHitTargets.size(), 4u * 14u + 6u);
  EXPECT_EQ(e.composer.composerHitTargets.front().op, kRowOpDeleteRow);
  EXPECT_EQ(e.composer.composerHitTargets.back().op, kRowOpToggleOutEnabled);
  EXPECT_EQ(e.composer.composerHitTargets.back().row, 4);

  struct Case {
    int row, op;
    bool right;
    std::vector<Edit> sent;
  } cases[] = {
      {0, kRowOpTogglePhaseInverted, false, {{0, 1, 0}}},
      {1, kRowOpToggleMptEnabled, false, {{1, 2, 0}}},
      {3, kRowOpToggleHpfEnabled, false, {{3, 4, 0}}},
      {3, kRowOpToggleLpfEnabled, false, {{3, 6, 0}}},
      {3, kRowOpCycleTruncation, false, {{3, 8, 0}}},
      {4, kRowOpToggleOutEnabled, false, {{4, 14, 0}}},
      {0, kRowOpAddMix, false, {}},  // the name cell does nothing
      {0, kRowOpSetGainDb, true, {{0, 10, 0}, {-1, kRowOpEndGesture, 0}}},
      {2, kRowOpSetMixPosition, true, {{2, 17, 0.5}, {-1, kRowOpEndGesture, 0}}},
  };
  for (const Case& k : cases) {
    c.edits->clear();
    const ComposerHitTarget* t = Target(e, k.row, k.op);
    ASSERT_NE(t, nullptr) << k.op;
    kit::IMouseMod mod;
    mod.L = !k.right;
    mod.R = k.right;
    EXPECT_TRUE(e.composer.ComposerMouseDown(t->rect.MW(), t->rect.MH(), mod));
    e.composer.ComposerMouseUp();
    EXPECT_EQ(*c.edits, k.sent) << "row " << k.row << " op " << k.op;
  }
  // Without the edit callback the row targets send nothing and start no drag.
  e.callbacks.OnIRPoolRowEdit = nullptr;
  const ComposerHitTarget* blend = Target(e, 0, kRowOpSetBlend);
  EXPECT_FALSE(e.composer.ComposerMouseDown(blend->rect.MW(), blend->rect.MH(), {}));
  EXPECT_EQ(e.composer.rowDragOp, -1);
}

// The TRIM entry opens on the row's value, selected (drawn on the highlight): typing
// replaces it, an arrow keeps it and ends the selection at its side.
TEST_F(ComposerPanel, TheTrimEntryOpensWithItsTextSelected) {
  const kit::IKeyPress right("", kit::kVK_RIGHT), back("", kit::kVK_BACK);
  struct Case {
    std::vector<kit::IKeyPress> keys;
    std::function<std::string(const std::string&)> text;  // of the text as opened
  } cases[] = {
      {{kit::IKeyPress("0", '0'), kit::IKeyPress(".", kit::kVK_OTHER), kit::IKeyPress("0", '0'),
        kit::IKeyPress("8", '8')},
       [](const std::string&) { return std::string("0.08"); }},
      {{right, back, back, kit::IKeyPress("5", '5')},
       [](const std::string& o) { return o.substr(0, o.size() - 2) + "5"; }},
      {{kit::IKeyPress("x", 'X'), kit::IKeyPress("2", '2')},  // a refused key keeps it
       [](const std::string&) { return std::string("2"); }},
  };
  for (const Case& k : cases) {
    Composer c = Open(bench::ExamplePool("mix", 100));
    VorlexGUIControl& e = *c.e;
    const ComposerHitTarget* t = Target(e, 0, kRowOpEditTrim);
    ASSERT_NE(t, nullptr);
    kit::IMouseMod left;
    left.L = true;
    ASSERT_TRUE(e.composer.ComposerMouseDown(t->rect.MW(), t->rect.MH(), left));
    e.composer.ComposerMouseUp();
    ASSERT_TRUE(e.composer.rowTrimEntryActive);
    const std::string opened = e.composer.rowTrimEntryText;
    ASSERT_GE(opened.size(), 3u);
    SCOPED_TRACE(opened);
    c.g->DrawFrame();
    int lit = 0;
    for (float y = t->rect.T; y < t->rect.B; y += 1.f) {
      for (float x = t->rect.L; x < t->rect.R; x += 1.f)
        lit += At(c, x, y) == SwitchHighlightColour;
    }
    EXPECT_GT(lit, static_cast<int>(t->rect.H() * 4.f)) << "the opened text is not selected";
    for (const kit::IKeyPress& key : k.keys) EXPECT_TRUE(e.OnKeyDown(0, 0, key));
    const std::string text = k.text(opened);
    EXPECT_EQ(e.composer.rowTrimEntryText, text);
    EXPECT_TRUE(e.OnKeyDown(0, 0, kit::IKeyPress("", kit::kVK_RETURN)));
    ASSERT_EQ(c.edits->size(), 1u);
    EXPECT_EQ(*c.edits, (std::vector<Edit>{{0, 9, std::clamp(std::stod(text), 0.001, 4.0)}}));
  }
}

TEST_F(ComposerPanel, ADragSendsItsRunOfValuesAndTheEndGesture) {
  Composer c = Open(bench::ExamplePool("mix", 100));
  VorlexGUIControl& e = *c.e;
  const kit::IRECT r = Target(e, 3, kRowOpSetGainDb)->rect;
  kit::IMouseMod left;
  left.L = true;
  e.composer.ComposerMouseDown(r.L, r.MH(), left);
  e.composer.ComposerMouseDrag(r.MW(), r.MH());
  e.composer.ComposerMouseDrag(r.R + 50, r.MH());  // beyond the right edge: the top of the range
  e.composer.ComposerMouseUp();
  e.composer.ComposerMouseDrag(r.L, r.MH());  // after the release: nothing
  const std::vector<Edit> expected = {
      {3, 10, -24.0}, {3, 10, 0.0}, {3, 10, 24.0}, {-1, kRowOpEndGesture, 0}};
  ASSERT_EQ(c.edits->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::get<0>((*c.edits)[i]), std::get<0>(expected[i]));
    EXPECT_EQ(std::get<1>((*c.edits)[i]), std::get<1>(expected[i]));
    EXPECT_NEAR(std::get<2>((*c.edits)[i]), std::get<2>(expected[i]), 1e-4) << i;
  }
  EXPECT_EQ(e.composer.rowDragOp, -1);
  EXPECT_TRUE(e.composer.rowDragRect.IsZero());
}

TEST_F(ComposerPanel, FramesCopyNoSamples) {
  Composer c = Open(bench::ExamplePool("rows64", 4 * 48000));
  for (int i = 0; i < 3; ++i) c.g->DrawFrame();
  EXPECT_EQ(*c.fullCopies, 0);
  // A plug-in without the light getter still draws (its rows' samples are dropped).
  Composer old = Open(bench::ExamplePool("chain", 10), false);
  EXPECT_EQ(*old.fullCopies, 1);
  EXPECT_EQ(old.e->composer.composerHitTargets.size(), 2u * 14u + 6u);
}

TEST_F(ComposerPanel, TheDeleteDialogActsOnlyOnTheRowItWasOpenedFor) {
  Composer c = Open(bench::ExamplePool("mix", 10));
  VorlexGUIControl& e = *c.e;
  const ComposerHitTarget* del = Target(e, 4, kRowOpDeleteRow);
  kit::IMouseMod left;
  left.L = true;
  e.composer.ComposerMouseDown(del->rect.MW(), del->rect.MH(), left);
  ASSERT_TRUE(e.dialog.dialogVisible);
  EXPECT_EQ(e.dialog.dialogMessage, "Delete 'Direct Cab Sim.wav'?");
  ASSERT_EQ(e.dialog.dialogButtons.size(), 2u);
  // A restore replaced the pool meanwhile: the row is gone.
  c.pool->resize(3);
  e.dialog.dialogButtons[1].action();
  EXPECT_TRUE(c.edits->empty());
  // The same row still there: deleted.
  *c.pool = bench::ExamplePool("mix", 10);
  e.composer.ComposerMouseDown(del->rect.MW(), del->rect.MH(), left);
  e.dialog.dialogButtons[1].action();
  EXPECT_EQ(*c.edits, (std::vector<Edit>{{4, kRowOpDeleteRow, 0}}));
}

TEST_F(ComposerPanel, TheInputPopupOffersEveryOtherRowAndChecksItsRow) {
  Composer c = Open(bench::ExamplePool("mix", 10));
  VorlexGUIControl& e = *c.e;
  const ComposerHitTarget* source = Target(e, 3, kRowOpSetInputIndex);
  kit::IMouseMod left;
  left.L = true;
  e.composer.ComposerMouseDown(source->rect.MW(), source->rect.MH(), left);
  ASSERT_TRUE(e.composer.irInputMenuOpen);
  ASSERT_EQ(e.composer.irInputMenu->NItems(), 5);
  EXPECT_EQ(e.composer.irInputMenu->GetTitle(), "IR Input");
  EXPECT_EQ(e.composer.irInputMenu->GetItem(0)->text, "INPUT");
  EXPECT_EQ(e.composer.irInputMenu->GetItem(1)->text, "IR 1: V30 Close");
  EXPECT_EQ(e.composer.irInputMenu->GetItem(3)->text, "MIX 1");
  EXPECT_EQ(e.composer.irInputMenu->GetItem(4)->text, "IR 4: Direct Cab Sim");
  EXPECT_EQ(e.composer.irInputMenuValues, (std::vector<int>{-1, 0, 1, 2, 4}));
  EXPECT_TRUE(e.composer.ComposerPopupMenuSelection(e.composer.irInputMenu.get(), 4));
  EXPECT_EQ(*c.edits, (std::vector<Edit>{{3, kRowOpSetInputIndex, 4}}));

  // Opened, then the pool was replaced by one whose row 3 is a MIX row: nothing is sent.
  c.edits->clear();
  e.composer.OpenRowSourceMenu(3, kRowOpSetInputIndex, 10, 10);
  (*c.pool)[3] = bench::ExampleMixRow(-1, -1, 0.5);
  e.composer.ComposerPopupMenuSelection(e.composer.irInputMenu.get(), 1);
  EXPECT_TRUE(c.edits->empty());
  EXPECT_FALSE(e.composer.irInputMenuOpen);

  // Forty openings keep at most 32 earlier popups alive.
  for (int i = 0; i < 40; ++i) e.composer.OpenRowSourceMenu(0, kRowOpSetInputIndex, 10, 10);
  EXPECT_EQ(e.composer.retiredIRInputMenus.size(), 32u);
}

TEST_F(ComposerPanel, RowsBeyondThePanelAreReachedByScrolling) {
  Composer c = Open(bench::ExamplePool("rows64", 10));
  VorlexGUIControl& e = *c.e;
  ASSERT_LT(e.composer.composerVisibleRows, 64);
  EXPECT_EQ(Target(e, 63, kRowOpDeleteRow), nullptr);
  EXPECT_FALSE(e.composer.composerScrollTrackRect.IsZero());
  // Everything clickable lies above the footer.
  for (const ComposerHitTarget& t : e.composer.composerHitTargets)
    EXPECT_LE(t.rect.B, 783.f - 16.f);
  const kit::IRECT table = e.composer.rowTableRect;
  for (int i = 0; i < 100; ++i) e.composer.ComposerMouseWheel(table.MW(), table.MH(), -1.f);
  c.g->DrawFrame();
  const ComposerHitTarget* out = Target(e, 63, kRowOpToggleOutEnabled);
  ASSERT_NE(out, nullptr);
  kit::IMouseMod left;
  left.L = true;
  e.composer.ComposerMouseDown(out->rect.MW(), out->rect.MH(), left);
  EXPECT_EQ(*c.edits, (std::vector<Edit>{{63, kRowOpToggleOutEnabled, 0}}));
  EXPECT_EQ(Target(e, 0, kRowOpDeleteRow), nullptr);
}

TEST_F(ComposerPanel, PixelsFollowTheRowsAndTheGraph) {
  std::vector<VorlexCabSimIRRow> rows = bench::ExamplePool("mix", 10);
  Composer c = Open(rows);
  VorlexGUIControl& e = *c.e;
  const ThemePalette& p = DarkThemePalette();
  // OUT lit on row 4 and dark on row 0 (probed at a corner, away from the label).
  const kit::IRECT on = Target(e, 4, kRowOpToggleOutEnabled)->rect;
  const kit::IRECT off = Target(e, 0, kRowOpToggleOutEnabled)->rect;
  EXPECT_EQ(At(c, on.L + 2, on.T + 2), SwitchHighlightColour);
  EXPECT_EQ(At(c, off.L + 2, off.T + 2), p.insetFill);
  // Blend 40 %: the bar ends at 40 % of the slider.
  const kit::IRECT blend = Target(e, 3, kRowOpSetBlend)->rect;
  EXPECT_EQ(At(c, blend.L + 0.35f * blend.W(), blend.T + 2), SwitchHighlightColour);
  EXPECT_EQ(At(c, blend.L + 0.45f * blend.W(), blend.T + 2), p.insetFill);
  // The graph: the box below the toolbar band holds wire colours of the INPUT's hue.
  const kit::IRECT box(e.composer.rowTableRect.L, e.composer.analysisPlotRect.B + 20,
                       e.composer.rowTableRect.R, e.composer.rowTableRect.T - 20);
  bool inputHue = false;
  const kit::IColor hue = RowHueColour(-1);
  for (float x = box.L; x < box.L + 140 && !inputHue; x += 1) {
    for (float y = box.T; y < box.B && !inputHue; y += 1) inputHue = At(c, x, y) == hue;
  }
  EXPECT_TRUE(inputHue);
  // A cycle: the message in gold, and no wires.
  *c.pool = bench::ExamplePool("invalid", 10);
  c.g->DrawFrame();
  const kit::IRECT box2(e.composer.rowTableRect.L, e.composer.analysisPlotRect.B + 20,
                        e.composer.rowTableRect.R, e.composer.rowTableRect.T - 20);
  EXPECT_FALSE(
      kit::InkBox(*c.g, p.panelFill, kit::IRECT(box2.L + 10, box2.T + 30, box2.R - 10, box2.B - 10))
          .IsZero());
  int gold = 0;
  for (float x = box2.L; x < box2.R; x += 1) {
    for (float y = box2.T + 30; y < box2.B - 5; y += 1) gold += At(c, x, y) == AccentGold;
  }
  EXPECT_GT(gold, 20);
  // With no rows: no graph box, no table, no targets.
  c.pool->clear();
  c.g->DrawFrame();
  EXPECT_TRUE(e.composer.composerHitTargets.empty());
}

}  // namespace
}  // namespace vorlex
