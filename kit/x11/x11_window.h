#pragma once
// The window that shows a canvas on an X11 display: a top-level window (standalone) or a
// child of a host's window (plug-in editor). It presents the canvas on expose and, at the
// timer, after a redraw request (at most one frame per tick, about 60 a second), turns X
// input into canvas events, sets cursors, and serves and reads the CLIPBOARD selection.
// It runs from its own loop (Run) or from a host's run loop: call ProcessEvents when the
// connection's file descriptor is readable and OnTimer every kTimerIntervalMs.
// Every call is made on the thread that opened the window (the GUI thread).

#include <functional>
#include <memory>
#include <string>

#include "kit/graphics/desktop_services.h"
#include "kit/graphics/graphics.h"
#include "kit/graphics/platform.h"

namespace kit {

// The size and title belong to the program: a side of 0 or less takes the canvas's size.
struct X11WindowOptions {
  int width = 0;
  int height = 0;
  unsigned long parentWindow = 0;  // embed as a child of this window; 0 for a top-level window
  std::string title;
  std::string displayName;  // empty: $DISPLAY
  // A top-level window's size limits for the window manager; a side of 0 or less: none.
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

class X11Window : public IPlatformServices {
 public:
  static constexpr int kTimerIntervalMs = 16;

  // Opens the connection and the window and becomes the canvas's platform. Null, with a
  // message, when the display cannot be opened, has no usable visual or the parent window
  // does not exist. The window must be destroyed before its canvas.
  static std::unique_ptr<X11Window> Open(IGraphics& graphics, const X11WindowOptions& options,
                                         std::string* error);
  ~X11Window() override;

  unsigned long WindowId() const;
  int ConnectionFd() const;

  // Handles every event already received; never blocks.
  void ProcessEvents();
  // Handles the events Xlib has already read from the connection, without reading it.
  void DispatchQueuedEvents();
  // The canvas's timer (services, idle), then a redraw when one is due, then presenting.
  void OnTimer();
  // Runs its own loop until Quit or, for a top-level window, until the user closes it.
  void Run();
  // Runs the loop until `done` returns true or the time is up; returns done().
  bool RunUntil(const std::function<bool()>& done, int timeoutMs);
  void Quit();
  bool IsClosed() const;
  // The user asked to close a top-level window (the window manager's close button). Without
  // a close function the window closes and its loop ends; with one the window stays open and
  // the function decides (a program that asks about unsaved work first, then quits).
  void SetCloseFunction(std::function<void()> onClose);

  // A new size in pixels (the host resized its window, or the program wants another size).
  void Resize(int width, int height);
  // Frames shown so far (for tests).
  int PresentedFrames() const;
  // Where the pointer last was over the window (as its events give it to the canvas), and
  // whether it is over it now; false while it never was. For input a host forwards without
  // a position.
  bool LastPointer(float& x, float& y, bool& over) const;
  // Requests sent to the X server so far, flushed or not (for tests).
  unsigned long RequestsSent() const;
  // Times Run and RunUntil went to wait for the connection or the next tick (for tests).
  int LoopWaits() const;
  // How long a clipboard read waits for the owner at each step.
  void SetClipboardTimeoutMs(int ms);

  // IPlatformServices
  bool SetTextInClipboard(const std::string& utf8) override;
  bool GetTextFromClipboard(std::string& utf8) override;
  void PromptForFile(EFileAction action, const std::string& startName,
                     const std::string& startFolder, const std::string& extensions,
                     FileCompletion completion) override;
  bool CanPromptForFile() override;
  bool OpenURL(const std::string& url) override;
  void SetMouseCursor(ECursor cursor) override;
  void Poll() override;

  struct Impl;

 private:
  explicit X11Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kit
