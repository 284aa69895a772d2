/*
 * Builds the program's window from two canvases: frame_ holds the menu bar, the editor view, the
 * preferences and the message box, while the plug-in's editor has its own graphics object and back
 * buffer. EditorViewControl copies that buffer below the menu bar and passes mouse and key events
 * on in the editor's coordinates. OnTick drives the rest from the frame's idle function: timers,
 * editor redraws, the deferred action and quitting. Layout must run after each size change, and
 * the editor must be detached from the window before the window is destroyed.
 */
#include "kit/app/app_window.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include "kit/graphics/popup_menu.h"
#include "kit/graphics/text.h"

namespace kit {

namespace {

using Clock = std::chrono::steady_clock;

constexpr IColor kBarColour{255, 40, 43, 46};
constexpr IColor kBarTextColour{255, 222, 222, 222};
constexpr IColor kBarHighlight{255, 70, 76, 82};
constexpr IColor kDimColour{150, 0, 0, 0};
constexpr IColor kPanelColour{255, 52, 56, 60};
constexpr IColor kPanelBorder{255, 110, 116, 122};
constexpr IColor kFieldColour{255, 30, 32, 35};
constexpr IColor kButtonColour{255, 78, 84, 92};
constexpr IColor kDisabledText{255, 120, 120, 120};
constexpr float kTextSize = 14.f;

// Indexed by the menu item numbers, so the order must match them; the empty strings hold the
// places of the separators. The key names are just text: HandleShortcut does the work.
const char* const kMenuLabels[] = {"Open...        Ctrl+O",       "Save           Ctrl+S",
                                   "Save As...     Ctrl+Shift+S", "",
                                   "Preferences... Ctrl+P",       "",
                                   "Quit           Ctrl+Q"};

IText Label(EAlign align = EAlign::Near, const IColor& colour = kBarTextColour) {
  return IText(kTextSize, colour, kDefaultFontName, align, EVAlign::Middle);
}

// Empty text gives one empty line, so the result is not empty. A newline at the very end adds no
// further line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  if (lines.empty()) lines.emplace_back();
  return lines;
}

}  // namespace

// ---- menu bar --------------------------------------------------------------------------

class MenuBarControl : public IControl {
 public:
  // Starts with an empty rectangle; Layout gives each control its real one.
  MenuBarControl(AppWindow& window) : IControl(IRECT()), window_(window) {}

  // The one place that fixes the "File" area: drawing, the click test and the menu's position all
  // use it.
  IRECT FileRect() const { return IRECT(mRECT.L, mRECT.T, mRECT.L + 52.f, mRECT.B); }

  void Draw(IGraphics& g) override {
    g.FillRect(kBarColour, mRECT);
    if (GetUI() && GetUI()->IsPopupMenuOpen()) g.FillRect(kBarHighlight, FileRect());
    g.DrawText(Label(EAlign::Center), "File", FileRect());
  }
  void OnMouseDown(float x, float y, const IMouseMod&) override {
    if (FileRect().Contains(x, y)) window_.OpenFileMenu();
  }
  bool OnKeyDown(float, float, const IKeyPress& key) override {
    return window_.HandleShortcut(key);
  }
  // The window's canvas changed size: every part follows it.
  void OnResize() override { window_.Layout(); }
  // The bar is redrawn because its highlight depends on the menu being open. An index that is no
  // menu action falls through RunMenuItem's default.
  void OnPopupMenuSelection(IPopupMenu* menu, int index) override {
    SetDirty();
    if (menu == &menu_) window_.RunMenuItem(index);
  }
  IPopupMenu& Menu() { return menu_; }

 private:
  AppWindow& window_;
  IPopupMenu menu_;
};

// ---- the editor's canvas inside the window ------------------------------------------------

class EditorViewControl : public IControl {
 public:
  EditorViewControl(AppWindow& window) : IControl(IRECT()), window_(window) {}

