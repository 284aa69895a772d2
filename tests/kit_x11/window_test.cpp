/*
 * Drives a real X11Window on the fixture's Xvfb server with xdotool and compares what its controls
 * record with the exact lines expected. Input goes from xdotool through the X server to the
 * window, then through the canvas to a control, which appends text to a shared log. Nothing
 * arrives while xdotool runs: events wait until the test runs the window's loop, so each step is
 * followed by a wait. Other tests read pixels back from the server, count frames, requests and
 * loop waits, or embed a second window under a hand-written host loop.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include "xvfb_fixture.h"
// Xlib's macros (None, Bool) would break GoogleTest's headers: include it after them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>
#include <vector>

#include "kit/x11/x11_window.h"

namespace kit {

namespace {

// Records what reaches it, one line per event.
class Recorder : public IControl {
 public:
  // The log is borrowed and shared: two controls write to one vector, so its line order is the
  // order of arrival across both.
  Recorder(const IRECT& r, const char* name, const IColor& fill, std::vector<std::string>* log)
      : IControl(r), name_(name), fill_(fill), log_(log) {}
  void Draw(IGraphics& g) override { g.FillRect(fill_, mRECT); }
  void OnMouseDown(float x, float y, const IMouseMod& m) override { Log("down", x, y, m); }
  void OnMouseUp(float x, float y, const IMouseMod& m) override { Log("up", x, y, m); }
  void OnMouseDrag(float x, float y, float, float, const IMouseMod& m) override {
    // Only the first of a run of drags is logged, because the number of motion events can vary.
    // rfind with position 0 tests for a prefix.
    if (log_->empty() || log_->back().rfind(name_ + " drag", 0) != 0) Log("drag", x, y, m);
    // Updated on every drag, so the latest position is known even when no line was added.
    lastDrag = {x, y};
  }
  void OnMouseWheel(float, float, const IMouseMod&, float d) override {
    log_->push_back(name_ + (d > 0 ? " wheel up" : " wheel down"));
  }
  bool OnKeyDown(float, float, const IKeyPress& key) override {
    std::string s = name_;
    s.append(" key ").append(std::to_string(key.VK)).append(" '").append(key.utf8).append("'");
    if (key.S) s += " S";
    if (key.C) s += " C";
    if (key.A) s += " A";
    log_->push_back(s);
    return true;
  }
  struct Point {
    float x = 0, y = 0;
  } lastDrag;

 private:
  void Log(const char* what, float x, float y, const IMouseMod& m) {
    std::string s = name_;
    // Coordinates are cut to whole pixels, so 220.0 is logged as "220" and the expected lines stay
    // exact.
    s.append(" ").append(what).append(" ").append(std::to_string(static_cast<int>(x)));
    s.append(",").append(std::to_string(static_cast<int>(y)));
    if (m.L) s += " L";
    if (m.R) s += " R";
    if (m.S) s += " S";
    if (m.C) s += " C";
    log_->push_back(s);
  }
  std::string name_;
  IColor fill_;
  std::vector<std::string>* log_;
};

// The order is alpha, red, green, blue: 200, 40, 30 is C8, 28, 1E in the pixel test.
constexpr IColor kLeftColour{255, 200, 40, 30};
constexpr IColor kRightColour{255, 30, 60, 210};

class WindowTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function only, so it has to be
    // checked here before a window is opened.
    if (IsSkipped() || HasFatalFailure()) return;
    left = static_cast<Recorder*>(
        g.AttachControl(new Recorder(IRECT(0, 0, 150, 200), "left", kLeftColour, &log)));
    g.AttachControl(new Recorder(IRECT(150, 0, 300, 200), "right", kRightColour, &log));
    X11WindowOptions options;
    options.width = 300;
    options.height = 200;
    std::string error;
    window = X11Window::Open(g, options, &error);
    ASSERT_TRUE(window) << error;
    // Waits for the first frame, so that every test starts with a window that has been drawn.
    ASSERT_TRUE(window->RunUntil([&] { return window->PresentedFrames() > 0; }, 5000));
    id = std::to_string(window->WindowId());
  }
  // Runs the window until the log has `count` lines.
  bool Await(size_t count) {
    // The count is a minimum: more lines may have arrived, which is why the tests compare the
    // log's contents afterwards.
    return window->RunUntil([&] { return log.size() >= count; }, 5000);
  }

  IGraphics g{300, 200};
  std::vector<std::string> log;
  Recorder* left = nullptr;
  // Declared after the canvas and the log, so it is destroyed before them.
  std::unique_ptr<X11Window> window;
  std::string id;
};

TEST_F(WindowTest, TheWindowShowsTheCanvas) {
  ::Display* d = XOpenDisplay(Display().c_str());
  ASSERT_TRUE(d);
  // Read over a second connection, so the pixels are those the server holds, not the canvas's own
  // copy.
  XImage* image = XGetImage(d, window->WindowId(), 0, 0, 300, 200, AllPlanes, ZPixmap);
  ASSERT_TRUE(image);
  // One sample in each half, well away from the border at x = 150.
  const unsigned long l = XGetPixel(image, 20, 100), r = XGetPixel(image, 280, 100);
  XDestroyImage(image);
  XCloseDisplay(d);
  // The mask keeps the 24 colour bits; what the top byte holds does not matter.
  EXPECT_EQ(l & 0xFFFFFF, 0xC8281Eu);
  EXPECT_EQ(r & 0xFFFFFF, 0x1E3CD2u);
}

TEST_F(WindowTest, ClicksReachTheControlUnderThePointerWithTheirModifiers) {
  // Positions are relative to the window: x = 220 lies in the right control, which starts at 150.
  ASSERT_TRUE(XDoTool({"mousemove", "--sync", "--window", id, "220", "50", "click", "1"}));
  ASSERT_TRUE(Await(2));
  ASSERT_TRUE(XDoTool({"mousemove", "--sync", "--window", id, "40", "60", "keydown", "shift",
                       "click", "3", "keyup", "shift"}));
  ASSERT_TRUE(Await(4));
  // X reports wheel steps as buttons 4 (up) and 5 (down). Each gives one line, and wheel lines
  // carry no modifiers, so ctrl does not show.
  ASSERT_TRUE(XDoTool({"keydown", "ctrl", "click", "4", "click", "5", "keyup", "ctrl"}));
  ASSERT_TRUE(Await(6));
  EXPECT_EQ(log, (std::vector<std::string>{"right down 220,50 L", "right up 220,50 L",
                                           "left down 40,60 R S", "left up 40,60 R S",
                                           "left wheel up", "left wheel down"}));
}

TEST_F(WindowTest, ADragEndsWithTheReleaseEvenOutsideTheWindow) {
  ASSERT_TRUE(XDoTool({"mousemove", "--sync", "--window", id, "30", "30", "mousedown", "1"}));
  ASSERT_TRUE(Await(1));
  ASSERT_TRUE(XDoTool({"mousemove", "--sync", "--window", id, "200", "120"}));
  // Handles this move before the next is sent; otherwise the one logged drag line could carry a
  // later position.
  ASSERT_TRUE(Await(2));
  // The point is outside the 300 x 200 window. X keeps sending pointer events to the window that
  // took the press until the button is released.
  ASSERT_TRUE(XDoTool({"mousemove", "--sync", "--window", id, "600", "500", "mouseup", "1"}));
  ASSERT_TRUE(
      window->RunUntil([&] { return !log.empty() && log.back().rfind("left up", 0) == 0; }, 5000));
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "left down 30,30 L");
  EXPECT_EQ(log[1], "left drag 200,120 L");  // the control that took the press keeps the drag
  EXPECT_EQ(log.back(), "left up 600,500 L");
  EXPECT_EQ(left->lastDrag.x, 600.f);
}

TEST_F(WindowTest, KeysCarryCodesTextAndModifiers) {
  ASSERT_TRUE(XDoTool({"mousemove", "--sync", "--window", id, "40", "40", "click", "1"}));
  ASSERT_TRUE(Await(2));
  // Drops the click's two lines so that the log holds keys only.
  log.clear();
  ASSERT_TRUE(XDoTool({"key", "a", "shift+a", "ctrl+a", "Delete", "KP_Delete", "Return", "KP_Enter",
                       "Escape", "BackSpace", "Tab", "Left", "End", "alt+x", "KP_5", "Shift_L"}));
  // Thirteen fixed lines plus one for KP_5. Modifiers pressed alone are not waited for.
  ASSERT_TRUE(Await(14));
  // Letters share one code whatever their case, keypad twins match the main keys, and ctrl or alt
  // leaves the text empty.
  const std::vector<std::string> expected = {
      "left key 65 'a'",  "left key 65 'A' S", "left key 65 '' C", "left key 46 ''",
      "left key 46 ''",   "left key 13 ''",    "left key 13 ''",   "left key 27 ''",
      "left key 8 ''",    "left key 9 ''",     "left key 37 ''",   "left key 35 ''",
      "left key 88 '' A",
  };
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<long>(expected.size())),
            expected);
  // KP_5 types a digit with Num Lock and moves nothing without it; either way no control text.
  for (const std::string& line : log) EXPECT_EQ(line.find('\x7F'), std::string::npos);
}

TEST_F(WindowTest, ARedrawRequestIsPresentedAtTheNextTick) {
  // A condition that is never true makes the loop run for the whole time given.
  window->RunUntil([] { return false; }, 100);  // the first exposes settle
  const int before = window->PresentedFrames();
  window->RunUntil([] { return false; }, 60);
  EXPECT_EQ(window->PresentedFrames(), before);  // nothing asked, nothing shown
  left->SetDirty();
  ASSERT_TRUE(window->RunUntil([&] { return window->PresentedFrames() > before; }, 2000));
  g.SetMouseCursor(ECursor::HAND);
  g.SetMouseCursor(ECursor::ARROW);
}

// With nothing to draw the loop sleeps until the next tick, and a tick sends the X server
// nothing at all (so it waits for no reply either). A control's redraw then shows its own
// rectangle.
TEST_F(WindowTest, AnIdleTickSendsNothingAndTheLoopWaitsOncePerTick) {
  window->RunUntil([] { return false; }, 150);  // the first exposes settle
  const unsigned long requests = window->RequestsSent();
  const int frames = window->PresentedFrames(), waits = window->LoopWaits();
  const auto start = std::chrono::steady_clock::now();
  window->RunUntil([] { return false; }, 400);
  const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
  EXPECT_EQ(window->RequestsSent(), requests);
  EXPECT_EQ(window->PresentedFrames(), frames);
  // Uses the measured time, since a busy machine may overrun 400. The division rounds down, so 1
  // is added for the tick under way.
  const long ticks = elapsedMs / X11Window::kTimerIntervalMs + 1;
  // An upper bound with two waits to spare: a loop that spins instead of sleeping would exceed it.
  EXPECT_LE(window->LoopWaits() - waits, ticks + 2) << "over " << elapsedMs << " ms";

  left->SetDirty();
  ASSERT_TRUE(window->RunUntil([&] { return window->PresentedFrames() > frames; }, 2000));
  // Only the left half was redrawn, not the full 300 pixels of width.
  EXPECT_EQ(g.LastDrawnRect(), IRECT(0, 0, 150, 200));
  EXPECT_LE(window->RequestsSent() - requests, 2u);  // the image of that rectangle
}

TEST_F(WindowTest, AnEmbeddedWindowDrivenByAnExternalLoopGetsItsClicks) {
  IGraphics childCanvas(120, 80);
  std::vector<std::string> childLog;
  childCanvas.AttachControl(
      new Recorder(childCanvas.GetBounds(), "child", kRightColour, &childLog));
  X11WindowOptions options;
  options.width = 120;
  options.height = 80;
  options.parentWindow = window->WindowId();
  std::string error;
  auto child = X11Window::Open(childCanvas, options, &error);
  ASSERT_TRUE(child) << error;

  // A host's run loop: an fd handler and a timer.
  auto runHostLoop = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto nextTick = std::chrono::steady_clock::now();
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      pollfd p{child->ConnectionFd(), POLLIN, 0};
      // The result is ignored: events are processed on every pass, because Xlib may already have
      // read some into its queue, where poll cannot see them. The timeout keeps the timer running
      // when nothing arrives.
      poll(&p, 1, X11Window::kTimerIntervalMs);
      child->ProcessEvents();
      if (std::chrono::steady_clock::now() >= nextTick) {
        child->OnTimer();
        // Counted from now, so a late tick is not followed by a burst to catch up.
        nextTick = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(X11Window::kTimerIntervalMs);
      }
      // The parent is not inside RunUntil here, so its events must be handled in this loop too.
      window->ProcessEvents();
    }
    // Asked again because the loop also ends at the deadline.
    return done();
  };
  ASSERT_TRUE(runHostLoop([&] { return child->PresentedFrames() > 0; }));
  ASSERT_TRUE(XDoTool({"mousemove", "--sync", "--window", std::to_string(child->WindowId()), "10",
                       "20", "click", "1"}));
  ASSERT_TRUE(runHostLoop([&] { return childLog.size() >= 2; }));
  EXPECT_EQ(childLog, (std::vector<std::string>{"child down 10,20 L", "child up 10,20 L"}));
  EXPECT_TRUE(log.empty());  // the host's canvas under it saw nothing

  child->Resize(100, 60);
  EXPECT_EQ(childCanvas.Width(), 100);
  std::string bad;
  X11WindowOptions orphan = options;
  orphan.parentWindow = 0x7FFFFFF;  // no such window: refused, the process goes on
  // Xlib's default handler for a protocol error ends the process, so getting past this call is
  // part of the test.
  EXPECT_FALSE(X11Window::Open(childCanvas, orphan, &bad));
  EXPECT_FALSE(bad.empty());
  childCanvas.SetPlatform(child.get());
}

// Uses no fixture, so it also runs where Xvfb is not installed.
TEST(WindowWithoutDisplay, OpeningFailsCleanly) {
  IGraphics g(10, 10);
  X11WindowOptions options;
  options.displayName = ":999999";
  std::string error;
  EXPECT_FALSE(X11Window::Open(g, options, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace

}  // namespace kit
