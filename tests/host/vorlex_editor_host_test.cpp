// The editor of the built Vorlex.vst3 as a Linux host opens it: the view attaches to a
// parent window this test host creates on its own Xvfb server, and the host's run loop (the
// frame's IRunLoop) is the only thing that drives its events and redraws.

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "host_support.h"
#include "kit_x11/xvfb_fixture.h"

// Xlib last: its macros (None, Bool, Status) would rename words of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vorlex {

using namespace host;

namespace {

const unsigned char kVorlexClassId[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                          'T',  'r',  'n',  'w',  'V',  'r',  'l',  'x'};

int CountEntries(const char* folder) {
  DIR* dir = opendir(folder);
  if (!dir) return -1;
  int n = 0;
  while (readdir(dir)) ++n;
  closedir(dir);
  return n;
}

// The colour of a pixel of a window as the X server holds it.
unsigned long PixelOf(Display* d, Window w, int x, int y) {
  XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return ~0ul;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

class VorlexEditorHost : public kit::XvfbTest {
 protected:
  static void SetUpTestSuite() {
    kit::XvfbTest::SetUpTestSuite();
    module = new LoadedModule(VORLEX_BUNDLE_PATH);
  }
  static void TearDownTestSuite() {
    delete module;
    module = nullptr;
    kit::XvfbTest::TearDownTestSuite();
  }
  void SetUp() override {
    kit::XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(module->ok()) << module->error;
    display = XOpenDisplay(Display().c_str());
    ASSERT_NE(display, nullptr);
    context.offersRunLoop = false;  // the frame's run loop is the one the editor must use
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }

  // A mapped top-level window of the host that the editor embeds into.
  Window MakeParent(int width, int height, int x = 0) {
    const Window w =
        XCreateSimpleWindow(display, DefaultRootWindow(display), x, 0, width, height, 0, 0, 0);
    XMapWindow(display, w);
    XSync(display, False);
    return w;
  }
  Window ChildOf(Window parent) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned n = 0;
    Window child = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &n) && n > 0) child = children[0];
    if (children) XFree(children);
    return child;
  }

  struct Editor {
    Ref<IComponent> component;
    Ref<IEditController> controller;
    Ref<IPlugView> view;
  };
  Editor MakeEditor() {
    Editor e;
    EXPECT_EQ(module->factory->createInstance(reinterpret_cast<const char*>(kVorlexClassId),
                                              IComponent::iid.AsTUID(), e.component.out()),
              kResultOk);
    if (!e.component) return e;
    EXPECT_EQ(e.component->initialize(context.AsUnknown()), kResultOk);
    e.controller = Query<IEditController>(e.component.get());
    e.view = Ref<IPlugView>(e.controller->createView(kEditorViewType));
    return e;
  }
  static void Finish(Editor& e) {
    e.view.reset();
    e.controller.reset();
    if (e.component) e.component->terminate();
  }

  // Runs the host loop until the child window shows the page background.
  bool AwaitPage(Window child) {
    return frame.RunUntil([&] { return PixelOf(display, child, 20, 200) == kDarkBackground; },
                          5000);
  }

  static constexpr unsigned long kDarkBackground = 0x282b2e;
  static constexpr unsigned long kDarkHeader = 0x35393d;
  static LoadedModule* module;
  TestHostContext context;
  EditorFrame frame;
  ::Display* display = nullptr;
};
LoadedModule* VorlexEditorHost::module = nullptr;

