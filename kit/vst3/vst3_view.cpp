/*
 * Shows a plug-in's editor in an X11 window embedded in the host's, and passes the host's keys,
 * wheel turns and sizes on to it. attached takes a run loop from the host, builds the graphics,
 * opens the window on them and registers two handlers; from then on the descriptor callback and
 * the timer tick drive the window. Close undoes whatever part of that was reached, so failed
 * attaches, removed and the destructor share it. The view holds a reference on the component
 * throughout, because the plug-in and its configuration are reached through it. Sizes pass through
 * Constrain before they reach the plug-in, the window or the host.
 */
#include "kit/vst3/vst3_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "kit/core/plugin_module.h"
#include "kit/vst3/vst3_component.h"

namespace kit {

namespace vst3 {

namespace {

// Turns exceptions into result codes, so that none unwinds into the host. bad_alloc has to be
// caught before the catch-all to keep its own code.
template <typename Body>
tresult Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kInternalError;
  }
}

// UTF-8 of one UTF-16 unit (a lone surrogate types nothing).
std::string Utf8OfUnit(char16 unit) {
  const unsigned c = unit;
  std::string out;
  // U+00E9 takes the two-byte branch: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits 0x29 give
  // 0xA9. U+20AC takes the three-byte one and becomes E2 82 AC. A surrogate matches no branch and
  // leaves the string empty.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0xD800 || c > 0xDFFF) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The kit's code of a host's virtual key, with the character the key types when the host
// gives none (keypad keys); kVK_NONE for keys the editor has no use for.
struct KitKey {
  int vk = kVK_NONE;
  char16 text = 0;
};

// The digit and function key ranges are mapped by offset, which relies on consecutive codes on
// both sides: KEY_NUMPAD0 + 7 gives vk '7' and text '7'. The rest goes through the table, and a
// code found in neither yields kVK_NONE.
KitKey KitKeyOf(int16 keyCode) {
  if (keyCode >= KEY_NUMPAD0 && keyCode <= KEY_NUMPAD0 + 9) {
    const int digit = keyCode - KEY_NUMPAD0;
    return {'0' + digit, static_cast<char16>(u'0' + digit)};
  }
  if (keyCode >= KEY_F1 && keyCode <= KEY_F1 + 11) return {kVK_F1 + keyCode - KEY_F1, 0};
  struct Mapping {
    int16 keyCode;
    KitKey key;
  };
  // Keys without a kit code of their own use kVK_OTHER and are told apart by their text alone, so
  // those rows must carry a character.
  static constexpr Mapping kMappings[] = {
      {KEY_BACK, {kVK_BACK, 0}},
      {KEY_TAB, {kVK_TAB, 0}},
      {KEY_RETURN, {kVK_RETURN, 0}},
      {KEY_ENTER, {kVK_RETURN, 0}},
      {KEY_ESCAPE, {kVK_ESCAPE, 0}},
      {KEY_SPACE, {kVK_SPACE, u' '}},
      {KEY_PAGEUP, {kVK_PRIOR, 0}},
      {KEY_NEXT, {kVK_NEXT, 0}},
      {KEY_PAGEDOWN, {kVK_NEXT, 0}},
      {KEY_END, {kVK_END, 0}},
      {KEY_HOME, {kVK_HOME, 0}},
      {KEY_LEFT, {kVK_LEFT, 0}},
      {KEY_UP, {kVK_UP, 0}},
      {KEY_RIGHT, {kVK_RIGHT, 0}},
      {KEY_DOWN, {kVK_DOWN, 0}},
      {KEY_INSERT, {kVK_INSERT, 0}},
      {KEY_DELETE, {kVK_DELETE, 0}},
      {KEY_MULTIPLY, {kVK_OTHER, u'*'}},
      {KEY_ADD, {kVK_OTHER, u'+'}},
      {KEY_SUBTRACT, {kVK_OTHER, u'-'}},
      {KEY_DECIMAL, {kVK_OTHER, u'.'}},
      {KEY_DIVIDE, {kVK_OTHER, u'/'}},
      {KEY_EQUALS, {kVK_OTHER, u'='}},
  };
  for (const Mapping& m : kMappings) {
    if (m.keyCode == keyCode) return m.key;
  }
  return {};
}

// The control characters some hosts send as the key itself, without a key code.
int ControlCharacterKey(char16 key) {
  switch (key) {
    case 0x08:
      return kVK_BACK;
    case 0x09:
      return kVK_TAB;
    case 0x0D:
      return kVK_RETURN;
    case 0x1B:
      return kVK_ESCAPE;
    case 0x7F:
      return kVK_DELETE;
    default:
      return kVK_NONE;
  }
}

// Rejects the control ranges below 0x20 and 0x80 to 0x9F as well as DEL. Surrogates pass here and
// end up with empty text in Utf8OfUnit.
bool TypesText(char16 c) {
  return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0);
}

// The press a host forwards as the kit's key, the way the editor's own window reads keys:
// Ctrl (kCommandKey) and Alt combinations type nothing. False for keys the editor has no
// use for, and for every key held with Super (kControlKey), which belongs to the host.
bool ForwardedKey(char16 key, int16 keyCode, int16 modifiers, IKeyPress& press) {
  if (modifiers & kControlKey) return false;
  const bool shift = modifiers & kShiftKey, ctrl = modifiers & kCommandKey,
             alt = modifiers & kAlternateKey;
  int vk = kVK_NONE;
  char16 text = TypesText(key) ? key : 0;
  // A nonzero key code alone decides vk; the character decides it only when the code is 0.
  if (keyCode != 0) {
    const KitKey mapped = KitKeyOf(keyCode);
    vk = mapped.vk;
    // The host's character wins over the table's. Keypad plus sent with key 0 still types '+'.
    if (!text) text = mapped.text;
  } else if (text) {
    // Letters share one vk whatever their case, while the text keeps it: 'g' (0x67) gives vk 0x47,
    // 'G', and types "g".
    if (key >= u'a' && key <= u'z') {
      vk = key - u'a' + 'A';
    } else if ((key >= u'A' && key <= u'Z') || (key >= u'0' && key <= u'9')) {
      vk = key;
    } else {
      vk = key == u' ' ? kVK_SPACE : kVK_OTHER;
    }
  } else {
    vk = ControlCharacterKey(key);
  }
  if (vk == kVK_NONE) return false;
  // Only the text is dropped for Ctrl and Alt; vk and the modifier flags still go through, so Ctrl
  // with 'c' arrives as vk 'C' with an empty string.
  const std::string utf8 = text && !ctrl && !alt ? Utf8OfUnit(text) : std::string();
  press = IKeyPress(utf8.c_str(), vk, shift, ctrl, alt);
  return true;
}

}  // namespace

