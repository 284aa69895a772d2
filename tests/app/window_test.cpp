// The program's window in-process under a private Xvfb: the editor shown below the menu bar
// exactly as it draws itself, input reaching the editor at its own coordinates, the File
// menu and its shortcuts, the preferences and the message box.
#include <gtest/gtest.h>

#include "kit_x11/xvfb_fixture.h"
#include "program_runner.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/app/app_window.h"
#include "kit/core/plugin_module.h"

namespace kit {
namespace {

using vorlex::test::TempFolder;

// Records the presses that reach the editor's canvas.
class PressRecorder : public IControl {
 public:
  explicit PressRecorder(const IRECT& r) : IControl(r) {}
  void Draw(IGraphics& g) override { g.FillRect(IColor(255, 200, 60, 30), mRECT); }
  void OnMouseDown(float x, float y, const IMouseMod&) override { presses.push_back({x, y}); }
  bool OnKeyDown(float, float, const IKeyPress& key) override {
    keys.push_back(key.VK);
    return true;
  }
  struct Point {
    float x, y;
  };
  std::vector<Point> presses;
  std::vector<int> keys;
};

class AppWindowTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("HOME", dir.Path().c_str(), 1);
    host = std::make_unique<AppHost>(MakePlugin(InstanceInfo{}));
    host->noIO = true;
    host->SetSettingsPath(dir / "config/Vorlex/settings.ini");
    host->StartUp();
    const std::string resources = std::string(VORLEX_TEST_FONTS_DIR) + "/../";
    window = std::make_unique<AppWindow>(*host, AppFileActions{}, resources);
    std::string error;
    ASSERT_TRUE(window->Open(&error)) << error;
    ASSERT_TRUE(RunFrames(1));
  }
  void TearDown() override {
    window.reset();
    host.reset();
  }

  // Runs the window's loop until `n` more frames were presented.
  bool RunFrames(int n) {
    const int target = window->PresentedFrames() + n;
    return window->Window()->RunUntil([&] { return window->PresentedFrames() >= target; }, 5000);
  }
  void Picture(const char* name) {
    if (const char* folder = std::getenv("VORLEX_APP_TEST_PICTURES"))
      window->Frame().WritePNG(std::string(folder) + "/" + name + ".png");
  }

  TempFolder dir;
  std::unique_ptr<AppHost> host;
  std::unique_ptr<AppWindow> window;
};

TEST_F(AppWindowTest, EditorIsShownBelowTheMenuBarAsItDrawsItself) {
  IGraphics& editor = *window->Editor();
  auto* recorder = static_cast<PressRecorder*>(
      editor.AttachControl(new PressRecorder(IRECT(100, 50, 300, 250))));
  ASSERT_TRUE(RunFrames(1));
  Picture("editor");
  IGraphics& frame = window->Frame();
  const int bar = AppWindow::kMenuBarHeight;
  ASSERT_EQ(frame.Width(), editor.Width());
  ASSERT_EQ(frame.Height(), editor.Height() + bar);
  int differing = 0;
  for (int y = 0; y < editor.Height(); y += 7) {
    for (int x = 0; x < editor.Width(); x += 5) {
      const IColor a = editor.PixelAt(x, y), b = frame.PixelAt(x, y + bar);
      if (a.R != b.R || a.G != b.G || a.B != b.B) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  // A press in the window reaches the editor at the editor's coordinates.
  frame.OnMouseDown(150.f, 100.f + static_cast<float>(bar), IMouseMod());
  frame.OnMouseUp(150.f, 100.f + static_cast<float>(bar), IMouseMod());
  ASSERT_EQ(recorder->presses.size(), 1u);
  EXPECT_EQ(recorder->presses[0].x, 150.f);
  EXPECT_EQ(recorder->presses[0].y, 100.f);
  // Keys go to the editor, except the program's shortcuts.
  frame.OnKeyDown(150.f, 100.f + bar, IKeyPress("a", 'A'));
  frame.OnKeyDown(150.f, 100.f + bar, IKeyPress("", 'P', false, true));
  EXPECT_EQ(recorder->keys, std::vector<int>{'A'});
  EXPECT_TRUE(window->PreferencesShown());
}

TEST_F(AppWindowTest, FileMenuRunsItsEntries) {
  IGraphics& frame = window->Frame();
  frame.OnMouseDown(20.f, 10.f, IMouseMod());
  frame.OnMouseUp(20.f, 10.f, IMouseMod());
  ASSERT_TRUE(frame.IsPopupMenuOpen());
  ASSERT_TRUE(RunFrames(1));
  Picture("file-menu");
  const PopupMenuView& view = frame.GetPopupMenuView();
  // Without design actions the design entries are shown disabled.
  EXPECT_FALSE(view.LevelMenu(0)->IsSelectable(AppWindow::kOpen));
  EXPECT_TRUE(view.LevelMenu(0)->IsSelectable(AppWindow::kPreferences));
  const IRECT prefs = view.ItemRect(0, AppWindow::kPreferences);
  frame.OnMouseDown(prefs.MW(), prefs.MH(), IMouseMod());
  frame.OnMouseUp(prefs.MW(), prefs.MH(), IMouseMod());
  EXPECT_FALSE(frame.IsPopupMenuOpen());
  EXPECT_TRUE(window->PreferencesShown());
  ASSERT_TRUE(RunFrames(1));
  Picture("preferences");
  // Escape closes the preferences; Ctrl+Q ends the loop.
  frame.OnKeyDown(10.f, 100.f, IKeyPress("", kVK_ESCAPE));
  EXPECT_FALSE(window->PreferencesShown());
  frame.OnKeyDown(10.f, 100.f, IKeyPress("", 'Q', false, true));
  window->Run();  // returns at once: the quit was asked for
  EXPECT_EQ(window->Editor(), nullptr);
}

TEST_F(AppWindowTest, MessageBoxShowsAndCloses) {
  window->ShowMessage("Please check the audio settings\ncannot open the audio device");
  ASSERT_TRUE(RunFrames(1));
  Picture("message");
  EXPECT_TRUE(window->MessageShown());
  window->Frame().OnKeyDown(10.f, 100.f, IKeyPress("", kVK_RETURN));
  EXPECT_FALSE(window->MessageShown());
}

}  // namespace
}  // namespace kit