  void Draw(IGraphics& g) override {
    IGraphics* editor = window_.Editor();
    if (!editor) return;
    // Draw tells whether it painted anything. If it did not and the back buffer has not been
    // filled since the start or the last resize, a full frame is forced, or the copy below would
    // show an unpainted buffer.
    if (!editor->Draw() && !drawn_) editor->DrawFrame();
    drawn_ = true;
    // A view of the editor's back buffer, which stays the editor's.
    IBitmap view;
    // The empty deleter matters: when view goes out of scope, a normal one would destroy the
    // surface the editor still draws on.
    view.surface = std::shared_ptr<cairo_surface_t>(editor->Surface(), [](cairo_surface_t*) {});
    // The target takes the bitmap's size and not the view's, so the editor is copied unscaled even
    // when the plug-in's limits give it another size than the space below the bar.
    g.DrawFittedBitmap(view, IRECT(mRECT.L, mRECT.T, mRECT.L + static_cast<float>(view.W()),
                                   mRECT.T + static_cast<float>(view.H())));
  }
  // The editor's back buffer covers the view.
  bool IsOpaque() const override { return window_.Editor() != nullptr; }
  // Events come in window coordinates. Taking off the view's corner turns a click on that corner
  // into 0, 0 for the editor; the handlers below do the same.
  void OnMouseDown(float x, float y, const IMouseMod& m) override {
    if (auto* e = window_.Editor()) e->OnMouseDown(x - mRECT.L, y - mRECT.T, m);
  }
  void OnMouseUp(float x, float y, const IMouseMod& m) override {
    if (auto* e = window_.Editor()) e->OnMouseUp(x - mRECT.L, y - mRECT.T, m);
  }
  // Just the position is shifted; the two movement values are differences and are the same in both
  // coordinate systems.
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& m) override {
    if (auto* e = window_.Editor()) e->OnMouseDrag(x - mRECT.L, y - mRECT.T, dX, dY, m);
  }
  void OnMouseWheel(float x, float y, const IMouseMod& m, float d) override {
    if (auto* e = window_.Editor()) e->OnMouseWheel(x - mRECT.L, y - mRECT.T, m, d);
  }
  void OnMouseOver(float x, float y, const IMouseMod& m) override {
    IControl::OnMouseOver(x, y, m);
    if (auto* e = window_.Editor()) e->OnMouseOver(x - mRECT.L, y - mRECT.T, m);
  }
  void OnMouseOut() override {
    IControl::OnMouseOut();
    if (auto* e = window_.Editor()) e->OnMouseOut();
  }
  bool OnKeyDown(float x, float y, const IKeyPress& key) override {
    // The program's shortcuts come first, as a menu's accelerators do.
    if (window_.HandleShortcut(key)) return true;
    auto* e = window_.Editor();
    return e && e->OnKeyDown(x - mRECT.L, y - mRECT.T, key);
  }
  // Marks the back buffer as not yet filled, despite the name. Layout calls it after resizing the
  // editor, so the next Draw makes sure of a full frame.
  void Redrawn() { drawn_ = false; }

 private:
  AppWindow& window_;
  bool drawn_ = false;
};

// ---- message box -------------------------------------------------------------------------

class MessagePanel : public IControl {
 public:
  MessagePanel() : IControl(IRECT()) { Hide(true); }

  void Show(const std::string& text) {
    // The text can carry device names and system messages in any encoding, and the text drawing
    // needs valid UTF-8.
    text_ = common::MakeValidUtf8(text);
    Hide(false);
    SetDirty();
  }
  IRECT Box() const {
    // On a canvas 400 wide the box is 380 wide, leaving 10 on either side; from 480 up it keeps
    // its full 460.
    const float w = std::min(460.f, mRECT.W() - 20.f), h = 150.f;
    return IRECT::MakeXYWH(mRECT.MW() - w / 2, mRECT.MH() - h / 2, w, h);
  }
  IRECT OkRect() const {
    const IRECT b = Box();
    return IRECT(b.R - 96.f, b.B - 40.f, b.R - 16.f, b.B - 12.f);
  }
  void Draw(IGraphics& g) override {
    g.FillRect(kDimColour, mRECT);
    const IRECT b = Box();
    g.FillRect(kPanelColour, b);
    g.DrawRect(kPanelBorder, b);
    float y = b.T + 16.f;
    // Lines start 16 below the box's top and are 20 apart, and the button begins at 110. Four
    // lines end at 96 and fit above it.
    for (const std::string& line : SplitLines(text_)) {
      g.DrawText(Label(), line.c_str(), IRECT(b.L + 16.f, y, b.R - 16.f, y + 20.f));
      y += 20.f;
    }
    g.FillRect(kButtonColour, OkRect());
    g.DrawText(Label(EAlign::Center), "OK", OkRect());
  }
  void OnMouseDown(float x, float y, const IMouseMod&) override {
    if (OkRect().Contains(x, y)) Close();
  }
  // Reports every key as handled, so the box keeps the keyboard while it is shown.
  bool OnKeyDown(float, float, const IKeyPress& key) override {
    if (key.VK == kVK_RETURN || key.VK == kVK_ESCAPE || key.VK == kVK_SPACE) Close();
    return true;
  }
  void Close() {
    Hide(true);
    SetDirty();
  }

