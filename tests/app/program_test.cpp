// The standalone program as a user starts it, under a private Xvfb: the screenshot mode, the
// no-I/O mode with a close request, and the single instance.
#include <gtest/gtest.h>
#include <stb_image.h>

#include "kit_x11/xvfb_fixture.h"
#include "program_runner.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/screenshot.h"
#include "design/design_document.h"
#include "design/presets.h"
#include "editor/vorlex_gui_control.h"
#include "kit/app/app_window.h"
#include "kit/app/editor_seam.h"
#include "kit/core/plugin_module.h"
#include "plugin/vorlex.h"
#include "ui/editor_geometry.h"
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

// A stand-in for the desktop's prompt program. The program hands its helpers a reduced
// environment, so the stand-in reads its answer from a file beside it; it writes its
// arguments there and counts the prompts it answered.
class StandInPrompt {
 public:
  explicit StandInPrompt(const std::string& folder) : bin_(folder + "/bin") {
    std::filesystem::create_directories(bin_);
    WriteWholeFile(bin_ + "/zenity",
                   "#!/bin/sh\n"
                   "d=${0%/*}\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args.part\"\n"
                   "/bin/mv \"$d/args.part\" \"$d/args\"\n"
                   "/bin/cat \"$d/answer\"\n"
                   "echo answered >> \"$d/prompts\"\n");
    std::filesystem::permissions(bin_ + "/zenity", std::filesystem::perms::owner_all);
    Answer("");
  }
  // The folder to give the program as its PATH.
  const std::string& Folder() const { return bin_; }
  void Answer(const std::string& path) {
    WriteWholeFile(bin_ + "/answer", path.empty() ? std::string() : path + "\n");
  }
  int Prompts() const {
    const std::string text = ReadWholeFile(bin_ + "/prompts");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  bool WaitForPrompts(int n, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Prompts() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Prompts() >= n;
  }
  std::string LastArguments() const { return ReadWholeFile(bin_ + "/args"); }

 private:
  std::string bin_;
};

// The environment with PATH replaced: the program finds its helpers there only.
std::vector<std::string> WithSearchPath(std::vector<std::string> env, const std::string& path) {
  env.erase(std::remove_if(env.begin(), env.end(),
                           [](const std::string& e) { return e.rfind("PATH=", 0) == 0; }),
            env.end());
  env.push_back("PATH=" + path);
  return env;
}

// The window's pixels below the menu bar (the editor), as far as they lie on the screen, as
// RGBA rows of `*width` pixels (alpha 255). Empty when the window cannot be read.
std::vector<unsigned char> EditorPixelsOnScreen(::Display* d, Window w, int* width, int* height) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return {};
  const int bar = kit::AppWindow::kMenuBarHeight;
  *width = std::min(a.width, DisplayWidth(d, DefaultScreen(d)) - a.x);
  *height = std::min(a.height, DisplayHeight(d, DefaultScreen(d)) - a.y) - bar;
  XImage* image = XGetImage(d, w, 0, bar, static_cast<unsigned>(*width),
                            static_cast<unsigned>(*height), AllPlanes, ZPixmap);
  if (!image) return {};
  auto channel = [](unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return static_cast<unsigned char>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
  };
  std::vector<unsigned char> rgba;
  rgba.reserve(static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) * 4);
  for (int y = 0; y < *height; ++y) {
    for (int x = 0; x < *width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      rgba.push_back(channel(p, image->red_mask));
      rgba.push_back(channel(p, image->green_mask));
      rgba.push_back(channel(p, image->blue_mask));
      rgba.push_back(255);
    }
  }
  XDestroyImage(image);
  return rgba;
}

// The window's editor pixels once they have stopped changing (plots and analysis settle
// after an action), within a deadline.
std::vector<unsigned char> SettledEditorPixels(::Display* d, Window w, int* width, int* height) {
  std::vector<unsigned char> last = EditorPixelsOnScreen(d, w, width, height);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::vector<unsigned char> now = EditorPixelsOnScreen(d, w, width, height);
    if (now == last) break;
    last = std::move(now);
  }
  return last;
}

// Pixels of `window` (rows of `width`) that differ from the same place of `picture` (rows
// of `pictureWidth`), in RGB.
std::size_t DifferingPixels(const std::vector<unsigned char>& window, int width, int height,
                            const std::vector<unsigned char>& picture, int pictureWidth) {
  std::size_t differing = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t a = (static_cast<std::size_t>(y) * width + x) * 4;
      const std::size_t b = (static_cast<std::size_t>(y) * pictureWidth + x) * 4;
      if (window[a] != picture[b] || window[a + 1] != picture[b + 1] ||
          window[a + 2] != picture[b + 2])
        ++differing;
    }
  }
  return differing;
}

