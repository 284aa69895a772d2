// The plug-in's editor: the layout it builds, the idle step with the meters' refresh, the
// host window's size, and the order in which an editor action's follow-ups run.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "editor/level_meter_control.h"
#include "editor/vorlex_gui_control.h"
#include "kit/core/plugin_module.h"
#include "kit/graphics/graphics.h"
#include "plugin/editor_action.h"
#include "plugin/editor_attachment.h"
#include "plugin/vorlex.h"

namespace vorlex {

namespace {

// Records host edits together with the rebuild count at that moment.
class RecordingHostLink : public kit::IPluginHostLink {
 public:
  explicit RecordingHostLink(Vorlex& plugin) : plugin(plugin) {}
  void BeginInformHostOfParamChange(int) override {
    // Counts the rebuilds posted since base, so "P after 1" means one rebuild was already posted
    // when the host heard of the edit, and "P after 0" means none was.
    calls.push_back("P after " + std::to_string(plugin.core.PostedSequence() - base));
  }
  void InformHostOfParamChange(int, double) override {}
  void EndInformHostOfParamChange(int) override {}
  Vorlex& plugin;
  // Has to be set to the current PostedSequence() right before the action under test, since that
  // count keeps running over the plug-in's life.
  std::uint64_t base = 0;
  std::vector<std::string> calls;
};

// Tests call Open() only when they need a window; one left open is closed by TearDown() while the
// plug-in still exists.
class EditorAttachment : public ::testing::Test {
 protected:
  void SetUp() override { plugin.editorResourceFolder = VORLEX_TEST_RESOURCES; }
  void Open(int width = 0, int height = 0) {
    graphics = kit::MakeEditor(plugin, width, height);
    ASSERT_TRUE(graphics);
    plugin.EditorOpened(graphics.get());
  }
  // EditorClosing() comes first: the plug-in holds plain pointers to controls of this graphics,
  // and they must be cleared before the controls go.
  void Close() {
    plugin.EditorClosing();
    graphics.reset();
  }
  void TearDown() override {
    if (graphics) Close();
  }

