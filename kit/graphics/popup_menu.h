#pragma once
// Popup menus: the menu data (IPopupMenu) and the in-canvas menu that shows one (PopupMenuView).
// The view is a state machine over mouse and key events with its own layout, so it works and
// can be tested without a display. GUI thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/graphics/geometry.h"

namespace kit {

class IGraphics;
class IControl;

class IPopupMenu {
 public:
  struct Item {
    std::string text;
    bool disabled = false;
    bool separator = false;
    std::unique_ptr<IPopupMenu> submenu;  // owned
  };

  explicit IPopupMenu(const char* title = "") : title_(title ? title : "") {}
  IPopupMenu(const IPopupMenu&) = delete;
  IPopupMenu& operator=(const IPopupMenu&) = delete;

  const std::string& GetTitle() const { return title_; }
  void SetTitle(const char* title) { title_ = title ? title : ""; }

  // Removes every item; submenus are deleted with their items.
  void Clear() {
    items_.clear();
    chosen_ = -1;
  }
  // Each returns the new item's index; indexes count separators.
  int AddItem(const char* text, bool disabled = false);
  int AddSeparator();
  // The menu takes ownership of `submenu` (null makes a plain, disabled item).
  int AddSubmenu(const char* text, IPopupMenu* submenu);
  int AddSubmenu(const char* text, std::unique_ptr<IPopupMenu> submenu);

  int NItems() const { return static_cast<int>(items_.size()); }
  // Null for an index out of range.
  const Item* GetItem(int index) const;
  IPopupMenu* GetSubmenu(int index) const;
  bool IsSelectable(int index) const;  // an enabled item that is not a separator

  // The index chosen the last time this menu reported a choice; -1 after a dismissal.
  int ChosenItemIndex() const { return chosen_; }
  void SetChosenItemIndex(int index) { chosen_ = index; }

 private:
  std::string title_;
  std::vector<Item> items_;
  int chosen_ = -1;
};

// The open menu of one canvas: the root panel and the chain of open submenus. Panels stay
// inside the window: a submenu that does not fit on the right opens to the left, and a panel
// taller than the window scrolls (arrow rows at its ends, the wheel, the keys).
class PopupMenuView {
 public:
  // Text width of an item label in the menu font.
  using Measure = std::function<float(const std::string&)>;

  // What an event asks the canvas to report to the control that opened the menu.
  struct Report {
    bool pending = false;
    IControl* control = nullptr;
    IPopupMenu* menu = nullptr;  // the menu or submenu holding the choice; null = dismissed
    int index = -1;
  };

  static constexpr float kFontSize = 14.f;
  static constexpr float kItemHeight = 22.f;
  static constexpr float kSeparatorHeight = 9.f;
  static constexpr float kArrowRowHeight = 16.f;
  static constexpr float kPadding = 12.f;
  static constexpr float kSubmenuArrowWidth = 18.f;
  static constexpr float kMinWidth = 120.f;
  static constexpr float kBorder = 1.f;
  static constexpr int kWheelItems = 3;

  void Open(IControl* control, IPopupMenu* menu, float x, float y, float windowW, float windowH,
            Measure measure);
  // Closes without a report (the window goes away or the canvas is cleared).
  void Close();
  bool IsOpen() const { return !levels_.empty(); }
  IControl* Owner() const { return control_; }

  Report MouseDown(float x, float y);
  Report MouseUp(float x, float y);
  void MouseMove(float x, float y);
  void MouseDrag(float x, float y) {
    MouseMove(x, y);
    travelled_ = true;
  }
  void MouseWheel(float x, float y, float delta);
  Report Key(const IKeyPress& key);
  // The window changed size: the menu is dismissed.
  Report WindowResized();
  // Closes the menu and reports a dismissal.
  Report Dismiss();

  void Draw(IGraphics& g) const;

  // Geometry and state, for drawing and tests.
  int Levels() const { return static_cast<int>(levels_.size()); }
  IPopupMenu* LevelMenu(int level) const;
  IRECT PanelRect(int level) const;
  // The item's rect when it is visible, else an empty rect.
  IRECT ItemRect(int level, int index) const;
  int Highlighted(int level) const;
  int FirstVisible(int level) const;
  bool Scrolls(int level) const;

 private:
  struct Level {
    IPopupMenu* menu = nullptr;
    int parentIndex = -1;  // the item of the level below that opened this one
    IRECT rect;
    bool scrolls = false;
    int first = 0;
    int highlight = -1;
  };

  Level MakeLevel(IPopupMenu* menu, float x, float y, const IRECT* parent) const;
  float ItemHeight(const IPopupMenu& menu, int index) const;
  IRECT ContentRect(const Level& level) const;
  int LastVisible(const Level& level) const;  // exclusive
  void HitTest(float x, float y, int* level, int* index, int* arrow) const;
  void Scroll(Level& level, int items);
  void EnsureVisible(Level& level, int index);
  void OpenSubmenu(int level, int index);
  void Truncate(int levels);
  void Validate();
  int ActiveLevel() const;
  int NextSelectable(const Level& level, int from, int step) const;
  Report Choose(int level, int index);

  std::vector<Level> levels_;
  IControl* control_ = nullptr;
  float windowW_ = 0.f, windowH_ = 0.f;
  Measure measure_;
  int pressLevel_ = -1, pressIndex_ = -1;
  bool travelled_ = false;
  float openX_ = 0.f, openY_ = 0.f;
};

}  // namespace kit