// The plug-in as the program starts it, in this process with the same folders, with its
// editor open on in-process services: what the program's window should show, and where
// its controls lie. `beforeEditor` runs before the editor opens.
class DirectEditor {
 public:
  explicit DirectEditor(const std::string& folder,
                        const std::function<void(Vorlex&)>& beforeEditor = nullptr)
      : instance_(MakeInstance(folder)), plugin(dynamic_cast<Vorlex&>(*instance_)) {
    const std::string resources = ResourceFolder();
    // The rate and block size the host's start-up gives from the default settings.
    instance_->SetSampleRate(kit::AppSettings().sampleRate);
    instance_->SetBlockSize(kit::AppSettings().bufferSize);
    instance_->OnReset();
    // The program finds its factory presets beside itself, this test binary does not: give
    // the plug-in the program's folder and its start-up design, as its constructor does
    // there.
    plugin.factoryPresetFolder = resources + "Presets";
    ListPresets(false, plugin.factoryPresetFolder, plugin.userPresetFolder, plugin.presets);
    const std::string startup = DefaultPresetPath(plugin.factoryPresetFolder);
    AmpDesign loaded;
    std::string error;
    if (!startup.empty() && ReadDesignFile(startup, loaded, error)) {
      {
        std::lock_guard<std::mutex> lock(plugin.stateMutex);
        plugin.state.design = loaded;
        plugin.state.workspace.playerControlValues = loaded.playerControlValues;
      }
      plugin.currentDesignPath = startup;
      plugin.currentDesignPathConfirmed = true;
      plugin.presetPath = startup;
      plugin.presetIsFactory = true;
      plugin.SetSavedDesign(loaded);
      for (std::size_t i = 0; i < plugin.presets.size(); ++i) {
        if (plugin.presets[i].path == startup) plugin.presetIndex = i;
      }
      plugin.SyncWorkspaceState();
      plugin.RequestRebuild(-1, -1);
    }
    if (beforeEditor) beforeEditor(plugin);
    editor_ = kit::OpenEditorGraphics(plugin, resources);
    editor_.graphics->SetPlatform(&services);
  }
  ~DirectEditor() {
    editor_.graphics->SetPlatform(nullptr);
    kit::CloseEditorGraphics(plugin, editor_);
  }