TEST_F(VorlexEditorHost, AttachesToTheHostsWindowAndDrawsThroughItsRunLoop) {
  Editor e = MakeEditor();
  ASSERT_TRUE(e.view);
  EXPECT_EQ(e.view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_EQ(e.view->isPlatformTypeSupported("HWND"), kResultFalse);
  Ref<IPlugViewContentScaleSupport> scale = Query<IPlugViewContentScaleSupport>(e.view.get());
  ASSERT_TRUE(scale);
  EXPECT_EQ(scale->setContentScaleFactor(2.f), kResultOk);
  EXPECT_NE(scale->setContentScaleFactor(0.f), kResultOk);
  ViewRect size{};
  ASSERT_EQ(e.view->getSize(&size), kResultOk);
  EXPECT_EQ(size.right - size.left, 1392);
  EXPECT_EQ(size.bottom - size.top, 783);

  const Window parent = MakeParent(1392, 783);
  ASSERT_EQ(e.view->setFrame(&frame), kResultOk);
  ASSERT_EQ(e.view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID),
            kResultOk);
  EXPECT_EQ(frame.handlers.size(), 1u);
  EXPECT_EQ(frame.timers.size(), 1u);
  const Window child = ChildOf(parent);
  ASSERT_NE(child, 0u);
  ASSERT_TRUE(AwaitPage(child));
  // The window shows the canvas: the header bar over the page, in the dark theme's colours
  // (the header probed left of the logo).
  EXPECT_EQ(PixelOf(display, child, 3, 20), kDarkHeader);
  EXPECT_EQ(PixelOf(display, child, 700, 700), kDarkBackground);
  const long long ticksBefore = frame.timerCalls;
  frame.RunFor(200);
  EXPECT_GT(frame.timerCalls, ticksBefore + 5);  // the host's timer keeps the editor alive

  // A click lands in the editor's window (it takes the keyboard focus there).
  ASSERT_TRUE(
      XDoTool({"mousemove", "--window", std::to_string(child), "300", "300", "click", "1"}));
  EXPECT_TRUE(frame.RunUntil(
      [&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus == child;
      },
      5000));

  // Keys the host forwards reach the editor, which has no use for them while nothing is
  // being edited; the wheel applies where the pointer is.
  EXPECT_EQ(e.view->onKeyDown(u'a', 0, 0), kResultFalse);
  EXPECT_EQ(e.view->onKeyDown(0, KEY_BACK, 0), kResultFalse);
  EXPECT_EQ(e.view->onKeyUp(u'a', 0, 0), kResultFalse);
  EXPECT_EQ(e.view->onWheel(1.f), kResultTrue);

  EXPECT_EQ(e.view->removed(), kResultOk);
  EXPECT_TRUE(frame.handlers.empty());
  EXPECT_TRUE(frame.timers.empty());
  XSync(display, False);
  EXPECT_EQ(ChildOf(parent), 0u);
  scale.reset();
  Finish(e);
}

TEST_F(VorlexEditorHost, AHostWithoutARunLoopIsRefusedCleanly) {
  frame.offersRunLoop = false;
  Editor e = MakeEditor();
  ASSERT_TRUE(e.view);
  const Window parent = MakeParent(400, 300);
  e.view->setFrame(&frame);
  EXPECT_EQ(e.view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID),
            kResultFalse);
  XSync(display, False);
  EXPECT_EQ(ChildOf(parent), 0u);
  EXPECT_EQ(e.view->removed(), kResultOk);
  Finish(e);
}

TEST_F(VorlexEditorHost, ResizesWithinTheEditorsLimits) {
  Editor e = MakeEditor();
  ASSERT_TRUE(e.view);
  EXPECT_EQ(e.view->canResize(), kResultTrue);
  struct Case {
    ViewRect asked;
    int width, height;
  } cases[] = {
      {{0, 0, 100, 100}, 464, 261},
      {{10, 20, 10 + 5000, 20 + 5000}, 4176, 2349},
      {{0, 0, 800, 450}, 800, 450},
  };
  for (const Case& c : cases) {
    ViewRect r = c.asked;
    EXPECT_EQ(e.view->checkSizeConstraint(&r), kResultTrue);
    EXPECT_EQ(r.left, c.asked.left);
    EXPECT_EQ(r.right - r.left, c.width);
    EXPECT_EQ(r.bottom - r.top, c.height);
  }

  const Window parent = MakeParent(1392, 783);
  e.view->setFrame(&frame);
  ASSERT_EQ(e.view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID),
            kResultOk);
  const Window child = ChildOf(parent);
  ASSERT_TRUE(AwaitPage(child));
  ViewRect smaller{0, 0, 800, 450};
  ASSERT_EQ(e.view->onSize(&smaller), kResultOk);
  ViewRect zero{0, 0, 0, 0};
  EXPECT_NE(e.view->onSize(&zero), kResultOk);
  frame.RunFor(100);
  ViewRect size{};
  e.view->getSize(&size);
  EXPECT_EQ(size.right, 800);
  EXPECT_EQ(size.bottom, 450);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(display, child, &attributes));
  EXPECT_EQ(attributes.width, 800);
  EXPECT_EQ(attributes.height, 450);
  // The header follows the width: 800 * 0.0492278 = 39.4 px high.
  EXPECT_TRUE(
      frame.RunUntil([&] { return PixelOf(display, child, 20, 45) == kDarkBackground; }, 5000));
  EXPECT_EQ(PixelOf(display, child, 3, 20), kDarkHeader);
  e.view->removed();
  Finish(e);
}