 private:
  std::string text_;
};

// ---- preferences -----------------------------------------------------------------------

class PreferencesPanel : public IControl {
 public:
  // Takes its numbers from AppWindow, whose PreferencesValueRect uses the same ones. The labels in
  // Draw rely on this order too.
  enum Row {
    kApi = AppWindow::kApiRow,
    kInput = AppWindow::kInputRow,
    kInputChannel = AppWindow::kInputChannelRow,
    kOutput = AppWindow::kOutputRow,
    kOutputChannels = AppWindow::kOutputChannelsRow,
    kRate = AppWindow::kRateRow,
    kBuffer = AppWindow::kBufferRow,
    kMidiIn = AppWindow::kMidiInRow,
    kMidiOut = AppWindow::kMidiOutRow,
    kRows = AppWindow::kPreferencesRows
  };

  PreferencesPanel(AppWindow& window) : IControl(IRECT()), window_(window) { Hide(true); }

  // edited_ is the working copy that the rows show and change. before_ is the state Cancel goes
  // back to if the audio API was switched in between.
  void Show() {
    edited_ = window_.Host().Settings();
    before_ = edited_;
    Refresh();
    Hide(false);
    SetDirty();
  }

  IRECT Box() const {
    const float w = std::min(560.f, mRECT.W() - 20.f), h = 420.f;
    // The top is held at 10 or more: on a canvas 300 high, centring would put it at 150 - 210 =
    // -60 and cut off the title.
    return IRECT::MakeXYWH(mRECT.MW() - w / 2, std::max(mRECT.T + 10.f, mRECT.MH() - h / 2), w, h);
  }
  IRECT RowValue(int row) const {
    const IRECT b = Box();
    // Row 0 starts 48 below the box's top and each further row 32 lower. The ninth ends at 48 +
    // 256 + 26 = 330, just above the status line at 344.
    const float y = b.T + 48.f + 32.f * static_cast<float>(row);
    return IRECT(b.L + 170.f, y, b.R - 16.f, y + 26.f);
  }
  IRECT Button(int i) const {  // 0 Cancel, 1 Apply, 2 OK
    const IRECT b = Box();
    // Counted from the right edge, in steps of 96 for a button of 86 and a gap of 10. In a box 560
    // wide OK spans 458 to 544 and Cancel 266 to 352.
    const float r = b.R - 16.f - 96.f * static_cast<float>(2 - i);
    return IRECT(r - 86.f, b.B - 42.f, r, b.B - 14.f);
  }

  void Draw(IGraphics& g) override {
    static const char* const kNames[kRows] = {"Audio API",     "Input device",    "Input channel",
                                              "Output device", "Output channels", "Sample rate",
                                              "Buffer size",   "MIDI input",      "MIDI output"};
    g.FillRect(kDimColour, mRECT);
    const IRECT b = Box();
    g.FillRect(kPanelColour, b);
    g.DrawRect(kPanelBorder, b);
    g.DrawText(Label(), "Preferences", IRECT(b.L + 16.f, b.T + 10.f, b.R, b.T + 36.f));
    for (int row = 0; row < kRows; ++row) {
      const IRECT v = RowValue(row);
      g.DrawText(Label(), kNames[row], IRECT(b.L + 16.f, v.T, v.L - 8.f, v.B));
      g.FillRect(kFieldColour, v);
      g.DrawRect(kPanelBorder, v);
      g.DrawText(Label(EAlign::Near, IO() ? kBarTextColour : kDisabledText),
                 (" " + Value(row)).c_str(), v);
    }
    g.DrawText(Label(EAlign::Near, kDisabledText), Status().c_str(),
               IRECT(b.L + 16.f, b.B - 76.f, b.R - 16.f, b.B - 50.f));
    static const char* const kButtons[3] = {"Cancel", "Apply", "OK"};
    for (int i = 0; i < 3; ++i) {
      // Cancel works in no-I/O mode as well, so the panel can be closed there; OnMouseDown applies
      // the same rule.
      const bool enabled = i == 0 || IO();
      g.FillRect(kButtonColour, Button(i));
      g.DrawText(Label(EAlign::Center, enabled ? kBarTextColour : kDisabledText), kButtons[i],
                 Button(i));
    }
  }