  static std::string ResourceFolder() {
    return std::filesystem::path(VORLEX_STANDALONE_PROGRAM).parent_path().string() + "/Resources/";
  }
  VorlexGUIControl& Control() { return *plugin.editor; }
  // The program's editor has run its idle ticks for a while (plots, analysis) before it is
  // looked at: this one runs them for as long, so both show the settled picture.
  void Settle() {
    for (int tick = 0; tick < 35; ++tick) {
      plugin.GetIdleTimer().Tick();
      editor_.graphics->OnTimer();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::vector<unsigned char> Picture(int* w, int* h) {
    editor_.graphics->DrawFrame();
    return CanvasToOpaqueRGBA(*editor_.graphics, w, h);
  }

  kit::InProcessServices services;

 private:
  static std::unique_ptr<kit::IPluginBase> MakeInstance(const std::string& folder) {
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("HOME", (folder + "/home").c_str(), 1);
    return kit::MakePlugin(kit::InstanceInfo{});
  }
  std::unique_ptr<kit::IPluginBase> instance_;

 public:
  Vorlex& plugin;

 private:
  kit::EditorGraphics editor_;
};

// The picture the editor draws in a fresh process with the same folders, straight from its
// canvas.
std::vector<unsigned char> DirectRender(const std::string& folder, int* w, int* h) {
  DirectEditor editor(folder);
  editor.Settle();
  return editor.Picture(w, h);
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

  // Starts the program without devices, its helpers found in `searchPath` only, and waits
  // for its window; the pointer rests on the menu bar, where it touches no control.
  Window StartProgram(std::unique_ptr<ProgramRun>& run, const std::string& searchPath) {
    run = std::make_unique<ProgramRun>(std::vector<std::string>{"--no-io"},
                                       WithSearchPath(env, searchPath), dir.Path());
    const Window w = WaitForVorlexWindow(display, *run, kExitTimeoutMs);
    if (w) Pointer(1000, 5);
    return w;
  }
  // The pointer to a place of the window (window coordinates; no window manager moves it).
  void Pointer(int x, int y) {
    ASSERT_TRUE(XDoTool({"mousemove", std::to_string(x), std::to_string(y)}));
  }
  // A place of the editor, in window coordinates.
  void PointAtEditor(const kit::IRECT& r) {
    Pointer(static_cast<int>(r.MW()), static_cast<int>(r.MH()) + kit::AppWindow::kMenuBarHeight);
  }
  void Keys(const std::string& keys) { ASSERT_TRUE(XDoTool({"key", keys})); }
  void Click(int button = 1) { ASSERT_TRUE(XDoTool({"click", std::to_string(button)})); }
  // The window shows what `expected` draws.
  void ExpectWindowShows(Window w, DirectEditor& expected) {
    int ww = 0, wh = 0, pw = 0, ph = 0;
    const std::vector<unsigned char> shown = SettledEditorPixels(display, w, &ww, &wh);
    expected.Settle();
    const std::vector<unsigned char> picture = expected.Picture(&pw, &ph);
    ASSERT_FALSE(shown.empty());
    ASSERT_EQ(ww, pw);
    ASSERT_EQ(wh, ph);
    EXPECT_EQ(DifferingPixels(shown, ww, wh, picture, pw), 0u);
  }

  TempFolder dir;
  std::vector<std::string> env;
  ::Display* display = nullptr;
};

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
  // The logo, found beside the program, in the header's left: the badge's warm pixels.
  const vorlex::HeaderFrame header(kit::IRECT(0.f, 0.f, float(pw), float(ph)));
  const kit::IRECT logoBox = header.Rect(14.f, 4.f, 112.f, 95.f);
  int warm = 0;
  for (int y = int(logoBox.T); y < int(logoBox.B); ++y) {
    for (int x = int(logoBox.L); x < int(logoBox.R); ++x) {
      const unsigned char* p = png + 4 * (std::size_t(y) * std::size_t(pw) + std::size_t(x));
      warm += p[0] > p[2] + 80;
    }
  }
  EXPECT_GT(warm, int(logoBox.W() * logoBox.H() / 4)) << "no logo in the screenshot";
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
  // The window manager keeps the window within the editor's limits, plus the menu bar.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(display, w, &hints, &supplied));
  ASSERT_TRUE(hints.flags & PMinSize);
  ASSERT_TRUE(hints.flags & PMaxSize);
  EXPECT_EQ(hints.min_width, 464);
  EXPECT_EQ(hints.min_height, 261 + kit::AppWindow::kMenuBarHeight);
  EXPECT_EQ(hints.max_width, 4176);
  EXPECT_EQ(hints.max_height, 2349 + kit::AppWindow::kMenuBarHeight);
  // Still running a while later: no device was needed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(run.Running()) << run.Stderr();
  SendCloseRequest(display, w);
  EXPECT_EQ(run.Wait(kExitTimeoutMs), 0) << run.Stderr();
  EXPECT_EQ(ReadWholeFile(dir / "config/Vorlex/settings.ini"), settings);
  EXPECT_EQ(run.Stderr().find("Please check"), std::string::npos) << run.Stderr();
}

// The File menu runs the editor header's own actions: what it opens is shown in the window
// as the editor shows a design it opened itself, and Save As makes the file the preset.
TEST_F(ProgramTest, FileMenuOpensAndSavesAsTheEditorsButtonsDo) {
  StandInPrompt prompt(dir.Path());
  const std::string molten = DirectEditor::ResourceFolder() + "Presets/Molten Lead.vrx";
  const std::string userFolder = dir / "home/Documents/Vorlex/Presets";
  const std::string mine = userFolder + "/Mine.vrx";
  std::filesystem::create_directories(userFolder);
  struct Step {
    const char* what;
    const char* keys;
    std::string answer;
    std::function<void(Vorlex&)> sameInTheEditor;
  } steps[] = {
      {"File > Open", "ctrl+o", molten, [&](Vorlex& p) { p.OpenDesignFile(molten, true); }},
      {"File > Save As into the user folder", "ctrl+shift+s", mine,
       [&](Vorlex& p) { p.SaveDesignToPath(mine); }},
  };
  std::unique_ptr<ProgramRun> run;
  const Window w = StartProgram(run, prompt.Folder());
  ASSERT_NE(w, 0u) << run->Stderr();
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].what);
    prompt.Answer(steps[i].answer);
    Keys(steps[i].keys);
    ASSERT_TRUE(prompt.WaitForPrompts(static_cast<int>(i) + 1, kExitTimeoutMs)) << run->Stderr();
    DirectEditor expected(dir.Path(), [&](Vorlex& p) {
      for (std::size_t k = 0; k <= i; ++k) steps[k].sameInTheEditor(p);
    });
    ExpectWindowShows(w, expected);
  }
  EXPECT_TRUE(std::filesystem::exists(mine));
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(kExitTimeoutMs), 0) << run->Stderr();
}