TEST_F(VorlexEditorHost, TwoInstancesShowTheirEditorsAtOnce) {
  Editor a = MakeEditor(), b = MakeEditor();
  ASSERT_TRUE(a.view && b.view);
  // Side by side on the 1024 x 768 screen, so that neither covers the other.
  ViewRect small{0, 0, 500, 300};
  ASSERT_EQ(a.view->onSize(&small), kResultOk);
  ASSERT_EQ(b.view->onSize(&small), kResultOk);
  const Window pa = MakeParent(500, 300, 0), pb = MakeParent(500, 300, 510);
  a.view->setFrame(&frame);
  b.view->setFrame(&frame);
  ASSERT_EQ(a.view->attached(reinterpret_cast<void*>(pa), kPlatformTypeX11EmbedWindowID),
            kResultOk);
  ASSERT_EQ(b.view->attached(reinterpret_cast<void*>(pb), kPlatformTypeX11EmbedWindowID),
            kResultOk);
  EXPECT_EQ(frame.timers.size(), 2u);
  EXPECT_TRUE(AwaitPage(ChildOf(pa)));
  EXPECT_TRUE(AwaitPage(ChildOf(pb)));
  a.view->removed();
  frame.RunFor(50);  // the other editor keeps running alone
  EXPECT_EQ(PixelOf(display, ChildOf(pb), 3, 20), kDarkHeader);
  b.view->removed();
  Finish(a);
  Finish(b);
}

TEST_F(VorlexEditorHost, OpeningAndClosingFiftyTimesLeavesNoThreadOrDescriptor) {
  Editor e = MakeEditor();
  ASSERT_TRUE(e.view);
  const Window parent = MakeParent(1392, 783);
  e.view->setFrame(&frame);
  // One round first: libraries settle their own one-time threads and descriptors.
  ASSERT_EQ(e.view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID),
            kResultOk);
  e.view->removed();
  const int threads = CountEntries("/proc/self/task");
  const int descriptors = CountEntries("/proc/self/fd");
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(e.view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID),
              kResultOk);
    frame.RunFor(i % 10 == 0 ? 40 : 0);
    ASSERT_EQ(e.view->removed(), kResultOk);
  }
  EXPECT_EQ(CountEntries("/proc/self/task"), threads);
  EXPECT_EQ(CountEntries("/proc/self/fd"), descriptors);
  EXPECT_TRUE(frame.handlers.empty());
  EXPECT_TRUE(frame.timers.empty());
  XSync(display, False);
  EXPECT_EQ(ChildOf(parent), 0u);
  Finish(e);
}

}  // namespace

}  // namespace vorlex

