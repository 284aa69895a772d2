// The editor's costs. Figures to read (Google Benchmark's table, real time):
//   BM_AttachedToFirstFrame       the host's `attached` call until the first frame is on the
//                                 X server (target under 150 ms): the plug-in's layout, the
//                                 editor control with its worker, the child window, one draw
//   BM_IdleTickNothingToRedraw    one run-loop tick of an open, settled editor (target under
//                                 0.2 ms); the counter "frames" must stay 0
//   BM_FullRedraw/W/H             one full redraw of the editor at 1392 x 783 and 2784 x 1566
//   BM_MeterStep/W/H              both level meters move by a visible step and the canvas
//                                 redraws their rectangles only (target: a small fraction
//                                 of BM_FullRedraw; both meters moving at every refresh,
//                                 30 a second, stay under 2 % of a core: "share")
//   BM_DesignPageRedraw/W/H       a full redraw of the design page: 47 rows, a script of 40
//                                 lines with 8 controls in the preview (target at least 60
//                                 frames a second at 1392 x 783: "fps")
//   BM_DesignPageWithPlots/W/H    the same with the five plots computed and drawn from their
//                                 valid cached layers (target at least 60 fps)
//   BM_DesignPageAllPlotsRedrawn/W/H  the same with all five plots rendered again each frame
//   BM_PlayerPageRedraw/W/H       a full redraw of the player page with the same 8 controls
//   BM_ScriptKeystroke            one key typed (or erased) in the middle of a 16383-byte
//                                 script, from the key event through the plug-in's script
//                                 change to the redrawn frame at 1392 x 783 (target under
//                                 16 ms: "ms per key")
// The reference is a bare frame at 1392 x 783 (clearing the canvas only); every figure is in
// nanoseconds, as the ratio table needs one unit. The program starts
// its own Xvfb server for the window benchmarks.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "editor/level_meter_control.h"
#include "editor/vorlex_gui_control.h"
#include "kit/core/plugin_module.h"
#include "kit/graphics/desktop_services.h"
#include "kit/graphics/graphics.h"
#include "kit/vst3/vst3_component.h"
#include "kit/x11/x11_window.h"
#include "plugin/vorlex.h"
#include "ratio_reporter.h"
#include "ui/theme_palette.h"

// Xlib last: its macros would rename words of the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace vorlex {