  // Draw and this method share RowValue and Button, so what is seen is what reacts. A click
  // anywhere else on the canvas does nothing, which keeps the panel modal.
  void OnMouseDown(float x, float y, const IMouseMod&) override {
    if (Button(0).Contains(x, y)) return Cancel();
    if (IO() && Button(1).Contains(x, y)) return Apply(false);
    if (IO() && Button(2).Contains(x, y)) return Apply(true);
    if (!IO()) return;
    for (int row = 0; row < kRows; ++row) {
      if (RowValue(row).Contains(x, y)) return OpenChoices(row);
    }
  }
  bool OnKeyDown(float, float, const IKeyPress& key) override {
    if (key.VK == kVK_ESCAPE) Cancel();
    if (key.VK == kVK_RETURN && IO()) Apply(true);
    return true;
  }
  void OnPopupMenuSelection(IPopupMenu* menu, int index) override {
    SetDirty();
    // A selection counts for this panel's own menu and an index within choices_; anything else,
    // such as a negative index, changes nothing.
    if (menu != &menu_ || index < 0 || index >= static_cast<int>(choices_.size())) return;
    Choose(openRow_, choices_[static_cast<std::size_t>(index)]);
  }

 private:
  bool IO() const { return !window_.Host().NoIO(); }

  // The words in parentheses are for display alone. The settings keep the empty string, which the
  // host takes as its default.
  std::string Value(int row) const {
    switch (row) {
      case kApi:
        return edited_.audioApi.empty() ? "(automatic)" : edited_.audioApi;
      case kInput:
        return edited_.inputDevice.empty() ? "(default)" : edited_.inputDevice;
      case kInputChannel:
        return std::to_string(edited_.inputChannel);
      case kOutput:
        return edited_.outputDevice.empty() ? "(default)" : edited_.outputDevice;
      case kOutputChannels:
        return PairName(edited_.outputChannel);
      case kRate:
        return std::to_string(edited_.sampleRate) + " Hz";
      case kBuffer:
        return std::to_string(edited_.bufferSize) + " frames";
      case kMidiIn:
        return edited_.midiInput.empty() ? "(none)" : edited_.midiInput;
      case kMidiOut:
        return edited_.midiOutput.empty() ? "(none)" : edited_.midiOutput;
      default:
        return {};
    }
  }

  // Shows what the stream really runs at, which can differ from the rate and buffer rows when the
  // device chose other values.
  std::string Status() const {
    AppHost& host = window_.Host();
    if (!IO()) return "No audio or MIDI devices in this mode (--no-io, --screenshot).";
    if (!host.StreamRunning()) return "Audio is stopped.";
    return "Running at " + std::to_string(static_cast<int>(host.StreamSampleRate())) + " Hz, " +
           std::to_string(host.StreamBufferFrames()) + " frames a period.";
  }

  // "3 + 4" for the pair from channel 3, "5" where the device has no channel after it.
  std::string PairName(int first) const {
    // With five outputs, 3 gives "3 + 4" and 5 gives "5". A device that is not listed has 0
    // channels here, and the pair is then shown in full.
    const int n = ChosenDevice(edited_.outputDevice, true).outputChannels;
    if (n > 0 && first + 1 > n) return std::to_string(first);
    return std::to_string(first) + " + " + std::to_string(first + 1);
  }

  // The listed device of that name, or the default one for an empty name; an empty entry
  // when none is listed.
  AudioDeviceEntry ChosenDevice(const std::string& name, bool output) const {
    for (const auto& d : devices_) {
      // A device must have channels in the wanted direction, since the same name may be listed
      // once for input and once for output.
      const bool hasChannels = (output ? d.outputChannels : d.inputChannels) > 0;
      if (hasChannels &&
          (name.empty() ? (output ? d.isDefaultOutput : d.isDefaultInput) : d.name == name))
        return d;
    }
    return {};
  }

  // The lists are snapshots, so a device plugged in while the panel is open shows up after the
  // next Show, Apply or change of API.
  void Refresh() {
    AppHost& host = window_.Host();
    devices_ = host.ListAudioDevices();
    midiIns_ = host.ListMidiInputs();
    midiOuts_ = host.ListMidiOutputs();
  }