namespace vorlex {

namespace {

// The state's document (the JSON after the chunk's 12-byte prefix).
nlohmann::json StateDocument(Ref<IComponent>& component) {
  host::MemoryStream stream;
  if (component->getState(&stream) != kResultOk || stream.bytes.size() < 12) return {};
  const auto& b = stream.bytes;
  const std::size_t n =
      b[8] | (b[9] << 8) | (b[10] << 16) | (static_cast<std::size_t>(b[11]) << 24);
  if (12 + n > b.size()) return {};
  return nlohmann::json::parse(b.begin() + 12, b.begin() + 12 + static_cast<long>(n), nullptr,
                               false);
}

std::string StateText(Ref<IComponent>& component) {
  host::MemoryStream stream;
  if (component->getState(&stream) != kResultOk) return {};
  return std::string(stream.bytes.begin(), stream.bytes.end());
}

// The pixels of a rectangle of a window, for comparing what two windows show.
std::vector<unsigned long> Pixels(::Display* d, Window w, int x, int y, int width, int height) {
  std::vector<unsigned long> out;
  XImage* image = XGetImage(d, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (!image) return out;
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) out.push_back(XGetPixel(image, i, j) & 0xFFFFFF);
  }
  XDestroyImage(image);
  return out;
}

}  // namespace

// Where the 1392 x 783 design page puts its widgets (the pages' drawing stores them there).
constexpr int kEditX = 355, kEditY = 50;                         // EDIT, in the PLAY view
constexpr int kNameX = 700, kNameY = 14;                         // the design name field
constexpr int kKnobX = 360, kKnobY = 676;                        // the first knob row
constexpr int kDNAX = 283, kDNAY = 101, kDNAW = 157, kDNAH = 9;  // the first DNA row
constexpr int kPreampMenuX = 26, kPreampMenuY = 87;              // the PREAMP DNA "..." button
// The preamp menu opens at the click; "Copy DNA" and "Paste DNA" are its items 9 and 10.
constexpr int kCopyY = kPreampMenuY + 171, kPasteY = kPreampMenuY + 193, kItemX = 100;

TEST_F(VorlexEditorHost, TypingWheelAndADNACopyPastedIntoASecondEditor) {
  Editor a = MakeEditor(), b = MakeEditor();
  ASSERT_TRUE(a.view && b.view);
  const Window pa = MakeParent(1392, 783), pb = MakeParent(1392, 783);
  a.view->setFrame(&frame);
  b.view->setFrame(&frame);
  ASSERT_EQ(a.view->attached(reinterpret_cast<void*>(pa), kPlatformTypeX11EmbedWindowID),
            kResultOk);
  ASSERT_EQ(b.view->attached(reinterpret_cast<void*>(pb), kPlatformTypeX11EmbedWindowID),
            kResultOk);
  const Window ca = ChildOf(pa), cb = ChildOf(pb);
  // Both lie at the same place of the small screen; the one raised is the one shown.
  const auto raise = [&](Window parent) {
    XRaiseWindow(display, parent);
    XSync(display, False);
    frame.RunFor(150);
  };
  raise(pa);
  ASSERT_TRUE(AwaitPage(ca));
  raise(pb);
  ASSERT_TRUE(AwaitPage(cb));
  const auto row = [&](Window parent, Window child) {
    raise(parent);
    return Pixels(display, child, kDNAX, kDNAY, kDNAW, kDNAH);
  };
  const auto act = [&](Window parent, Window child, std::vector<std::string> steps) {
    raise(parent);
    std::vector<std::string> args{"mousemove", "--window", std::to_string(child)};
    args.insert(args.end(), steps.begin(), steps.end());
    const bool ok = XDoTool(args);
    frame.RunFor(300);
    return ok;
  };
  const auto at = [](int x, int y) {
    return std::vector<std::string>{std::to_string(x), std::to_string(y)};
  };
  const auto join = [](std::vector<std::string> x, const std::vector<std::string>& y) {
    x.insert(x.end(), y.begin(), y.end());
    return x;
  };

  // Both open in the PLAY view: the lower half of the PLAY/EDIT switch shows the design page.
  ASSERT_TRUE(act(pa, ca, join(at(kEditX, kEditY), {"click", "1"})));
  ASSERT_TRUE(act(pb, cb, join(at(kEditX, kEditY), {"click", "1"})));
  EXPECT_NE(StateText(a.component).find("\"playerView\":false"), std::string::npos);

  // Typing into the name field reaches the design.
  ASSERT_TRUE(act(pa, ca, join(at(kNameX, kNameY), {"click", "1"})));
  ASSERT_TRUE(XDoTool({"type", "--delay", "20", "Zq!"}));
  frame.RunFor(300);
  ASSERT_TRUE(XDoTool({"key", "Return"}));
  frame.RunFor(100);
  EXPECT_NE(StateText(a.component).find("Zq!"), std::string::npos);

  // A wheel step on a knob changes it; a forwarded host key does not edit anything.
  const std::string beforeWheel = StateText(a.component);
  ASSERT_TRUE(act(pa, ca, join(at(kKnobX, kKnobY), {"click", "4"})));
  EXPECT_TRUE(StateText(a.component) != beforeWheel);
  const std::string beforeSpace = StateText(a.component);
  EXPECT_EQ(a.view->onKeyDown(u' ', 0, 0), kResultFalse);
  frame.RunFor(50);
  EXPECT_TRUE(StateText(a.component) == beforeSpace);

  // Editor A's first DNA row is turned down; B still shows the default.
  ASSERT_TRUE(act(pa, ca, join(at(kDNAX + 50, kDNAY + 4), {"click", "--repeat", "10", "5"})));
  const auto rowA = row(pa, ca);
  ASSERT_TRUE(row(pb, cb) != rowA);
  // "Copy DNA" from A's preamp menu (opened with a right click), "Paste DNA" in B's.
  ASSERT_TRUE(act(pa, ca, join(at(kPreampMenuX, kPreampMenuY), {"click", "3"})));
  ASSERT_TRUE(act(pa, ca, join(at(kItemX, kCopyY), {"click", "1"})));
  ASSERT_TRUE(act(pb, cb, join(at(kPreampMenuX, kPreampMenuY), {"click", "3"})));
  ASSERT_TRUE(act(pb, cb, join(at(kItemX, kPasteY), {"click", "1"})));
  EXPECT_TRUE(frame.RunUntil(
      [&] { return Pixels(display, cb, kDNAX, kDNAY, kDNAW, kDNAH) == rowA; }, 3000));

  a.view->removed();
  b.view->removed();
  Finish(a);
  Finish(b);
}