namespace {

// A private Xvfb server for the run; DISPLAY points at it while it lives.
class XvfbServer {
 public:
  XvfbServer() {
    const std::string xvfb =
        kit::DesktopServices::FindProgram("Xvfb", kit::DesktopServices::DefaultSearchPath());
    int fds[2];
    if (xvfb.empty() || pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {xvfb,           "-displayfd", "3",   "-screen", "0",
                                     "3000x1700x24", "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid = -1;
      close(fds[0]);
      return;
    }
    std::string number;
    for (;;) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) break;
      char c;
      if (read(fds[0], &c, 1) <= 0 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  ~XvfbServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  bool Running() const { return pid > 0; }

 private:
  pid_t pid = -1;
};

XvfbServer* server = nullptr;

// A run loop that registers and never fires: the benchmarks call the handlers themselves.
class BenchFrame : public kit::vst3::IPlugFrame, public kit::vst3::IRunLoop {
 public:
  using tresult = kit::vst3::tresult;
  tresult queryInterface(const kit::vst3::TUID iid, void** obj) override {
    *obj = nullptr;
    if (kit::vst3::IRunLoop::iid.Matches(iid)) {
      *obj = static_cast<kit::vst3::IRunLoop*>(this);
      return kit::vst3::kResultOk;
    }
    if (kit::vst3::IPlugFrame::iid.Matches(iid) || kit::vst3::FUnknown::iid.Matches(iid)) {
      *obj = static_cast<kit::vst3::IPlugFrame*>(this);
      return kit::vst3::kResultOk;
    }
    return kit::vst3::kNoInterface;
  }
  kit::vst3::uint32 addRef() override { return 1; }
  kit::vst3::uint32 release() override { return 1; }
  tresult resizeView(kit::vst3::IPlugView*, kit::vst3::ViewRect*) override {
    return kit::vst3::kResultFalse;
  }
  tresult registerEventHandler(kit::vst3::IEventHandler* h, kit::vst3::FileDescriptor) override {
    handler = h;
    return kit::vst3::kResultOk;
  }
  tresult unregisterEventHandler(kit::vst3::IEventHandler*) override {
    handler = nullptr;
    return kit::vst3::kResultOk;
  }
  tresult registerTimer(kit::vst3::ITimerHandler* t, kit::vst3::TimerInterval) override {
    timer = t;
    return kit::vst3::kResultOk;
  }
  tresult unregisterTimer(kit::vst3::ITimerHandler*) override {
    timer = nullptr;
    return kit::vst3::kResultOk;
  }
  kit::vst3::IEventHandler* handler = nullptr;
  kit::vst3::ITimerHandler* timer = nullptr;
};

// Counts the frames drawn: the canvas draws every visible control in each frame.
class FrameCounter : public kit::IControl {
 public:
  explicit FrameCounter(long long* frames) : kit::IControl(kit::IRECT()), frames(frames) {
    SetIgnoreMouse(true);
  }
  void Draw(kit::IGraphics&) override { ++*frames; }

 private:
  long long* frames;
};

kit::vst3::Vst3Component* MakeComponent() {
  auto plugin = std::make_unique<Vorlex>(kit::InstanceInfo{});
  plugin->editorResourceFolder = VORLEX_SOURCE_RESOURCES;
  return new kit::vst3::Vst3Component(std::move(plugin));
}

void BM_BareFrame(benchmark::State& state) {
  kit::IGraphics g(1392, 783);
  g.AttachPanelBackground(kit::COLOR_BLACK);
  for (auto _ : state) {
    g.SetAllDirty();
    benchmark::DoNotOptimize(g.Draw());
  }
}
BENCHMARK(BM_BareFrame);

void BM_AttachedToFirstFrame(benchmark::State& state) {
  if (!server->Running()) return state.SkipWithError("Xvfb is not installed");
  kit::vst3::Vst3Component* component = MakeComponent();
  BenchFrame frame;
  ::Display* display = XOpenDisplay(nullptr);
  const Window parent =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1392, 783, 0, 0, 0);
  XMapWindow(display, parent);
  XSync(display, False);
  for (auto _ : state) {
    kit::vst3::IPlugView* view = component->createView("editor");
    view->setFrame(&frame);
    if (view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID") !=
        kit::vst3::kResultOk) {
      state.SkipWithError("attached failed");
      view->release();
      break;
    }
    XSync(display, False);  // the first frame has reached the server
    state.PauseTiming();
    view->removed();
    view->release();
    state.ResumeTiming();
  }
  XDestroyWindow(display, parent);
  XCloseDisplay(display);
  component->release();
}
BENCHMARK(BM_AttachedToFirstFrame)->UseRealTime()->Iterations(20);

void BM_IdleTickNothingToRedraw(benchmark::State& state) {
  if (!server->Running()) return state.SkipWithError("Xvfb is not installed");
  kit::vst3::Vst3Component* component = MakeComponent();
  BenchFrame frame;
  ::Display* display = XOpenDisplay(nullptr);
  const Window parent =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1392, 783, 0, 0, 0);
  XMapWindow(display, parent);
  XSync(display, False);
  kit::vst3::IPlugView* view = component->createView("editor");
  view->setFrame(&frame);
  view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID");
  // Settle: the first analysis, the fades and the first meter refresh.
  for (int i = 0; i < 100; ++i) {
    frame.timer->onTimer();
    usleep(1000);
  }
  long long drawn = 0;
  component->Plugin().GetUI()->AttachControl(new FrameCounter(&drawn));
  frame.timer->onTimer();
  drawn = 0;
  for (auto _ : state) frame.timer->onTimer();
  state.counters["frames"] = static_cast<double>(drawn);
  view->removed();
  view->release();
  XDestroyWindow(display, parent);
  XCloseDisplay(display);
  component->release();
}
BENCHMARK(BM_IdleTickNothingToRedraw);

void BM_FullRedraw(benchmark::State& state) {
  Vorlex plugin{kit::InstanceInfo{}};
  plugin.editorResourceFolder = VORLEX_SOURCE_RESOURCES;
  auto graphics =
      kit::MakeEditor(plugin, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  plugin.EditorOpened(graphics.get());
  for (auto _ : state) {
    graphics->SetAllDirty();
    benchmark::DoNotOptimize(graphics->Draw());
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  plugin.EditorClosing();
}
BENCHMARK(BM_FullRedraw)->Args({1392, 783})->Args({2784, 1566});

void BM_MeterStep(benchmark::State& state) {
  Vorlex plugin{kit::InstanceInfo{}};
  plugin.editorResourceFolder = VORLEX_SOURCE_RESOURCES;
  auto graphics =
      kit::MakeEditor(plugin, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  plugin.EditorOpened(graphics.get());
  graphics->Draw();
  float level = -20.f;
  for (auto _ : state) {
    level = level == -20.f ? -10.f : -20.f;
    for (VorlexLevelMeterControl* meter : plugin.levelMeters) meter->TakeLevel(level);
    benchmark::DoNotOptimize(graphics->Draw());
  }
  // 30 steps a second: the share of a core is 30 times the seconds of one step.
  state.counters["share"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 30.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  plugin.EditorClosing();
}
BENCHMARK(BM_MeterStep)->Args({1392, 783})->Args({2784, 1566});

// Eight controls of five lines each: sliders bound to MIDI and switches with named positions.
std::string FortyLineScript() {
  std::string script;
  for (int i = 0; i < 8; ++i) {
    if (i % 2 == 0) {
      script += "slider: \"Slider number " + std::to_string(i) + " with a long name\"\n";
      script += "[cc" + std::to_string(20 + i) + "]\n";
      script += "gain = 20 + x * 0.5\n";
      script += "dna" + std::to_string(3 + 11 * (i / 2)) + " = 30 + x * 0.4\n";
      script += "# a comment that fills the line up to the panel's right edge and wraps\n";
    } else {
      script += "switch, 4: \"Switch " + std::to_string(i) +
                "\", \"Clean\", \"Crunch\", \"Lead\", \"Fuzz\"\n";
      script += "treble = 30, 50, 70, 90\n";
      script += "presence = 30, 50, 70, 90\n";
      script += "preamp2 = 0, 1, 1, 1\n";
      script += "mid = 40, 50, 60, 70\n";
    }
  }
  return script;
}

enum class Plots { Uncomputed, FromLayers, AllRedrawn };

void PageRedraw(benchmark::State& state, bool playerView, Plots plots = Plots::Uncomputed) {
  Vorlex plugin{kit::InstanceInfo{}};
  plugin.editorResourceFolder = VORLEX_SOURCE_RESOURCES;
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.design.script = FortyLineScript();
    plugin.state.workspace.playerView = playerView;
  }
  auto graphics =
      kit::MakeEditor(plugin, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  plugin.EditorOpened(graphics.get());
  if (!plugin.editor || plugin.editor->model.parsedScript.controls.size() != 8) {
    state.SkipWithError("the script did not give 8 controls");
  }
  if (plots != Plots::Uncomputed && plugin.editor) {
    for (int tick = 0; tick < 4 * kPlotCount; ++tick) plugin.editor->OnEditorIdle();
    for (int k = 0; k < kPlotCount; ++k) {
      if (!plugin.editor->designPlots.plotCache.Valid(k))
        state.SkipWithError("a plot was not computed");
    }
    graphics->DrawFrame();  // fills the five layers
  }
  for (auto _ : state) {
    if (plots == Plots::AllRedrawn) {
      for (int k = 0; k < kPlotCount; ++k) plugin.editor->designPlots.InvalidatePlotLayer(k);
    }
    graphics->SetAllDirty();
    benchmark::DoNotOptimize(graphics->Draw());
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  plugin.EditorClosing();
}

void BM_DesignPageRedraw(benchmark::State& state) {
  PageRedraw(state, false);
}
BENCHMARK(BM_DesignPageRedraw)->Args({1392, 783})->Args({2784, 1566});

// The five plots computed: drawn from their valid layers (every frame that does not follow
// an edit), and all five rendered again (the worst frame: a theme switch).
void BM_DesignPageWithPlots(benchmark::State& state) {
  PageRedraw(state, false, Plots::FromLayers);
}
BENCHMARK(BM_DesignPageWithPlots)->Args({1392, 783})->Args({2784, 1566});

void BM_DesignPageAllPlotsRedrawn(benchmark::State& state) {
  PageRedraw(state, false, Plots::AllRedrawn);
}
BENCHMARK(BM_DesignPageAllPlotsRedrawn)->Args({1392, 783})->Args({2784, 1566});

void BM_PlayerPageRedraw(benchmark::State& state) {
  PageRedraw(state, true);
}
BENCHMARK(BM_PlayerPageRedraw)->Args({1392, 783})->Args({2784, 1566});

// Controls with comments between them, up to one byte under the editor's insertion limit.
std::string FullScript() {
  std::string script = FortyLineScript();
  const std::string comment = "# a comment line that the editor wraps and draws like any other\n";
  while (script.size() + comment.size() < 16383) script += comment;
  script.append(16383 - script.size(), '#');
  return script;
}

void BM_ScriptKeystroke(benchmark::State& state) {
  Vorlex plugin{kit::InstanceInfo{}};
  plugin.editorResourceFolder = VORLEX_SOURCE_RESOURCES;
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.design.script = FullScript();
    plugin.state.workspace.playerView = false;
  }
  auto graphics = kit::MakeEditor(plugin, 1392, 783);
  plugin.EditorOpened(graphics.get());
  VorlexGUIControl* editor = plugin.editor;
  if (!editor || editor->model.script.size() != 16383) {
    state.SkipWithError("the editor did not take the script");
    plugin.EditorClosing();
    return;
  }
  graphics->Draw();
  const kit::IRECT r = editor->designPage.scriptEditor.scriptRect;
  graphics->OnMouseDown(r.L + 0.5f * r.W(), r.T + 0.5f * r.H(), kit::IMouseMod());
  graphics->OnMouseUp(r.L + 0.5f * r.W(), r.T + 0.5f * r.H(), kit::IMouseMod());
  graphics->Draw();
  const kit::IKeyPress typed("x", 'X'), erase("", kit::kVK_BACK);
  bool type = true;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(graphics->OnKeyDown(0.f, 0.f, type ? typed : erase));
    benchmark::DoNotOptimize(graphics->Draw());
    type = !type;
  }
  if (editor->model.script.size() < 16383 || editor->model.script.size() > 16384) {
    state.SkipWithError("the keys did not edit the script");
  }
  state.counters["ms per key"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  plugin.EditorClosing();
}
BENCHMARK(BM_ScriptKeystroke)->UseRealTime();

}  // namespace

}  // namespace vorlex

int main(int argc, char** argv) {
  const auto options = vorlex::ConsoleOptionsFromFlags(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vorlex::XvfbServer xvfb;
  vorlex::server = &xvfb;
  vorlex::RatioReporter reporter("BM_BareFrame", options);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