  // Fills choices_ with the raw setting values and menu_ with their display texts, line for line,
  // so the index of a selection finds its value.
  void OpenChoices(int row) {
    choices_.clear();
    switch (row) {
      case kApi:
        // The empty entry comes first and stands for automatic; the loop that fills the menu gives
        // it a readable text.
        choices_.push_back("");
        for (const auto& name : AppHost::AudioApiNames()) choices_.push_back(name);
        break;
      case kInput:
      case kOutput:
        choices_.push_back("");
        for (const auto& d : devices_) {
          if ((row == kInput ? d.inputChannels : d.outputChannels) > 0) choices_.push_back(d.name);
        }
        break;
      case kInputChannel: {
        // Every channel the input device has (one at least, so the row always opens).
        const int n = std::max(1, ChosenDevice(edited_.inputDevice, false).inputChannels);
        for (int c = 1; c <= n; ++c) choices_.push_back(std::to_string(c));
        break;
      }
      case kOutputChannels: {
        // Pairs from the first channel on; a last odd channel plays alone.
        const int n = std::max(1, ChosenDevice(edited_.outputDevice, true).outputChannels);
        // Five channels give the starts 1, 3 and 5, shown as "1 + 2", "3 + 4" and "5".
        for (int c = 1; c <= n; c += 2) choices_.push_back(std::to_string(c));
        break;
      }
      case kRate: {
        std::vector<int> rates;
        for (const auto& d : devices_) {
          if (d.name == edited_.outputDevice || (edited_.outputDevice.empty() && d.isDefaultOutput))
            rates = d.sampleRates;
        }
        // Used when the chosen device is not listed or names no rates, so the row still offers
        // something.
        if (rates.empty()) rates = {44100, 48000, 88200, 96000};
        for (int r : rates) choices_.push_back(std::to_string(r));
        break;
      }
      case kBuffer:
        // A size from the settings file that is not in this list is still shown in the row and
        // stays until another one is picked.
        for (int n : {32, 64, 128, 256, 512, 1024, 2048}) choices_.push_back(std::to_string(n));
        break;
      case kMidiIn:
      case kMidiOut:
        choices_.push_back("");
        for (const auto& p : row == kMidiIn ? midiIns_ : midiOuts_) choices_.push_back(p);
        break;
      default:
        return;
    }
    menu_.Clear();
    for (const auto& c : choices_) {
      // stoi sees just the numbers put in above, since the output channel row has no empty entry.
      const std::string shown = row == kOutputChannels              ? PairName(std::stoi(c))
                                : !c.empty()                        ? c
                                : row == kMidiIn || row == kMidiOut ? "(none)"
                                : row == kApi                       ? "(automatic)"
                                                                    : "(default)";
      menu_.AddItem(shown.c_str());
    }
    // Set before the menu opens, because OnPopupMenuSelection needs it to tell which row the
    // answer belongs to.
    openRow_ = row;
    const IRECT v = RowValue(row);
    // The rectangle has no width or height: it is the lower left corner of the field, where the
    // menu opens.
    GetUI()->CreatePopupMenu(*this, menu_, IRECT(v.L, v.B, v.L, v.B));
  }

  // value is a raw entry of choices_, not the shown text. Apart from the API row this changes
  // edited_ alone; the host learns of it in Apply.
  void Choose(int row, const std::string& value) {
    switch (row) {
      case kApi:
        if (value != edited_.audioApi) {
          // Another API has other devices: start its driver to list them.
          edited_.audioApi = value;
          // Device names belong to the API that listed them, so both go back to the default.
          edited_.inputDevice.clear();
          edited_.outputDevice.clear();
          AppHost& host = window_.Host();
          // Starts from the host's settings and not from edited_, so other unsaved edits do not
          // reach the host yet.
          AppSettings s = host.Settings();
          s.audioApi = value;
          host.SetSettings(s);
          // This closes the running stream, so audio is stopped until a later Apply opens it, or
          // Cancel does so after restoring the old API.
          host.StartAudioDriver();
          // The MIDI system follows the audio API, JACK or ALSA, so its objects are created again
          // and its ports listed anew.
          host.StartMidi();
          Refresh();
        }
        break;
      case kInput:
        // Another device may have fewer channels: its first is the safe start.
        if (value != edited_.inputDevice) edited_.inputChannel = 1;
        edited_.inputDevice = value;
        break;
      case kInputChannel:
        edited_.inputChannel = std::stoi(value);
        break;
      case kOutput:
        // The pair starts over with the device, for the same reason as the input channel.
        if (value != edited_.outputDevice) edited_.outputChannel = 1;
        edited_.outputDevice = value;
        break;
      case kOutputChannels:
        edited_.outputChannel = std::stoi(value);
        break;
      case kRate:
        edited_.sampleRate = std::stoi(value);
        break;
      case kBuffer:
        edited_.bufferSize = std::stoi(value);
        break;
      case kMidiIn:
        edited_.midiInput = value;
        break;
      case kMidiOut:
        edited_.midiOutput = value;
        break;
      default:
        break;
    }
  }

