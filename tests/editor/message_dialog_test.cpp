// The message dialog: its geometry, and that it is modal (clicks outside do nothing, a click
// in the box closes it, a button's action runs after closing, keys are consumed).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/message_dialog.h"
#include "editor/vorlex_gui_control.h"
#include "kit/graphics/graphics.h"
#include "ui/theme_palette.h"

namespace vorlex {

namespace {

// A monospace measurer: 0.6 of the size per byte.
float Measure14(const std::string& text) {
  // This makes 8.4 px per byte, the figure behind the expected width of the "Replace?" case.
  return 0.6f * 14.f * static_cast<float>(text.size());
}

// The box takes the larger of its minimum size and what its content needs. Three buttons and
// "Replace?" need 12 + 10 + 330 + 16 + 67.2 = 435.2 px, above the 260 px minimum; ten lines need
// 189 + 20 = 209 px, above the 64 px minimum height.
TEST(MessageDialog, GeometryFollowsTheTextAndTheButtons) {
  const kit::IRECT editor(0, 0, 1392, 783);
  struct Case {
    const char* message;
    int buttons;
    float scale;
    float boxW, boxH;
    float buttonW;
  } cases[] = {
      // Two short lines and "OKAY": the smallest box, one full-width button.
      {"Saved.\nDone.", 1, 1.f, 260.f, 64.f, 110.f},
      // Three buttons need 12 + 2 * 5 + 3 * 110 + 16 plus the text.
      {"Replace?", 3, 1.f, 12.f + 10.f + 330.f + 16.f + 8 * 8.4f, 64.f, 110.f},
      // Twice the scale doubles the minimum sizes.
      {"Saved.", 1, 2.f, 520.f, 128.f, 220.f},
      // Ten lines grow the box with the text size: 1.35 * 14 * 10 + 20.
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10", 1, 1.f, 260.f, 209.f, 110.f},
  };
  for (const Case& c : cases) {
    const auto lines = DialogLines(c.message);
    // Text size and measurer have to scale together: Measure14 is fixed at size 14, so its result
    // is multiplied by the same factor.
    const MessageDialogLayout l =
        LayoutMessageDialog(editor, c.scale, 14.f * c.scale, lines, c.buttons,
                            [&](const std::string& s) { return Measure14(s) * c.scale; });
    EXPECT_NEAR(l.box.W(), c.boxW, 0.01) << c.message;
    EXPECT_NEAR(l.box.H(), c.boxH, 0.01) << c.message;
    // The box is centred in the editor whatever its size: 1392 / 2 and 783 / 2.
    EXPECT_NEAR(l.box.MW(), 696.f, 0.01);
    EXPECT_NEAR(l.box.MH(), 391.5f, 0.01);
    ASSERT_EQ(l.buttons.size(), static_cast<std::size_t>(c.buttons));
    EXPECT_NEAR(l.buttons[0].W(), c.buttonW, 0.01) << c.message;
    EXPECT_NEAR(l.buttons[0].H(), 26.f * c.scale, 0.01);
    EXPECT_NEAR(l.buttons[0].MH(), l.box.MH(), 0.01);
    for (const kit::IRECT& b : l.buttons) EXPECT_TRUE(l.box.Contains(b)) << c.message;
    EXPECT_LE(l.lineHeight, 1.35f * 14.f * c.scale + 0.01f);
  }
}

// The button list is empty here although one button was asked for, so a caller must not index it
// before checking that the layout is drawable.
TEST(MessageDialog, ATinyEditorKeepsTheBoxButDrawsNothing) {
  const MessageDialogLayout l =
      LayoutMessageDialog(kit::IRECT(0, 0, 60, 30), 0.1f, 1.4f, {"x"}, 1, Measure14);
  EXPECT_FALSE(l.drawable);
  EXPECT_FALSE(l.box.Empty());
  EXPECT_TRUE(l.buttons.empty());
}

class DialogControl : public ::testing::Test {
 protected:
  void SetUp() override {
    g.SetResourcePath(VORLEX_TEST_FONTS_DIR);
    g.LoadFont("MonoFont_Large", "iosevka-latin-400-normal.ttf");
    // AttachControl returns the base type, hence the cast; the pointer is used only while the
    // canvas exists.
    editor = static_cast<VorlexGUIControl*>(
        g.AttachControl(new VorlexGUIControl(g.GetBounds(), {}, {})));
  }
  // Opens the dialog and leaves it ready for clicks. A failed ASSERT returns from this helper
  // only, not from the test that called it.
  void Show(std::vector<DialogButton> buttons) {
    editor->ShowMessageDialog("Delete the row?", std::move(buttons));
    g.DrawFrame();  // the draw stores the box and button rectangles
    ASSERT_TRUE(editor->dialog.dialogVisible);
    ASSERT_FALSE(editor->dialog.dialogRect.Empty());
  }
  // Sends a press without a release, because the dialog reacts to the press alone.
  void Click(float x, float y) { g.OnMouseDown(x, y, kit::IMouseMod{true}); }

