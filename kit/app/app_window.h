#pragma once
// AppWindow: the program's top-level X11 window "Vorlex". Its canvas holds a menu bar drawn
// by the kit (File: Open, Save, Save As, Preferences, Quit), the plug-in's editor below it
// (the editor keeps its own canvas and back buffer; the window shows it and passes the
// input on), and two in-window panels: the preferences and a message box. GUI thread only.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "kit/app/app_host.h"
#include "kit/app/editor_seam.h"
#include "kit/graphics/graphics.h"
#include "kit/x11/x11_window.h"

namespace kit {

// What the File menu's design entries do; supplied by the program. Empty entries are shown
// disabled.
struct AppFileActions {
  std::function<void()> open;
  std::function<void()> save;
  std::function<void()> saveAs;
  // Quit and the window's close button: runs `quit` once the user agreed (it may ask about
  // unsaved work first, and not run it when the user stays). Empty: quit at once.
  std::function<void(std::function<void()> quit)> confirmQuit;
};

class MenuBarControl;
class EditorViewControl;
class PreferencesPanel;
class MessagePanel;

class AppWindow {
 public:
  static constexpr int kMenuBarHeight = 24;

  AppWindow(AppHost& host, AppFileActions actions, std::string resourceFolder);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  // Opens the editor and the window at the editor's size plus the menu bar. False with a
  // message when there is no display.
  bool Open(std::string* error);
  // Runs until Quit (also the one RequestQuit runs) or the stop flag; then closes the editor
  // (the plug-in keeps its size) and the window.
  void Run();
  // Ends the loop without asking (a finished screenshot, the stop flag).
  void Quit() { quit_ = true; }
  // What the File menu's Quit and the close button do: through AppFileActions::confirmQuit.
  void RequestQuit();
  // Checked at every tick (set from a signal handler).
  void SetStopFlag(const std::atomic<bool>* flag) { stopFlag_ = flag; }
  // Runs `action` once, `delayMs` after the window has shown its first frame.
  void AfterFirstFrame(int delayMs, std::function<void()> action);

  void ShowMessage(const std::string& text);
  void ShowPreferences();
  bool PreferencesShown() const;
  bool MessageShown() const;
  // The File menu's shortcuts; true when the key was one.
  bool HandleShortcut(const IKeyPress& key);
  void OpenFileMenu();
  void RunMenuItem(int index);

  AppHost& Host() { return host_; }
  IGraphics& Frame() { return frame_; }
  // Null before Open and after Run.
  IGraphics* Editor() { return editor_.graphics.get(); }
  X11Window* Window() { return window_.get(); }
  // Frames the window has presented.
  int PresentedFrames() const;

  // Places the menu bar, the editor and the panels in the canvas; the editor follows the
  // window's size below the menu bar.
  void Layout();

  // The preferences' rows in order, where each shows its value, and their buttons (0 Cancel,
  // 1 Apply, 2 OK), in the window's canvas.
  enum PreferencesRow {
    kApiRow = 0,
    kInputRow,
    kInputChannelRow,
    kOutputRow,
    kOutputChannelsRow,
    kRateRow,
    kBufferRow,
    kMidiInRow,
    kMidiOutRow,
    kPreferencesRows
  };
  IRECT PreferencesValueRect(int row) const;
  IRECT PreferencesButtonRect(int button) const;

  // The File menu's items in order (separators included, as the menu shows them).
  enum MenuItem { kOpen = 0, kSave, kSaveAs, kSep1, kPreferences, kSep2, kQuit };

 private:
  void OnTick();

  AppHost& host_;
  AppFileActions actions_;
  std::string resourceFolder_;
  IGraphics frame_;
  EditorGraphics editor_;
  std::unique_ptr<X11Window> window_;
  MenuBarControl* menuBar_ = nullptr;
  EditorViewControl* editorView_ = nullptr;
  PreferencesPanel* preferences_ = nullptr;
  MessagePanel* message_ = nullptr;
  bool quit_ = false;
  const std::atomic<bool>* stopFlag_ = nullptr;
  std::chrono::steady_clock::time_point lastIdleTick_{};

  struct Deferred {
    int delayMs = 0;
    std::function<void()> action;
    bool armed = false;
    std::chrono::steady_clock::time_point due{};
  } deferred_;
};

}  // namespace kit