  Vorlex plugin{kit::InstanceInfo{}};
  // Declared after plugin, so it is destroyed before the plug-in it was made from.
  std::unique_ptr<kit::IGraphics> graphics;
};

TEST_F(EditorAttachment, TheLayoutHoldsPanelEditorAndTwoMeters) {
  Open();  // a size of 0 x 0 gives the reference size
  EXPECT_EQ(graphics->Width(), 1392);
  EXPECT_EQ(graphics->Height(), 783);
  ASSERT_EQ(graphics->NControls(), 4);
  ASSERT_NE(plugin.editor, nullptr);
  EXPECT_EQ(graphics->GetControl(1), plugin.editor);
  EXPECT_EQ(graphics->GetControl(2), plugin.levelMeters[0]);
  EXPECT_EQ(graphics->GetControl(3), plugin.levelMeters[1]);
  EXPECT_EQ(plugin.levelMeters[0]->Kind(), kInputMeter);
  EXPECT_EQ(plugin.levelMeters[1]->Kind(), kOutputMeter);
  EXPECT_TRUE(plugin.editor->model.playerView);  // a new instance starts on the player page
  EXPECT_EQ(plugin.editor->header.presetCount, static_cast<int>(plugin.presets.size()));
  Close();
  EXPECT_EQ(plugin.editor, nullptr);
  EXPECT_EQ(plugin.levelMeters[0], nullptr);
  plugin.OnIdle();  // no editor: nothing to tick
}

TEST_F(EditorAttachment, MetersTakeTheirLevelEverySecondTick) {
  Open();
  VorlexLevelMeterControl* out = plugin.levelMeters[1];
  float level = -20.f;
  // Captures level by reference, so each later assignment is what the next refresh reads. This
  // output meter shows the second value of the pair.
  out->meterLevelSource = [&] { return std::make_pair(-120.f, level); };
  plugin.OnIdle();
  EXPECT_FLOAT_EQ(out->LevelDb(), -120.f);  // first tick: not yet
  plugin.OnIdle();
  EXPECT_FLOAT_EQ(out->LevelDb(), -20.f);
  level = -20.3f;  // too small a change
  plugin.OnIdle();
  plugin.OnIdle();
  EXPECT_FLOAT_EQ(out->LevelDb(), -20.f);
  // Only 0.3 away from the last value read (-20.3) but 0.6 from the one shown (-20), so its
  // acceptance proves that the comparison is with the shown level. Small steps therefore add up
  // instead of being lost.
  level = -20.6f;
  plugin.OnIdle();
  plugin.OnIdle();
  EXPECT_FLOAT_EQ(out->LevelDb(), -20.6f);
}

TEST_F(EditorAttachment, TheHostWindowsSizeIsFollowedWithinTheLimits) {
  Open();
  // The cases share one editor and run in order, so an ignored size expects the size before it.
  // Each axis is clamped by itself, from a third to three times the reference: 464 = 1392 / 3 and
  // 2349 = 3 * 783. The aspect ratio is not kept.
  struct Case {
    int width, height;
    int expectedWidth, expectedHeight;
  } cases[] = {
      {0, 0, 1392, 783},         // ignored
      {-5, 300, 1392, 783},      // ignored
      {800, 450, 800, 450},      //
      {100, 100000, 464, 2349},  // clamped
      {9000, 10, 4176, 261},     // clamped
  };
  for (const Case& c : cases) {
    plugin.OnParentWindowResize(c.width, c.height);
    EXPECT_EQ(graphics->Width(), c.expectedWidth) << c.width << " x " << c.height;
    EXPECT_EQ(graphics->Height(), c.expectedHeight) << c.width << " x " << c.height;
  }
  // The controls must have been laid out again too, not just the canvas resized.
  EXPECT_EQ(plugin.editor->GetRECT(), graphics->GetBounds());
  EXPECT_EQ(plugin.levelMeters[0]->GetRECT(), LevelMeterRect(graphics->GetBounds(), kInputMeter));
}

TEST_F(EditorAttachment, ActionsRunTheirFollowUpsInOrder) {
  RecordingHostLink link(plugin);
  plugin.SetHostLink(&link);
  link.base = plugin.core.PostedSequence();
  RunEditorFollowUps(plugin, EditorFollowUps::RPD());
  EXPECT_EQ(link.calls, std::vector<std::string>{"P after 1"});  // rebuild first

  link.calls.clear();
  link.base = plugin.core.PostedSequence();
  EditorFollowUps last = EditorFollowUps::RPD();
  last.order = EditorFollowUps::Order::kRebuildLast;
  RunEditorFollowUps(plugin, last);
  EXPECT_EQ(link.calls, std::vector<std::string>{"P after 0"});  // rebuild after P and D
  // "P after 0" would also appear if no rebuild ran at all; this shows that exactly one followed.
  EXPECT_EQ(plugin.core.PostedSequence(), link.base + 1);
  // The link is a local and dies before the fixture's plug-in, so it is detached here.
  plugin.SetHostLink(nullptr);
}

TEST_F(EditorAttachment, TheKnobCallbackClampsAndIgnoresWhatItCannotStore) {
  const EditorCallbacks callbacks = MakeEditorCallbacks(plugin);
  const std::uint64_t before = plugin.core.PostedSequence();
  callbacks.OnAmpKnobChanged(7, 50.0);
  // NaN compares false with both limits, so a clamp alone would let it through to the design.
  callbacks.OnAmpKnobChanged(2, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(plugin.core.PostedSequence(), before);
  callbacks.OnAmpKnobChanged(2, 130.0);
  EXPECT_EQ(plugin.state.design.knobs[2], 100.0);
  EXPECT_EQ(plugin.core.PostedSequence(), before + 1);
  // Controller numbers run from 0 to 127, so 128 and -1 are the nearest invalid ones on each side.
  EXPECT_EQ(callbacks.GetMIDICCWord(128), 0u);
  EXPECT_EQ(callbacks.GetMIDICCWord(-1), 0u);
  EXPECT_EQ(callbacks.GetHostSampleRate(), 48000.0);               // no host rate yet
  EXPECT_FALSE(MakeLevelMeterHooks(plugin).IsEditorDialogOpen());  // editor closed
}

TEST_F(EditorAttachment, TheDialogHidesTheMeters) {
  Open();
  // Made before the dialog opens: the hook must look up the state at each call, not keep the one
  // from its creation.
  const LevelMeterHooks hooks = MakeLevelMeterHooks(plugin);
  EXPECT_FALSE(hooks.IsEditorDialogOpen());
  plugin.editor->ShowMessageDialog("Hello", {DialogButton("OKAY")});
  EXPECT_TRUE(hooks.IsEditorDialogOpen());
}

TEST_F(EditorAttachment, TheHeaderToggleOpensTheComposerThroughTheCanvas) {
  Open();
  graphics->DrawFrame();
  VorlexGUIControl& editor = *plugin.editor;
  const kit::IRECT toggle = editor.header.cabSimToggleRect;
  ASSERT_FALSE(toggle.Empty());
  // The lower half of the cabinet button opens the composer; the click goes through the
  // canvas's routing, past the meters drawn over the header.
  const float x = toggle.MW(), y = toggle.T + 0.75f * toggle.H();
  graphics->OnMouseDown(x, y, kit::IMouseMod{});
  graphics->OnMouseUp(x, y, kit::IMouseMod{});
  EXPECT_TRUE(editor.model.cabSimView);
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    // The page is kept both in the editor's model and in the plug-in's workspace, and one click
    // must change both.
    EXPECT_TRUE(plugin.state.workspace.cabSimView);
  }
  // A new frame is needed after the click, as the button's rectangle serves as the evidence that
  // the composer page was drawn.
  graphics->DrawFrame();
  EXPECT_FALSE(editor.composer.loadIRButtonRect.Empty()) << "the composer was drawn";
}

}  // namespace

}  // namespace vorlex