  kit::IGraphics g{1392, 783};
  VorlexGUIControl* editor = nullptr;
  std::vector<std::string> log;
};

TEST_F(DialogControl, ClicksOutsideTheBoxDoNothing) {
  Show({DialogButton("OKAY", [&] { log.push_back("okay"); })});
  Click(5.f, 5.f);
  // Just 2 px left of the box, so the hit test has to use the exact rectangle.
  Click(editor->dialog.dialogRect.L - 2.f, editor->dialog.dialogRect.MH());
  EXPECT_TRUE(editor->dialog.dialogVisible);
  EXPECT_TRUE(log.empty());
}

TEST_F(DialogControl, AClickInTheBoxClosesItAndOnlyAButtonRunsItsAction) {
  Show({DialogButton("OKAY", [&] { log.push_back("okay"); })});
  // Three pixels inside the corner is box but not button: the dialog closes and no action runs.
  Click(editor->dialog.dialogRect.L + 3.f, editor->dialog.dialogRect.T + 3.f);
  EXPECT_FALSE(editor->dialog.dialogVisible);
  EXPECT_TRUE(log.empty());

  Show({DialogButton("KEEP", [&] { log.push_back("keep"); }),
        DialogButton("DELETE", [&] { log.push_back("delete"); })});
  ASSERT_EQ(editor->dialog.dialogButtonRects.size(), 2u);
  // Copied before the click, which closes the dialog these rectangles belong to.
  const kit::IRECT second = editor->dialog.dialogButtonRects[1];
  Click(second.MW(), second.MH());
  EXPECT_FALSE(editor->dialog.dialogVisible);
  // Comparing the whole log also shows that KEEP did not run and that DELETE ran once.
  EXPECT_EQ(log, std::vector<std::string>{"delete"});
}

// If the dialog closed after running the action, it would shut the second dialog that the action
// has just opened.
TEST_F(DialogControl, AnActionRunsAfterClosingSoItCanOpenTheNextDialog) {
  Show({DialogButton("NEXT", [&] {
    log.push_back(editor->dialog.dialogVisible ? "still open" : "closed");
    editor->ShowMessageDialog("Second", {DialogButton("OKAY")});
  })});
  const kit::IRECT button = editor->dialog.dialogButtonRects[0];
  Click(button.MW(), button.MH());
  EXPECT_EQ(log, std::vector<std::string>{"closed"});
  EXPECT_TRUE(editor->dialog.dialogVisible);
  EXPECT_EQ(editor->dialog.dialogMessage, "Second");
}

TEST_F(DialogControl, KeysAreConsumedAndAnEmptyMessageCloses) {
  Show({DialogButton("OKAY")});
  // Escape and Return are swallowed without closing the dialog or pressing its button, so neither
  // works as a shortcut for OKAY.
  EXPECT_TRUE(editor->OnKeyDown(0, 0, kit::IKeyPress("", kit::kVK_ESCAPE)));
  EXPECT_TRUE(editor->OnKeyDown(0, 0, kit::IKeyPress("", kit::kVK_RETURN)));
  EXPECT_TRUE(editor->dialog.dialogVisible);
  // An empty message is the way to close the dialog from code; after it, keys are no longer
  // consumed.
  editor->ShowMessageDialog("", {});
  EXPECT_FALSE(editor->dialog.dialogVisible);
  EXPECT_FALSE(editor->OnKeyDown(0, 0, kit::IKeyPress("a", 'A')));
}

TEST_F(DialogControl, DimsTheEditorAndDrawsTheBoxOverIt) {
  Show({DialogButton("OKAY")});
  const kit::IRECT box = editor->dialog.dialogRect;
  const kit::IRECT button = editor->dialog.dialogButtonRects[0];
  // A point near the left edge, far from the centred box, where only the dimming can change the
  // background.
  const kit::IColor corner = g.PixelAt(3, 300);
  const kit::IColor background = Palette().background;
  EXPECT_NE(corner, background);  // dimmed
  // The box and button pixels must match the palette exactly, which shows that they are drawn
  // after the dimming and not beneath it. Both points lie a few pixels inside the corners, away
  // from edges and label.
  EXPECT_EQ(g.PixelAt(static_cast<int>(box.L + 4), static_cast<int>(box.B - 4)),
            Palette().panelFill);
  EXPECT_EQ(g.PixelAt(static_cast<int>(button.L + 3), static_cast<int>(button.T + 3)), AccentGold);
}

}  // namespace

}  // namespace vorlex