// Without a prompt program the editor says so instead of dismissing the prompt silently.
TEST_F(ProgramTest, FileMenuOpenSaysSoWithoutAPromptProgram) {
  std::filesystem::create_directories(dir / "no helpers");
  std::unique_ptr<ProgramRun> run;
  const Window w = StartProgram(run, dir / "no helpers");
  ASSERT_NE(w, 0u) << run->Stderr();
  Keys("ctrl+o");
  DirectEditor expected(dir.Path());
  expected.services.promptsAvailable = false;
  expected.plugin.OnOpenDesignFile();
  ASSERT_EQ(expected.Control().dialog.dialogMessage, Vorlex::kNoFilePromptMessage);
  ExpectWindowShows(w, expected);
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(kExitTimeoutMs), 0) << run->Stderr();
}

// Quit and the close button with unsaved changes ask as the editor's actions do: YES saves
// (the start-up design is a factory preset: as a user preset, in the user folder made for
// it) and quits, NO quits, CANCEL stays. A signal quits without asking.
TEST_F(ProgramTest, QuittingWithUnsavedChangesAsksFirst) {
  StandInPrompt prompt(dir.Path());
  const std::string userFolder = dir / "home/Documents/Vorlex/Presets";
  // Where the editor's controls and the question's buttons lie, from the same editor here.
  kit::IRECT outputTrim;
  std::vector<kit::IRECT> buttons;
  {
    DirectEditor places(dir.Path());
    int pw = 0, ph = 0;
    places.Picture(&pw, &ph);
    outputTrim = places.Control().header.outputTrimRect;
    {
      std::lock_guard<std::mutex> lock(places.plugin.stateMutex);
      places.plugin.state.design.outputGainDb += 0.5;
    }
    places.plugin.UpdateDirtyFlag();
    places.plugin.ConfirmUnsavedChanges(nullptr);
    places.Picture(&pw, &ph);
    buttons = places.Control().dialog.dialogButtonRects;
  }
  ASSERT_EQ(buttons.size(), 3u);  // YES, NO, CANCEL
  std::filesystem::remove_all(dir / "home/Documents");

  struct Case {
    const char* what;
    bool closeButton;
    int button;  // -1: a signal instead of a question
    bool quits;
  } cases[] = {
      {"Ctrl+Q, CANCEL", false, 2, false}, {"close button, NO", true, 1, true},
      {"Ctrl+Q, YES", false, 0, true},     {"close button, CANCEL", true, 2, false},
      {"SIGTERM", false, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ProgramRun> run;
    const Window w = StartProgram(run, prompt.Folder());
    ASSERT_NE(w, 0u) << run->Stderr();
    // A change: the OUT trim a step up with the wheel.
    PointAtEditor(outputTrim);
    Click(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (c.button < 0) {
      run->Signal(SIGTERM);
      EXPECT_EQ(run->Wait(kExitTimeoutMs), 0) << run->Stderr();
      continue;
    }
    prompt.Answer(userFolder + "/Kept.vrx");
    if (c.closeButton) {
      SendCloseRequest(display, w);
    } else {
      Pointer(1000, 5);
      Keys("ctrl+q");
    }
    // The question is up and the program waits for the answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_TRUE(run->Running()) << "quit without asking";
    PointAtEditor(buttons[static_cast<std::size_t>(c.button)]);
    Click();
    if (c.quits) {
      EXPECT_EQ(run->Wait(kExitTimeoutMs), 0) << run->Stderr();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      EXPECT_TRUE(run->Running());
      run->Signal(SIGTERM);
      EXPECT_EQ(run->Wait(kExitTimeoutMs), 0) << run->Stderr();
    }
    const bool saved = c.button == 0;
    EXPECT_EQ(std::filesystem::exists(userFolder + "/Kept.vrx"), saved);
    if (saved) {
      EXPECT_NE(prompt.LastArguments().find("--filename=" + userFolder + "/"), std::string::npos)
          << prompt.LastArguments();
      std::filesystem::remove(userFolder + "/Kept.vrx");
    }
  }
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
