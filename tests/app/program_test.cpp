// The standalone program as a user starts it, under a private Xvfb: the screenshot mode, the
// no-I/O mode with a close request, and the single instance.
#include <gtest/gtest.h>
#include <stb_image.h>

#include "kit_x11/xvfb_fixture.h"
#include "program_runner.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/screenshot.h"
#include "design/design_document.h"
#include "design/presets.h"
#include "kit/app/app_window.h"
#include "kit/app/editor_seam.h"
#include "kit/core/plugin_module.h"
#include "plugin/vorlex.h"
// Xlib's macros (None, Status) would break the headers above: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vorlex {
namespace {

using test::ProgramRun;
using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

constexpr int kExitTimeoutMs = 20000;

// The top-level window titled "Vorlex" (a direct child of the root without a window
// manager), or 0.
Window FindVorlexWindow(Display* d) {
  Window root = 0, parent = 0, *children = nullptr, found = 0;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      if (std::string(name) == "Vorlex") found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

Window WaitForVorlexWindow(Display* d, ProgramRun& run, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline && run.Running()) {
    if (Window w = FindVorlexWindow(d)) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// Position of a window in the root's stacking order (higher is nearer the top), -1 if absent.
int StackingPosition(Display* d, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  int position = -1;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return -1;
  for (unsigned i = 0; i < n; ++i) {
    if (children[i] == w) position = static_cast<int>(i);
  }
  if (children) XFree(children);
  return position;
}

void SendCloseRequest(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

class ProgramTest : public kit::XvfbTest {
 protected:
  void SetUp() override {
    kit::XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(dir.Path().empty());
    env = ProgramRun::Environment(dir.Path());
    display = XOpenDisplay(Display().c_str());
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }

  TempFolder dir;
  std::vector<std::string> env;
  ::Display* display = nullptr;
};

// The picture the editor draws in a fresh process with the same folders, straight from its
// canvas.
std::vector<unsigned char> DirectRender(const std::string& folder, int* w, int* h) {
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  setenv("HOME", (folder + "/home").c_str(), 1);
  auto plugin = kit::MakePlugin(kit::InstanceInfo{});
  const std::string resources =
      std::filesystem::path(VORLEX_STANDALONE_PROGRAM).parent_path().string() + "/Resources/";
  // The program finds its factory presets beside itself, this test binary does not: give
  // the plug-in the program's folder and its start-up design, as its constructor does there.
  auto& vorlexPlugin = dynamic_cast<Vorlex&>(*plugin);
  // The rate and block size the host's start-up gives from the default settings.
  plugin->SetSampleRate(kit::AppSettings().sampleRate);
  plugin->SetBlockSize(kit::AppSettings().bufferSize);
  plugin->OnReset();
  vorlexPlugin.factoryPresetFolder = resources + "Presets";
  ListPresets(false, vorlexPlugin.factoryPresetFolder, vorlexPlugin.userPresetFolder,
              vorlexPlugin.presets);
  const std::string startup = DefaultPresetPath(vorlexPlugin.factoryPresetFolder);
  AmpDesign loaded;
  std::string error;
  if (!startup.empty() && ReadDesignFile(startup, loaded, error)) {
    {
      std::lock_guard<std::mutex> lock(vorlexPlugin.stateMutex);
      vorlexPlugin.state.design = loaded;
      vorlexPlugin.state.workspace.playerControlValues = loaded.playerControlValues;
    }
    vorlexPlugin.currentDesignPath = startup;
    vorlexPlugin.presetPath = startup;
    vorlexPlugin.presetIsFactory = true;
    vorlexPlugin.SetSavedDesign(loaded);
    for (std::size_t i = 0; i < vorlexPlugin.presets.size(); ++i) {
      if (vorlexPlugin.presets[i].path == startup) vorlexPlugin.presetIndex = i;
    }
    vorlexPlugin.SyncWorkspaceState();
    vorlexPlugin.RequestRebuild(-1, -1);
  }
  kit::EditorGraphics editor = kit::OpenEditorGraphics(*plugin, resources);
  // The program's editor has run its idle ticks for half a second (plots, analysis) before
  // the screenshot: this one runs them for as long, so both show the settled picture.
  for (int tick = 0; tick < 35; ++tick) {
    plugin->GetIdleTimer().Tick();
    editor.graphics->OnTimer();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  editor.graphics->DrawFrame();
  auto rgba = CanvasToOpaqueRGBA(*editor.graphics, w, h);
  kit::CloseEditorGraphics(*plugin, editor);
  return rgba;
}

TEST_F(ProgramTest, ScreenshotEqualsTheEditorsOwnPicture) {
  // A path with a blank, as a quoted shell argument gives it.
  const std::string shot = dir / "my shots/first shot.png";
  std::filesystem::create_directories(dir / "my shots");
  ProgramRun run({"--screenshot", shot}, env, dir.Path());
  ASSERT_TRUE(run.Started());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run.Wait(kExitTimeoutMs), 0) << run.Stderr();
  // About half a second after the first frame; well under the time limit.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));

  int pw = 0, ph = 0, channels = 0;
  unsigned char* png = stbi_load(shot.c_str(), &pw, &ph, &channels, 0);
  ASSERT_NE(png, nullptr) << "no readable PNG at " << shot;
  EXPECT_EQ(channels, 4);
  int w = 0, h = 0;
  const std::vector<unsigned char> expected = DirectRender(dir.Path(), &w, &h);
  ASSERT_EQ(pw, w);
  ASSERT_EQ(ph, h);
  std::size_t differing = 0, transparent = 0;
  int minX = w, minY = h, maxX = -1, maxY = -1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (png[i] != expected[i]) {
      ++differing;
      const int px = static_cast<int>((i / 4) % static_cast<std::size_t>(w));
      const int py = static_cast<int>((i / 4) / static_cast<std::size_t>(w));
      minX = std::min(minX, px), maxX = std::max(maxX, px);
      minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
    if (i % 4 == 3 && png[i] != 255) ++transparent;
  }
  stbi_image_free(png);
  EXPECT_EQ(differing, 0u) << "in x " << minX << ".." << maxX << ", y " << minY << ".." << maxY;
  EXPECT_EQ(transparent, 0u);
  // Screenshots open no device and leave the settings as they were (made with defaults).
  EXPECT_TRUE(std::filesystem::exists(dir / "config/Vorlex/settings.ini"));
}

TEST_F(ProgramTest, UnwritableScreenshotEndsWithAnErrorAndNoFile) {
  const std::string cases[] = {dir / "no such folder/shot.png", dir.Path()};
  for (const std::string& shot : cases) {
    SCOPED_TRACE(shot);
    ProgramRun run({"--screenshot", shot}, env, dir.Path());
    const int code = run.Wait(kExitTimeoutMs);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);  // it ended by itself
    EXPECT_NE(run.Stderr().find("screenshot was not written"), std::string::npos) << run.Stderr();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "no such folder"));
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_EQ(entry.path().string().find(".XXXXXX"), std::string::npos);
}

TEST_F(ProgramTest, NoIOModeShowsTheWindowAndQuitsOnACloseRequest) {
  // The user's MIDI choices survive a run that opens no port.
  const std::string settings =
      "[audio]\napi = alsa\noutput_device = nothing here\nsample_rate = 44100\n"
      "buffer_size = 512\n[midi]\ninput = Some Keyboard\noutput = Some Synth\n";
  WriteWholeFile(dir / "config/Vorlex/settings.ini", settings);
  ProgramRun run({"--no-io"}, env, dir.Path());
  const Window w = WaitForVorlexWindow(display, run, kExitTimeoutMs);
  ASSERT_NE(w, 0u) << run.Stderr();
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display, w, &a));
  EXPECT_EQ(a.width, 1392);
  EXPECT_EQ(a.height, 783 + kit::AppWindow::kMenuBarHeight);
  // Still running a while later: no device was needed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(run.Running()) << run.Stderr();
  SendCloseRequest(display, w);
  EXPECT_EQ(run.Wait(kExitTimeoutMs), 0) << run.Stderr();
  EXPECT_EQ(ReadWholeFile(dir / "config/Vorlex/settings.ini"), settings);
  EXPECT_EQ(run.Stderr().find("Please check"), std::string::npos) << run.Stderr();
}