// Where the design page puts the script editor and the input trim's value.
constexpr int kScriptX = 680, kScriptY = 300;
constexpr int kInputTrimX = 640, kInputTrimY = 55;

// A host that forwards keys and the wheel through the view instead of giving the editor's
// window the keyboard: typing and deleting in the script, a numeric entry, Escape closing a
// menu, the wheel on a knob under the pointer; the host keeps every key the editor leaves.
TEST_F(VorlexEditorHost, KeysAndTheWheelForwardedByTheHostReachTheEditor) {
  Editor e = MakeEditor();
  ASSERT_TRUE(e.view);
  const Window parent = MakeParent(1392, 783);
  e.view->setFrame(&frame);
  ASSERT_EQ(e.view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID),
            kResultOk);
  const Window child = ChildOf(parent);
  ASSERT_TRUE(AwaitPage(child));
  const auto act = [&](int x, int y, std::vector<std::string> steps) {
    std::vector<std::string> args{"mousemove", "--window", std::to_string(child), std::to_string(x),
                                  std::to_string(y)};
    args.insert(args.end(), steps.begin(), steps.end());
    const bool ok = XDoTool(args);
    frame.RunFor(300);
    return ok;
  };
  struct Key {
    char16 key;
    int16 code;
    int16 modifiers;
  };
  // Presses and releases each key; true when the editor used every press.
  const auto forward = [&](std::vector<Key> keys) {
    bool used = true;
    for (const Key& k : keys) {
      used = e.view->onKeyDown(k.key, k.code, k.modifiers) == kResultTrue && used;
      e.view->onKeyUp(k.key, k.code, k.modifiers);
    }
    frame.RunFor(50);
    return used;
  };
  const auto script = [&] { return StateDocument(e.component)["design"].value("script", "?"); };
  ASSERT_TRUE(act(kEditX, kEditY, {"click", "1"}));

  // The script: typing, Backspace, the arrows, Delete, Enter, Ctrl+A/C/V, End.
  ASSERT_TRUE(act(kScriptX, kScriptY, {"click", "1"}));
  EXPECT_TRUE(forward({{u'a', 0, kCommandKey}, {0, KEY_BACK, 0}}));
  EXPECT_EQ(script(), "");
  EXPECT_TRUE(forward({{u'x', 0, 0},
                       {u'y', 0, 0},
                       {u'z', 0, 0},
                       {0, KEY_BACK, 0},
                       {0, KEY_LEFT, 0},
                       {0, KEY_DELETE, 0},
                       {u'Q', 0, kShiftKey}}));
  EXPECT_EQ(script(), "xQ");
  EXPECT_TRUE(forward({{0, KEY_RETURN, 0},
                       {u'a', 0, kCommandKey},
                       {u'c', 0, kCommandKey},
                       {0, KEY_END, 0},
                       {u'v', 0, kCommandKey}}));
  EXPECT_EQ(script(), "xQ\nxQ\n");
  EXPECT_TRUE(forward({{u'a', 0, kCommandKey}, {0, KEY_DELETE, 0}, {u' ', KEY_SPACE, 0}}));
  EXPECT_EQ(script(), " ");
  // Keys the script has no use for stay the host's, presses and releases.
  for (const Key k : {Key{u's', 0, kCommandKey}, Key{0, KEY_F1 + 4, 0}, Key{u'e', 0, kControlKey},
                      Key{0, KEY_SHIFT, kShiftKey}}) {
    SCOPED_TRACE(std::to_string(k.key) + " " + std::to_string(k.code));
    EXPECT_EQ(e.view->onKeyDown(k.key, k.code, k.modifiers), kResultFalse);
    EXPECT_EQ(e.view->onKeyUp(k.key, k.code, k.modifiers), kResultFalse);
  }
  EXPECT_EQ(e.view->onKeyDown(u'w', 0, 0), kResultTrue);
  EXPECT_EQ(e.view->onKeyUp(u'w', 0, 0), kResultTrue);
  frame.RunFor(50);
  EXPECT_EQ(script(), " w");

  // A numeric entry on the input trim, with keypad keys that carry no character.
  ASSERT_TRUE(act(kInputTrimX, kInputTrimY, {"click", "1"}));
  EXPECT_TRUE(forward({{u'-', 0, 0},
                       {0, KEY_NUMPAD0 + 3, 0},
                       {u'9', 0, 0},
                       {0, KEY_BACK, 0},
                       {0, KEY_DECIMAL, 0},
                       {u'5', 0, 0},
                       {0, KEY_ENTER, 0}}));
  EXPECT_DOUBLE_EQ(StateDocument(e.component)["design"]["trims"].value("inputGainDb", 0.0), -3.5);

  // Escape closes the preamp menu: the page looks as it did before the menu opened.
  const auto page = Pixels(display, child, kPreampMenuX, kPreampMenuY, 200, 200);
  ASSERT_TRUE(act(kPreampMenuX, kPreampMenuY, {"click", "3"}));
  EXPECT_TRUE(Pixels(display, child, kPreampMenuX, kPreampMenuY, 200, 200) != page);
  EXPECT_TRUE(forward({{0, KEY_ESCAPE, 0}}));
  EXPECT_TRUE(frame.RunUntil(
      [&] { return Pixels(display, child, kPreampMenuX, kPreampMenuY, 200, 200) == page; }, 3000));

  // The wheel turns the knob under the pointer.
  ASSERT_TRUE(act(kKnobX, kKnobY, {}));
  const std::string beforeWheel = StateText(e.component);
  EXPECT_EQ(e.view->onWheel(1.f), kResultTrue);
  frame.RunFor(50);
  EXPECT_TRUE(StateText(e.component) != beforeWheel);

  e.view->removed();
  Finish(e);
}

}  // namespace vorlex