  void Apply(bool close) {
    AppHost& host = window_.Host();
    // Two cases need fresh drivers: Choose has already moved the host to another API than before_,
    // or edited_ names one the host does not use yet. From "alsa" to "jack" the first holds,
    // because the host is on "jack" by now.
    const bool apiChanged = host.Settings().audioApi != before_.audioApi ||
                            edited_.audioApi != host.Settings().audioApi;
    host.SetSettings(edited_);
    bool ok = true;
    if (apiChanged) ok = host.StartAudioDriver() && host.StartMidi();
    // Stands on the left of &&, so it runs whatever the step before gave, while ok still keeps an
    // earlier failure.
    ok = host.ApplyAudioDeviceSettings() && ok;
    const bool midiOk = host.SelectMidiInput() && host.SelectMidiOutput();
    // Saved even when a device failed to open, so the user's choice is there at the next start,
    // perhaps with the device plugged in.
    host.SaveSettings();
    // From here on the applied settings are the state to return to; Cancel after Apply does not
    // take them back.
    before_ = edited_;
    Refresh();
    SetDirty();
    if (!ok) {
      Hide(true);
      // An audio failure is reported ahead of a MIDI one, and the panel closes so that the message
      // stands alone.
      window_.ShowMessage("Please check the audio settings\n" + host.LastError());
      return;
    }
    if (!midiOk) {
      Hide(true);
      window_.ShowMessage("Please check the MIDI settings\n" + host.LastError());
      return;
    }
    if (close) Hide(true);
  }

  void Cancel() {
    AppHost& host = window_.Host();
    if (host.Settings().audioApi != before_.audioApi) {
      // The API was switched to list its devices: go back to what was running.
      host.SetSettings(before_);
      // Needs the settings put back just above, since each of these calls reads them from the
      // host. The drivers come before the device and the ports, which are opened on the new
      // objects.
      host.StartAudioDriver();
      host.StartMidi();
      host.ApplyAudioDeviceSettings();
      host.SelectMidiInput();
      host.SelectMidiOutput();
    }
    Hide(true);
    SetDirty();
  }

  AppWindow& window_;
  AppSettings edited_, before_;
  std::vector<AudioDeviceEntry> devices_;
  std::vector<std::string> midiIns_, midiOuts_;
  // The values behind the lines of menu_, by index; valid for the row in openRow_ until
  // OpenChoices fills them again.
  std::vector<std::string> choices_;
  IPopupMenu menu_;
  int openRow_ = -1;
};

// ---- AppWindow ---------------------------------------------------------------------------

AppWindow::AppWindow(AppHost& host, AppFileActions actions, std::string resourceFolder)
    : host_(host),
      actions_(std::move(actions)),
      resourceFolder_(std::move(resourceFolder)),
      frame_(1, 1) {}

AppWindow::~AppWindow() {
  // The editor holds a plain pointer to the window as its platform, so it is cleared before the
  // window goes. After Run, window_ is already null and this is skipped.
  if (window_ && editor_.graphics) editor_.graphics->SetPlatform(nullptr);
  window_.reset();
  CloseEditorGraphics(host_.Plugin(), editor_);
}