Vst3EditorView::Vst3EditorView(Vst3Component& owner) : component(owner) {
  component.addRef();
}

// Close still uses the component, so the reference on it is given back last.
Vst3EditorView::~Vst3EditorView() {
  Close();
  if (frame) frame->release();
  component.release();
}

tresult Vst3EditorView::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (FUnknown::iid.Matches(iid) || IPlugView::iid.Matches(iid)) {
    *obj = static_cast<IPlugView*>(this);
  } else if (IPlugViewContentScaleSupport::iid.Matches(iid)) {
    *obj = static_cast<IPlugViewContentScaleSupport*>(this);
  } else {
    return kNoInterface;
  }
  addRef();
  return kResultOk;
}

uint32 Vst3EditorView::addRef() {
  return refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 Vst3EditorView::release() {
  // Acquire-release ordering makes the other threads' earlier use of the view visible before the
  // delete. The count is kept in a local because the member is gone afterwards.
  const uint32 left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

tresult Vst3EditorView::isPlatformTypeSupported(FIDString type) {
  return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

// Asks the plug frame first, then the context given to the component. The pointer comes with the
// reference queryInterface added, which the caller must release; null means neither offers a run
// loop.
IRunLoop* Vst3EditorView::FindRunLoop() const {
  IRunLoop* loop = nullptr;
  if (frame) frame->queryInterface(IRunLoop::iid.AsTUID(), reinterpret_cast<void**>(&loop));
  if (!loop && component.HostContext()) {
    component.HostContext()->queryInterface(IRunLoop::iid.AsTUID(),
                                            reinterpret_cast<void**>(&loop));
  }
  return loop;
}

tresult Vst3EditorView::attached(void* parent, FIDString type) {
  return Guarded([&]() -> tresult {
    lastError.clear();
    // The checks down to the run loop return without Close, since nothing has been acquired yet.
    // From there on a failure has to go through Close.
    if (window) {
      lastError = "the editor is already attached";
      return kResultFalse;
    }
    if (!parent || isPlatformTypeSupported(type) != kResultTrue) {
      lastError = "the editor needs an X11 parent window (X11EmbedWindowID)";
      return kInvalidArgument;
    }
    kit::IPluginBase& plugin = component.Plugin();
    if (plugin.GetUI()) {
      lastError = "another view of this instance shows the editor";
      return kResultFalse;
    }
    runLoop = FindRunLoop();
    if (!runLoop) {
      lastError = "the host offers no Linux run loop (IRunLoop) for the editor";
      std::fprintf(stderr, "editor: %s\n", lastError.c_str());
      return kResultFalse;
    }
    int width = plugin.GetEditorWidth(), height = plugin.GetEditorHeight();
    Constrain(width, height);
    try {
      // A throw leaves graphics null, so both kinds of failure meet in the test below; an empty
      // lastError there means that nothing was thrown and there is simply no editor.
      graphics = MakeEditor(plugin, width, height);
    } catch (const std::exception& e) {
      lastError = std::string("the editor could not be built: ") + e.what();
    }
    if (!graphics) {
      if (lastError.empty()) lastError = "the plug-in has no editor";
      Close();
      return kResultFalse;
    }
    // Opened before the window exists, so that every failure below closes it again.
    plugin.EditorOpened(graphics.get());
    X11WindowOptions options;
    options.width = graphics->Width();
    options.height = graphics->Height();
    options.parentWindow = reinterpret_cast<unsigned long>(parent);
    options.title = plugin.GetConfig().productName;
    std::string error;
    window = X11Window::Open(*graphics, options, &error);
    if (!window) {
      lastError = "the editor window could not be opened: " + error;
      Close();
      return kResultFalse;
    }
    component.SetAttachedView(this);
    // The handlers count references on the view; the host holds them while registered.
    eventHandlerRegistered =
        runLoop->registerEventHandler(&eventHandler, window->ConnectionFd()) == kResultOk;
    // The timer is tried only after the event handler was accepted, so timerRegistered implies
    // both and is the one flag to test. The separate flags let Close unregister just what was
    // registered.
    timerRegistered =
        eventHandlerRegistered &&
        runLoop->registerTimer(&timerHandler, X11Window::kTimerIntervalMs) == kResultOk;
    if (!timerRegistered) {
      lastError = "the host's run loop refused the editor's event handler or timer";
      Close();
      return kResultFalse;
    }
    // Handles what already waits on the connection rather than leaving it until the host next
    // calls the descriptor handler.
    window->ProcessEvents();
    window->OnTimer();  // the first frame right away, not a tick later
    return kResultOk;
  });
}

// Safe to repeat, and usable after a partial attach, because each step tests or resets its own
// state. The handlers go first so that the run loop no longer calls into a window being torn down.
// Exceptions from the host are swallowed so that the remaining steps still run.
void Vst3EditorView::Close() {
  if (runLoop) {
    try {
      if (timerRegistered) runLoop->unregisterTimer(&timerHandler);
      if (eventHandlerRegistered) runLoop->unregisterEventHandler(&eventHandler);
    } catch (...) {
    }
    runLoop->release();
    runLoop = nullptr;
  }
  timerRegistered = eventHandlerRegistered = false;
  // Passing this view as the leaving one keeps another view's registration intact.
  component.SetAttachedView(nullptr, this);
  // EditorClosing is sent only if the plug-in's current UI is this view's, and while the graphics
  // still exist. The window goes before the graphics it was opened on.
  if (graphics && component.Plugin().GetUI() == graphics.get()) {
    component.Plugin().EditorClosing();
  }
  window.reset();
  graphics.reset();
  usedKeys.clear();
}

tresult Vst3EditorView::removed() {
  return Guarded([&] {
    Close();
    return kResultOk;
  });
}

tresult Vst3EditorView::onWheel(float distance) {
  return Guarded([&] {
    float x = 0.f, y = 0.f;
    bool over = false;
    // The call brings no position, so the last known pointer position is used, even if the pointer
    // has since left; without one the wheel is refused.
    if (!graphics || !window || !window->LastPointer(x, y, over)) return kResultFalse;
    graphics->OnMouseWheel(x, y, IMouseMod(), distance);
    return kResultTrue;
  });
}

tresult Vst3EditorView::onKeyDown(char16 key, int16 keyCode, int16 modifiers) {
  return Guarded([&] {
    IKeyPress press;
    if (!graphics || !window || !ForwardedKey(key, keyCode, modifiers, press)) {
      return kResultFalse;
    }
    // Like a key of the window's own: to the control under the pointer, else the one
    // clicked last.
    float x = std::numeric_limits<float>::quiet_NaN(), y = x;
    bool over = false;
    float px = 0.f, py = 0.f;
    // The coordinates stay NaN unless the pointer is over the window, which marks the press as
    // having no position.
    if (window->LastPointer(px, py, over) && over) x = px, y = py;
    if (!graphics->OnKeyDown(x, y, press)) return kResultFalse;
    // A host that sends no releases must not make the list grow.
    if (usedKeys.size() >= 16) usedKeys.erase(usedKeys.begin());
    usedKeys.emplace_back(key, keyCode);
    return kResultTrue;
  });
}

tresult Vst3EditorView::onKeyUp(char16 key, int16 keyCode, int16) {
  // The editor acts on presses; the release of a press it used is its own too.
  const auto used = std::find(usedKeys.begin(), usedKeys.end(), std::make_pair(key, keyCode));
  if (used == usedKeys.end()) return kResultFalse;
  usedKeys.erase(used);
  return kResultTrue;
}

// Answers from the plug-in's stored size, not from the window, so it also works before attached.
tresult Vst3EditorView::getSize(ViewRect* size) {
  if (!size) return kInvalidArgument;
  kit::IPluginBase& plugin = component.Plugin();
  int width = plugin.GetEditorWidth(), height = plugin.GetEditorHeight();
  Constrain(width, height);
  *size = ViewRect{0, 0, width, height};
  return kResultOk;
}

// A size of zero or less first becomes the configured default, or 1 without one. Limits of zero or
// less do not apply. The maximum is applied after the minimum and wins if they conflict. With
// default 600, minimum 400 and maximum 1000, a width of 0 gives 600, 300 gives 400 and 1200 gives
// 1000.
void Vst3EditorView::Constrain(int& width, int& height) const {
  const PluginConfig& config = component.Plugin().GetConfig();
  if (width <= 0) width = config.plugWidth > 0 ? config.plugWidth : 1;
  if (height <= 0) height = config.plugHeight > 0 ? config.plugHeight : 1;
  if (config.plugMinWidth > 0) width = std::max(width, config.plugMinWidth);
  if (config.plugMaxWidth > 0) width = std::min(width, config.plugMaxWidth);
  if (config.plugMinHeight > 0) height = std::max(height, config.plugMinHeight);
  if (config.plugMaxHeight > 0) height = std::min(height, config.plugMaxHeight);
}

tresult Vst3EditorView::onSize(ViewRect* newSize) {
  return Guarded([&] {
    if (!newSize) return kInvalidArgument;
    int width = newSize->right - newSize->left, height = newSize->bottom - newSize->top;
    if (width <= 0 || height <= 0) return kInvalidArgument;
    Constrain(width, height);
    kit::IPluginBase& plugin = component.Plugin();
    // The plug-in is told the size even with no window open; the window and the editor's layout
    // follow only while attached.
    plugin.SetEditorSize(width, height);
    if (window) {
      window->Resize(width, height);
      plugin.OnParentWindowResize(width, height);
    }
    return kResultOk;
  });
}

tresult Vst3EditorView::onFocus(TBool) {
  return kResultOk;
}

tresult Vst3EditorView::setFrame(IPlugFrame* newFrame) {
  if (newFrame == frame) return kResultOk;
  // The new frame is referenced before the old one is released. The view owns one reference on its
  // frame, and null just drops it.
  if (newFrame) newFrame->addRef();
  if (frame) frame->release();
  frame = newFrame;
  return kResultOk;
}

tresult Vst3EditorView::canResize() {
  return component.Plugin().GetConfig().plugHostResize ? kResultTrue : kResultFalse;
}

tresult Vst3EditorView::checkSizeConstraint(ViewRect* rect) {
  if (!rect) return kInvalidArgument;
  int width = rect->right - rect->left, height = rect->bottom - rect->top;
  Constrain(width, height);
  // The top left corner stays and the far edges move: left 10 and right 110 with a minimum width
  // of 200 gives right 210. The rectangle is corrected in place, so the answer is kResultTrue even
  // when it changed.
  rect->right = rect->left + width;
  rect->bottom = rect->top + height;
  return kResultTrue;
}

tresult Vst3EditorView::setContentScaleFactor(float factor) {
  // Written as a negated comparison so that NaN is refused along with zero and negative factors.
  if (!(factor > 0.f)) return kInvalidArgument;
  contentScale = factor;
  return kResultOk;
}

// Only asks the host; the window is not touched here and changes size when the host calls onSize.
// False means not attached, no frame, or a refusal or exception from the host.
bool Vst3EditorView::RequestResize(int width, int height) {
  if (!window || !frame) return false;
  Constrain(width, height);
  ViewRect rect{0, 0, width, height};
  try {
    return frame->resizeView(this, &rect) == kResultOk;
  } catch (...) {
    return false;
  }
}

// ---- run-loop handlers -------------------------------------------------------------------

tresult Vst3EditorView::EventHandler::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!FUnknown::iid.Matches(iid) && !IEventHandler::iid.Matches(iid)) return kNoInterface;
  *obj = static_cast<IEventHandler*>(this);
  addRef();
  return kResultOk;
}

void Vst3EditorView::EventHandler::onFDIsSet(FileDescriptor) {
  try {
    // An exception must not reach the host's run loop, and with no return value to carry an error
    // it is dropped.
    if (view.window) view.window->ProcessEvents();
  } catch (...) {
  }
}

tresult Vst3EditorView::TimerHandler::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!FUnknown::iid.Matches(iid) && !ITimerHandler::iid.Matches(iid)) return kNoInterface;
  *obj = static_cast<ITimerHandler*>(this);
  addRef();
  return kResultOk;
}

void Vst3EditorView::TimerHandler::onTimer() {
  try {
    if (!view.window) return;
    // Events that arrived without waking the descriptor (read by an Xlib call) count too;
    // the descriptor's handler reads the connection, the tick only takes what Xlib holds.
    view.window->DispatchQueuedEvents();
    // Without a run loop of the component's own, this tick drives the plug-in's idle timer; with
    // one, ticking here too would run it twice as a second source.
    if (!view.component.RunsIdleTimer()) view.component.Plugin().GetIdleTimer().Tick();
    // The window is tested again because the event dispatch and the idle tick run other code in
    // between, which may have closed it.
    if (view.window) view.window->OnTimer();
  } catch (...) {
  }
}

}  // namespace vst3

}  // namespace kit
