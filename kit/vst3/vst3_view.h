#pragma once
// Vst3EditorView: the editor of a Vst3Component as a VST3 IPlugView for Linux hosts
// ("X11EmbedWindowID"). `attached` makes the plug-in's graphics (kit::MakeEditor) and
// shows them in an X11 child window of the host's window; every event and the redraw
// timer run on the host's GUI thread through the Linux IRunLoop the host offers, taken from
// the frame (setFrame) or else from the component's host context. A host without a run
// loop gets a refusal from `attached`: no thread of ours ever calls into the host.
//
// Keys and the wheel a host forwards (onKeyDown, onKeyUp, onWheel) reach the editor like
// those of its own window, at the pointer's last position over the view; a key the editor
// does not use is refused (kResultFalse), so the host keeps its shortcuts.
//
// The timer presents at most one frame per tick (kit::X11Window::kTimerIntervalMs) and,
// when the component's host context gave no timer of its own, also ticks the plug-in's
// idle timer.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/graphics/graphics.h"
#include "kit/vst3/vst3_abi.h"
#include "kit/x11/x11_window.h"

namespace kit {

namespace vst3 {

class Vst3Component;

class Vst3EditorView : public IPlugView, public IPlugViewContentScaleSupport {
 public:
  // Holds a reference on the component while the view exists; the new view has one.
  explicit Vst3EditorView(Vst3Component& component);
  Vst3EditorView(const Vst3EditorView&) = delete;
  Vst3EditorView& operator=(const Vst3EditorView&) = delete;

  // FUnknown
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override;
  uint32 release() override;

  // IPlugView
  tresult isPlatformTypeSupported(FIDString type) override;
  tresult attached(void* parent, FIDString type) override;
  tresult removed() override;
  tresult onWheel(float distance) override;
  tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;
  tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;
  tresult getSize(ViewRect* size) override;
  tresult onSize(ViewRect* newSize) override;
  tresult onFocus(TBool state) override;
  tresult setFrame(IPlugFrame* frame) override;
  tresult canResize() override;
  tresult checkSizeConstraint(ViewRect* rect) override;

  // IPlugViewContentScaleSupport: sizes are physical pixels on Linux; the factor is kept
  // and the editor scales from its pixel size.
  tresult setContentScaleFactor(float factor) override;

  // The plug-in asks for another size: the frame is asked, and the host answers through
  // onSize. False without an attached window or a frame.
  bool RequestResize(int width, int height);
  // The last error of `attached`, for a host's log and for tests.
  const std::string& LastError() const { return lastError; }

 private:
  virtual ~Vst3EditorView();

  class EventHandler : public IEventHandler {
   public:
    explicit EventHandler(Vst3EditorView& view) : view(view) {}
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return view.addRef(); }
    uint32 release() override { return view.release(); }
    void onFDIsSet(FileDescriptor fd) override;

   private:
    Vst3EditorView& view;
  };

  class TimerHandler : public ITimerHandler {
   public:
    explicit TimerHandler(Vst3EditorView& view) : view(view) {}
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return view.addRef(); }
    uint32 release() override { return view.release(); }
    void onTimer() override;

   private:
    Vst3EditorView& view;
  };

  IRunLoop* FindRunLoop() const;
  void Close();
  // The size within the plug-in's limits.
  void Constrain(int& width, int& height) const;

  std::atomic<uint32> refCount{1};
  Vst3Component& component;
  IPlugFrame* frame = nullptr;
  IRunLoop* runLoop = nullptr;
  EventHandler eventHandler{*this};
  TimerHandler timerHandler{*this};
  bool eventHandlerRegistered = false;
  bool timerRegistered = false;
  // Destroyed in reverse: the window goes before the graphics it shows.
  std::unique_ptr<IGraphics> graphics;
  std::unique_ptr<X11Window> window;
  float contentScale = 1.f;
  std::string lastError;
  // Forwarded presses the editor used whose release has not come yet: (key, key code).
  std::vector<std::pair<char16, int16>> usedKeys;
};

}  // namespace vst3

}  // namespace kit