// Must succeed before Run, which returns at once without a window. The editor is opened first
// because the window takes its size from it.
bool AppWindow::Open(std::string* error) {
  editor_ = OpenEditorGraphics(host_.Plugin(), resourceFolder_);
  frame_.SetResourcePath(resourceFolder_);
  frame_.LoadFont(kDefaultFontName, "iosevka-latin-400-normal.ttf");
  menuBar_ = static_cast<MenuBarControl*>(frame_.AttachControl(new MenuBarControl(*this)));
  editorView_ = static_cast<EditorViewControl*>(frame_.AttachControl(new EditorViewControl(*this)));
  // The panels are attached after the bar and the view because they cover the whole canvas, and
  // the message box comes last so that it can cover the preferences too.
  preferences_ = static_cast<PreferencesPanel*>(frame_.AttachControl(new PreferencesPanel(*this)));
  message_ = static_cast<MessagePanel*>(frame_.AttachControl(new MessagePanel()));
  frame_.SetIdleFunction([this] { OnTick(); });

  X11WindowOptions options;
  options.title = "Vorlex";
  options.width = editor_.graphics->Width();
  options.height = editor_.graphics->Height() + kMenuBarHeight;
  // The window manager keeps the window within the editor's limits (plus the menu bar), so
  // the editor is never cut off or squeezed.
  const PluginConfig& config = host_.Plugin().GetConfig();
  // A limit is passed on when both its dimensions are positive; otherwise the window options keep
  // their own default.
  if (config.plugMinWidth > 0 && config.plugMinHeight > 0) {
    options.minWidth = config.plugMinWidth;
    options.minHeight = config.plugMinHeight + kMenuBarHeight;
  }
  if (config.plugMaxWidth > 0 && config.plugMaxHeight > 0) {
    options.maxWidth = config.plugMaxWidth;
    options.maxHeight = config.plugMaxHeight + kMenuBarHeight;
  }
  window_ = X11Window::Open(frame_, options, error);
  if (!window_) return false;
  // The window's close button takes the same path as Quit in the menu, with the same question to
  // the user.
  window_->SetCloseFunction([this] { RequestQuit(); });
  editor_.graphics->SetPlatform(window_.get());
  Layout();
  return true;
}

// Called once by Open and later through MenuBarControl::OnResize. It reads the size from frame_
// and uses the control pointers untested, so the controls must be attached first.
void AppWindow::Layout() {
  const float w = static_cast<float>(frame_.Width()), h = static_cast<float>(frame_.Height());
  const float bar = static_cast<float>(kMenuBarHeight);
  menuBar_->SetTargetAndDrawRECTs(IRECT(0.f, 0.f, w, bar));
  // A window lower than the menu bar would give a negative height; this makes it zero.
  editorView_->SetTargetAndDrawRECTs(IRECT(0.f, bar, w, std::max(bar, h)));
  preferences_->SetTargetAndDrawRECTs(IRECT(0.f, 0.f, w, h));
  message_->SetTargetAndDrawRECTs(IRECT(0.f, 0.f, w, h));
  IGraphics* editor = editor_.graphics.get();
  if (!editor) return;
  // The editor follows the window below the menu bar, within the plug-in's size limits.
  IPluginBase& plugin = host_.Plugin();
  const int editorW = std::max(1, frame_.Width());
  const int editorH = std::max(1, frame_.Height() - kMenuBarHeight);
  // Without a real change nothing is resized, which saves making a new back buffer and drawing a
  // full frame.
  if (editorW != editor->Width() || editorH != editor->Height()) {
    plugin.SetEditorSize(editorW, editorH);
    // Asks the plug-in for its size after SetEditorSize, because it may have held the request to
    // its own limits.
    editor->Resize(plugin.GetEditorWidth(), plugin.GetEditorHeight(), editor->GetDrawScale());
    plugin.OnParentWindowResize(editorW, editorH);
    editorView_->Redrawn();
  }
}

void AppWindow::OnTick() {
  // The flag is set from outside and polled on each tick. It ends the program without the question
  // RequestQuit asks.
  if (stopFlag_ && stopFlag_->load()) quit_ = true;
  if (quit_ && window_) window_->Quit();
  const auto now = Clock::now();
  if (IGraphics* editor = editor_.graphics.get()) {
    editor->OnTimer();
    IdleTimer& idle = host_.Plugin().GetIdleTimer();
    // The frame may tick more often than the plug-in wants, so its idle timer runs at its own
    // interval.
    if (now - lastIdleTick_ >= std::chrono::milliseconds(idle.IntervalMs())) {
      lastIdleTick_ = now;
      idle.Tick();
    }
    // What the editor redraws now is all the window needs to show again of it.
    if (editor->IsDirty() && editor->Draw()) {
      // The drawn area is in the editor's coordinates and is moved to the view's place in the
      // window. The view's next Draw then copies a buffer that is already up to date.
      const IRECT& view = editorView_->GetRECT();
      frame_.SetDirtyRect(editor->LastDrawnRect().GetTranslated(view.L, view.T));
    }
  }
  if (deferred_.action) {
    // The delay counts from the first tick that finds a frame on screen, not from the request:
    // with a delay of 200 and that tick at 1000 ms, the action is due at 1200.
    if (!deferred_.armed && window_ && window_->PresentedFrames() > 0) {
      deferred_.armed = true;
      deferred_.due = now + std::chrono::milliseconds(deferred_.delayMs);
    }
    if (deferred_.armed && now >= deferred_.due) {
      // Moved out and cleared before the call, so the action runs once and may itself set a new
      // one through AfterFirstFrame.
      auto action = std::move(deferred_.action);
      deferred_.action = nullptr;
      action();
    }
  }
}