TEST_F(ProgramTest, SecondInstanceRaisesTheFirstAndExits) {
  ProgramRun first({"--no-io"}, env, dir.Path());
  const Window w = WaitForVorlexWindow(display, first, kExitTimeoutMs);
  ASSERT_NE(w, 0u) << first.Stderr();
  // Another window covers it.
  const Window cover =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
  XMapRaised(display, cover);
  XSync(display, False);
  ASSERT_GT(StackingPosition(display, cover), StackingPosition(display, w));

  ProgramRun second({"--no-io"}, env, dir.Path());
  EXPECT_EQ(second.Wait(kExitTimeoutMs), 0) << second.Stderr();
  XSync(display, False);
  EXPECT_GT(StackingPosition(display, w), StackingPosition(display, cover));
  EXPECT_TRUE(first.Running());

  XDestroyWindow(display, cover);
  SendCloseRequest(display, w);
  EXPECT_EQ(first.Wait(kExitTimeoutMs), 0) << first.Stderr();
  // Once the first has gone, a new start is the first again.
  ProgramRun third({"--no-io"}, env, dir.Path());
  const Window again = WaitForVorlexWindow(display, third, kExitTimeoutMs);
  ASSERT_NE(again, 0u) << third.Stderr();
  third.Signal(SIGTERM);
  EXPECT_EQ(third.Wait(kExitTimeoutMs), 0) << third.Stderr();
}

}  // namespace
}  // namespace vorlex