void AppWindow::Run() {
  if (!window_) return;
  window_->RunUntil([this] { return quit_; }, -1);
  // The editor closes first (the plug-in keeps its size), then the window.
  if (editor_.graphics) editor_.graphics->SetPlatform(nullptr);
  CloseEditorGraphics(host_.Plugin(), editor_);
  window_.reset();
}

// confirmQuit receives the rest of the quit as a function and may call it later or not at all, so
// a dialog can stay open meanwhile. Without it the program quits at once.
void AppWindow::RequestQuit() {
  if (actions_.confirmQuit) {
    actions_.confirmQuit([this] { Quit(); });
  } else {
    Quit();
  }
}

// Holds one action: a second call replaces one still waiting. A negative delay counts as 0.
void AppWindow::AfterFirstFrame(int delayMs, std::function<void()> action) {
  deferred_ = Deferred{std::max(0, delayMs), std::move(action), false, {}};
}

// The text also goes to stderr, so it is not lost when this is called before Open has made the
// message box.
void AppWindow::ShowMessage(const std::string& text) {
  std::fprintf(stderr, "Vorlex: %s\n", text.c_str());
  if (message_) message_->Show(text);
}

void AppWindow::ShowPreferences() {
  if (preferences_) preferences_->Show();
}

bool AppWindow::PreferencesShown() const {
  return preferences_ && !preferences_->IsHidden();
}

// Lets code outside the panel find a row on the canvas. Before Open there is no panel, and the
// rectangle is empty.
IRECT AppWindow::PreferencesValueRect(int row) const {
  return preferences_ ? preferences_->RowValue(row) : IRECT();
}

IRECT AppWindow::PreferencesButtonRect(int button) const {
  return preferences_ ? preferences_->Button(button) : IRECT();
}

bool AppWindow::MessageShown() const {
  return message_ && !message_->IsHidden();
}

int AppWindow::PresentedFrames() const {
  return window_ ? window_->PresentedFrames() : 0;
}

// Returns true for its four letters even if the action behind one is not set, so those keys do not
// go on to the editor.
bool AppWindow::HandleShortcut(const IKeyPress& key) {
  if (!key.C || key.A) return false;
  switch (key.VK) {
    case 'O':
      RunMenuItem(kOpen);
      return true;
    case 'S':
      RunMenuItem(key.S ? kSaveAs : kSave);
      return true;
    case 'P':
      RunMenuItem(kPreferences);
      return true;
    case 'Q':
      RunMenuItem(kQuit);
      return true;
    default:
      return false;
  }
}

// Builds the menu anew at each opening, so an entry is greyed out whenever its action is not set
// at that moment.
void AppWindow::OpenFileMenu() {
  IPopupMenu& menu = menuBar_->Menu();
  menu.Clear();
  const bool enabled[] = {bool(actions_.open), bool(actions_.save), bool(actions_.saveAs)};
  for (int i = 0; i <= kQuit; ++i) {
    if (i == kSep1 || i == kSep2) {
      menu.AddSeparator();
    } else {
      // The test on i comes first and keeps the index inside enabled, which has entries for the
      // first three items alone.
      menu.AddItem(kMenuLabels[i], i <= kSaveAs && !enabled[i]);
    }
  }
  const IRECT r = menuBar_->FileRect();
  frame_.CreatePopupMenu(*menuBar_, menu, IRECT(r.L, r.B, r.L, r.B));
}

// The common end of the menu and the shortcuts. The greyed state does not stop a shortcut, so each
// file action is tested here again.
void AppWindow::RunMenuItem(int index) {
  switch (index) {
    case kOpen:
      if (actions_.open) actions_.open();
      break;
    case kSave:
      if (actions_.save) actions_.save();
      break;
    case kSaveAs:
      if (actions_.saveAs) actions_.saveAs();
      break;
    case kPreferences:
      ShowPreferences();
      break;
    case kQuit:
      RequestQuit();
      break;
    default:
      break;
  }
  // An action may have changed what is shown, so the whole window is drawn again.
  frame_.SetAllDirty();
}

}  // namespace kit
