/*
 * Builds menus as trees of owned items and runs the open one as a stack of panels, the root at
 * index 0 and each open submenu above its parent. Open lays out the root; input handlers then call
 * Validate, locate the pointer or the active panel, and grow or cut the stack. A choice or a
 * dismissal empties the stack and comes back as a Report for the caller to deliver, so no control
 * is called from here. Drawing and hit testing share ContentRect, LastVisible and ItemRect, which
 * keeps what is shown and what can be clicked in step.
 */
#include "kit/graphics/popup_menu.h"

#include <algorithm>
#include <cmath>

#include "kit/graphics/graphics.h"

namespace kit {

// ---- IPopupMenu ----

int IPopupMenu::AddItem(const char* text, bool disabled) {
  Item item;
  item.text = text ? text : "";
  item.disabled = disabled;
  items_.push_back(std::move(item));
  return NItems() - 1;
}

int IPopupMenu::AddSeparator() {
  Item item;
  item.separator = true;
  items_.push_back(std::move(item));
  return NItems() - 1;
}

int IPopupMenu::AddSubmenu(const char* text, IPopupMenu* submenu) {
  // Wraps the raw pointer before anything can throw, so the submenu is freed even if adding the
  // item fails.
  return AddSubmenu(text, std::unique_ptr<IPopupMenu>(submenu));
}

int IPopupMenu::AddSubmenu(const char* text, std::unique_ptr<IPopupMenu> submenu) {
  Item item;
  item.text = text ? text : "";
  item.disabled = submenu == nullptr;
  item.submenu = std::move(submenu);
  items_.push_back(std::move(item));
  return NItems() - 1;
}

const IPopupMenu::Item* IPopupMenu::GetItem(int index) const {
  if (index < 0 || index >= NItems()) return nullptr;
  return &items_[static_cast<size_t>(index)];
}

IPopupMenu* IPopupMenu::GetSubmenu(int index) const {
  const Item* item = GetItem(index);
  // A disabled item hides its submenu, so it cannot be opened, and Validate closes one that is
  // already open when its item becomes disabled.
  return item && !item->disabled ? item->submenu.get() : nullptr;
}

bool IPopupMenu::IsSelectable(int index) const {
  const Item* item = GetItem(index);
  return item && !item->separator && !item->disabled;
}

// ---- PopupMenuView: layout ----

float PopupMenuView::ItemHeight(const IPopupMenu& menu, int index) const {
  const IPopupMenu::Item* item = menu.GetItem(index);
  return item && item->separator ? kSeparatorHeight : kItemHeight;
}

// Sizes a panel from its labels and rows, then fits it into the window. In a 400 by 300 window, a
// 120 wide submenu of a parent spanning 230 to 350 would start at 349 and end at 469, so it flips
// to 230 - 120 + 1 = 111. When the left side has no room either, it is set against the window's
// right edge and may cover its parent.
PopupMenuView::Level PopupMenuView::MakeLevel(IPopupMenu* menu, float x, float y,
                                              const IRECT* parent) const {
  Level level;
  level.menu = menu;
  float textWidth = 0.f;
  bool hasSubmenus = false;
  float contentHeight = 0.f;
  for (int i = 0; i < menu->NItems(); ++i) {
    const IPopupMenu::Item* item = menu->GetItem(i);
    contentHeight += ItemHeight(*menu, i);
    if (item->separator) continue;
    if (measure_) textWidth = std::max(textWidth, measure_(item->text));
    if (item->submenu) hasSubmenus = true;
  }
  const float W = std::max(windowW_, 1.f), H = std::max(windowH_, 1.f);
  float width =
      textWidth + 2.f * kPadding + (hasSubmenus ? kSubmenuArrowWidth : 0.f) + 2.f * kBorder;
  width = std::min(std::max(width, kMinWidth), W);
  float height = contentHeight + 2.f * kBorder;
  // An empty menu still shows one blank row, 24 pixels with its borders.
  if (menu->NItems() == 0) height = kItemHeight + 2.f * kBorder;
  // Twenty plain items need 442 pixels; in a 300 pixel window the panel is cut to 300 and scrolls.
  // Borders and arrow rows leave 266 for items, enough for twelve.
  if (height > H) {
    level.scrolls = true;
    height = H;
  }

  float left = x;
  if (parent) {
    left = parent->R - kBorder;
    if (left + width > W) left = parent->L - width + kBorder;  // flip to the left side
    if (left < 0.f) left = W - width;
  } else if (left + width > W) {
    left = W - width;
  }
  left = std::max(0.f, left);
  // Moves a panel that would pass the bottom edge up. The height is already capped at the
  // window's, so the later clamp to zero cannot push the bottom out again.
  float top = std::min(y, H - height);
  top = std::max(0.f, top);
  level.rect = IRECT(left, top, left + width, top + height);
  return level;
}

IRECT PopupMenuView::ContentRect(const Level& level) const {
  IRECT r(level.rect.L + kBorder, level.rect.T + kBorder, level.rect.R - kBorder,
          level.rect.B - kBorder);
  if (level.scrolls) {
    r.T += kArrowRowHeight;
    r.B -= kArrowRowHeight;
  }
  return r;
}

int PopupMenuView::LastVisible(const Level& level) const {
  const IRECT content = ContentRect(level);
  float y = content.T;
  int i = level.first;
  const int n = level.menu->NItems();
  while (i < n) {
    const float h = ItemHeight(*level.menu, i);
    // The small tolerance keeps rounding in the summed heights from dropping a last row that fits
    // exactly.
    if (y + h > content.B + 0.01f) break;
    y += h;
    ++i;
  }
  return std::max(i, std::min(level.first + 1, n));  // at least one item shows
}

IRECT PopupMenuView::ItemRect(int levelIndex, int index) const {
  if (levelIndex < 0 || levelIndex >= Levels()) return IRECT();
  const Level& level = levels_[static_cast<size_t>(levelIndex)];
  // Items scrolled out of view get an empty rectangle, so a caller that needs a position must
  // bring the item into view first.
  if (index < level.first || index >= LastVisible(level)) return IRECT();
  const IRECT content = ContentRect(level);
  float y = content.T;
  for (int i = level.first; i < index; ++i) y += ItemHeight(*level.menu, i);
  return IRECT(content.L, y, content.R, y + ItemHeight(*level.menu, index));
}

void PopupMenuView::HitTest(float x, float y, int* levelOut, int* indexOut, int* arrowOut) const {
  *levelOut = -1;
  *indexOut = -1;
  *arrowOut = 0;
  // Searches from the deepest panel down, the reverse of the drawing order, so that where panels
  // overlap the one on top gets the pointer.
  for (int l = Levels() - 1; l >= 0; --l) {
    const Level& level = levels_[static_cast<size_t>(l)];
    if (!level.rect.Contains(x, y)) continue;
    *levelOut = l;
    if (level.scrolls) {
      const IRECT content = ContentRect(level);
      if (y < content.T) {
        *arrowOut = -1;
        return;
      }
      if (y >= content.B) {
        *arrowOut = 1;
        return;
      }
    }
    for (int i = level.first, last = LastVisible(level); i < last; ++i) {
      if (ItemRect(l, i).Contains(x, y)) {
        *indexOut = i;
        return;
      }
    }
    // Inside a panel but on no item, such as on its border: the level is reported with index -1,
    // and panels underneath are not tried.
    return;
  }
}

// ---- PopupMenuView: state ----

void PopupMenuView::Open(IControl* control, IPopupMenu* menu, float x, float y, float windowW,
                         float windowH, Measure measure) {
  // Panels of a menu still open are dropped without a report, and a null menu leaves the view
  // closed.
  levels_.clear();
  if (!menu) return;
  control_ = control;
  windowW_ = windowW;
  windowH_ = windowH;
  measure_ = std::move(measure);
  pressLevel_ = pressIndex_ = -1;
  travelled_ = false;
  openX_ = std::isfinite(x) ? x : 0.f;
  openY_ = std::isfinite(y) ? y : 0.f;
  levels_.push_back(MakeLevel(menu, openX_, openY_, nullptr));
}

void PopupMenuView::Close() {
  levels_.clear();
  control_ = nullptr;
  pressLevel_ = pressIndex_ = -1;
}

void PopupMenuView::Truncate(int levels) {
  // Only ever shortens the stack: Truncate(l + 1) keeps level l and closes everything above it.
  // References to the kept levels stay valid, which the event handlers rely on.
  if (levels < Levels()) levels_.resize(static_cast<size_t>(std::max(levels, 0)));
}

// The owner may change a menu while it is open: drop submenu levels that no longer belong to
// their parent item and keep indexes inside the item counts.
void PopupMenuView::Validate() {
  // Goes upwards from the root so that each parent is confirmed before its menu is queried. The
  // child's menu may have been deleted along with its item, so its pointer is only compared here,
  // not followed.
  for (int l = 1; l < Levels(); ++l) {
    const Level& parent = levels_[static_cast<size_t>(l - 1)];
    if (parent.menu->GetSubmenu(levels_[static_cast<size_t>(l)].parentIndex) !=
        levels_[static_cast<size_t>(l)].menu) {
      Truncate(l);
      break;
    }
  }
  for (Level& level : levels_) {
    const int n = level.menu->NItems();
    if (level.highlight >= n || !level.menu->IsSelectable(level.highlight)) level.highlight = -1;
    level.first = std::clamp(level.first, 0, std::max(0, n - 1));
  }
}

// Picks the panel that gets the keys: the deepest one with a highlight, else the root. A submenu
// opened by hovering has no highlight yet, so the keys stay with its parent.
int PopupMenuView::ActiveLevel() const {
  for (int l = Levels() - 1; l > 0; --l) {
    if (levels_[static_cast<size_t>(l)].highlight >= 0) return l;
  }
  return 0;
}

int PopupMenuView::NextSelectable(const Level& level, int from, int step) const {
  const int n = level.menu->NItems();
  if (n == 0) return -1;
  int i = from;
  for (int k = 0; k < n; ++k) {
    // Wraps at both ends, also for the outside starts -1 and n. With five items, -1 stepping down
    // gives 0, while 5 or 0 stepping up gives 4. The n steps end on the starting item, so a lone
    // selectable item finds itself again.
    i = ((i + step) % n + n) % n;
    if (level.menu->IsSelectable(i)) return i;
  }
  return -1;
}

void PopupMenuView::Scroll(Level& level, int items) {
  const int n = level.menu->NItems();
  if (!level.scrolls || n == 0) return;
  // The largest first index that still fills the panel.
  int maxFirst = n - 1;
  {
    // Adds heights from the last item backwards until the panel is full. With twenty plain items
    // and room for twelve, the last start is index 8, so scrolling stops with item 19 on the
    // bottom row.
    const IRECT content = ContentRect(level);
    float h = 0.f;
    for (int i = n - 1; i >= 0; --i) {
      h += ItemHeight(*level.menu, i);
      if (h > content.H() + 0.01f) break;
      maxFirst = i;
    }
  }
  level.first = std::clamp(level.first + items, 0, maxFirst);
}

// Scrolls by the least amount that shows the item: one above becomes the first row, one below ends
// up as the last. With twelve rows from 0, asking for item 12 moves the start to 1. An index of -1
// changes nothing.
void PopupMenuView::EnsureVisible(Level& level, int index) {
  if (index < 0) return;
  if (index < level.first) {
    level.first = index;
    return;
  }
  while (index >= LastVisible(level) && level.first < index) ++level.first;
}

// Replaces whatever is open above levelIndex with the item's submenu. The push at the end may move
// the whole stack, so a caller must not use a Level reference it took before this call.
void PopupMenuView::OpenSubmenu(int levelIndex, int index) {
  Truncate(levelIndex + 1);
  Level& level = levels_[static_cast<size_t>(levelIndex)];
  IPopupMenu* sub = level.menu->GetSubmenu(index);
  if (!sub) return;
  const IRECT item = ItemRect(levelIndex, index);
  const IRECT parentRect = level.rect;
  // Starting one border above the item lines the submenu's first row up with it, unless the window
  // edge shifts the panel.
  Level next = MakeLevel(sub, parentRect.R, item.T - kBorder, &parentRect);
  next.parentIndex = index;
  levels_.push_back(next);
}

PopupMenuView::Report PopupMenuView::Choose(int levelIndex, int index) {
  Report report;
  report.pending = true;
  report.control = control_;
  // The menu and control are copied into the report first, because Close empties the stack and
  // clears the control.
  report.menu = levels_[static_cast<size_t>(levelIndex)].menu;
  report.index = index;
  report.menu->SetChosenItemIndex(index);
  Close();
  return report;
}

PopupMenuView::Report PopupMenuView::Dismiss() {
  Report report;
  report.pending = true;
  report.control = control_;
  // Every open menu forgets its earlier choice, submenus as well as the root.
  for (Level& level : levels_) level.menu->SetChosenItemIndex(-1);
  Close();
  return report;
}

// ---- PopupMenuView: events ----

void PopupMenuView::MouseMove(float x, float y) {
  if (!IsOpen()) return;
  Validate();
  // Up to 3 pixels of jitter does not count as travel: for a menu opened at x = 100, 103 is still
  // at rest and 104 is not. MouseUp depends on this flag.
  if (std::fabs(x - openX_) > 3.f || std::fabs(y - openY_) > 3.f) travelled_ = true;
  int l, i, arrow;
  HitTest(x, y, &l, &i, &arrow);
  if (l < 0) {
    // Outside every panel: the deepest highlight goes, open submenus stay.
    levels_.back().highlight = -1;
    return;
  }
  Level& level = levels_[static_cast<size_t>(l)];
  if (i < 0 || !level.menu->IsSelectable(i)) {
    level.highlight = -1;
    // A disabled item or separator closes the submenus above this panel; a border or arrow row,
    // where i is -1, leaves them open.
    if (i >= 0) Truncate(l + 1);
    return;
  }
  const bool alreadyOpen = l + 1 < Levels() && levels_[static_cast<size_t>(l + 1)].parentIndex == i;
  level.highlight = i;
  if (alreadyOpen) {
    // Keeps the submenu already open for this item, with its scroll position, and closes only what
    // was opened from it. Rebuilding it on each move would reset that state.
    Truncate(l + 2);
    return;
  }
  Truncate(l + 1);
  if (level.menu->GetSubmenu(i)) OpenSubmenu(l, i);
}

PopupMenuView::Report PopupMenuView::MouseDown(float x, float y) {
  if (!IsOpen()) return {};
  Validate();
  int l, i, arrow;
  HitTest(x, y, &l, &i, &arrow);
  // Remembered for MouseUp, which compares the release with this press.
  pressLevel_ = l;
  pressIndex_ = i;
  if (l < 0) return Dismiss();
  Level& level = levels_[static_cast<size_t>(l)];
  if (arrow != 0) {
    // Scrolling moves the items the submenus were placed beside, so those close first.
    Truncate(l + 1);
    Scroll(level, arrow);
    return {};
  }
  if (i >= 0 && level.menu->GetSubmenu(i)) {
    level.highlight = i;
    if (!(l + 1 < Levels() && levels_[static_cast<size_t>(l + 1)].parentIndex == i))
      OpenSubmenu(l, i);
  }
  return {};
}

PopupMenuView::Report PopupMenuView::MouseUp(float x, float y) {
  if (!IsOpen()) return {};
  Validate();
  int l, i, arrow;
  HitTest(x, y, &l, &i, &arrow);
  // The release of the click that opened the menu chooses nothing unless the pointer was
  // dragged onto an item first.
  const bool pressedHere = l >= 0 && l == pressLevel_ && i == pressIndex_;
  pressLevel_ = pressIndex_ = -1;
  if (l < 0 || i < 0 || arrow != 0) return {};
  const Level& level = levels_[static_cast<size_t>(l)];
  if (!level.menu->IsSelectable(i) || level.menu->GetItem(i)->submenu) return {};
  // The travel flag lasts until the next Open. Once it is set, a release chooses the plain item
  // under the pointer even if the press was elsewhere; before that, press and release must hit the
  // same item.
  if (!pressedHere && !travelled_) return {};
  return Choose(l, i);
}

void PopupMenuView::MouseWheel(float x, float y, float delta) {
  if (!IsOpen() || delta == 0.f || !std::isfinite(delta)) return;
  Validate();
  int l, i, arrow;
  HitTest(x, y, &l, &i, &arrow);
  // Outside all panels the wheel scrolls the one that has the keys.
  if (l < 0) l = ActiveLevel();
  Level& level = levels_[static_cast<size_t>(l)];
  if (!level.scrolls) return;
  Truncate(l + 1);
  // A positive delta goes back towards the first item: from first index 5 to 2.
  Scroll(level, delta > 0.f ? -kWheelItems : kWheelItems);
}

PopupMenuView::Report PopupMenuView::Key(const IKeyPress& key) {
  if (!IsOpen()) return {};
  Validate();
  const int l = ActiveLevel();
  Level& level = levels_[static_cast<size_t>(l)];
  const int n = level.menu->NItems();
  switch (key.VK) {
    case kVK_DOWN:
    case kVK_UP: {
      // Without a highlight the search starts just outside the list, so Down lands on the first
      // selectable item and Up on the last.
      const int from = level.highlight >= 0 ? level.highlight : (key.VK == kVK_DOWN ? -1 : n);
      const int next = NextSelectable(level, from, key.VK == kVK_DOWN ? 1 : -1);
      // The highlight is leaving its item, so a submenu opened from it must go too.
      Truncate(l + 1);
      level.highlight = next;
      EnsureVisible(level, next);
      return {};
    }
    case kVK_HOME:
    case kVK_END: {
      const int next =
          NextSelectable(level, key.VK == kVK_HOME ? -1 : n, key.VK == kVK_HOME ? 1 : -1);
      Truncate(l + 1);
      level.highlight = next;
      EnsureVisible(level, next);
      return {};
    }
    case kVK_RIGHT:
    case kVK_RETURN:
    case kVK_SPACE: {
      const int i = level.highlight;
      if (i < 0) return {};
      if (level.menu->GetSubmenu(i)) {
        if (!(l + 1 < Levels() && levels_[static_cast<size_t>(l + 1)].parentIndex == i))
          OpenSubmenu(l, i);
        if (l + 1 < Levels()) {
          Level& sub = levels_[static_cast<size_t>(l + 1)];
          // Highlighting an item in the submenu is what hands it the keys, through ActiveLevel. If
          // nothing there can be selected, they stay with the parent.
          sub.highlight = NextSelectable(sub, -1, 1);
          EnsureVisible(sub, sub.highlight);
        }
        return {};
      }
      if (key.VK == kVK_RIGHT) return {};
      return Choose(l, i);
    }
    case kVK_LEFT:
      // Removes the active panel and any above it; at the root, Left does nothing.
      if (l > 0) Truncate(l);
      return {};
    case kVK_ESCAPE:
      if (l > 0) {
        Truncate(l);
        return {};
      }
      return Dismiss();
    default:
      return {};
  }
}

PopupMenuView::Report PopupMenuView::WindowResized() {
  // Needed because Dismiss returns a pending report even when no panel is open.
  if (!IsOpen()) return {};
  return Dismiss();
}

// This and the accessors below accept any level number and return a neutral value for one that is
// not open.
IPopupMenu* PopupMenuView::LevelMenu(int level) const {
  return level >= 0 && level < Levels() ? levels_[static_cast<size_t>(level)].menu : nullptr;
}
IRECT PopupMenuView::PanelRect(int level) const {
  return level >= 0 && level < Levels() ? levels_[static_cast<size_t>(level)].rect : IRECT();
}
int PopupMenuView::Highlighted(int level) const {
  return level >= 0 && level < Levels() ? levels_[static_cast<size_t>(level)].highlight : -1;
}
int PopupMenuView::FirstVisible(int level) const {
  return level >= 0 && level < Levels() ? levels_[static_cast<size_t>(level)].first : 0;
}
bool PopupMenuView::Scrolls(int level) const {
  return level >= 0 && level < Levels() && levels_[static_cast<size_t>(level)].scrolls;
}

// ---- PopupMenuView: drawing ----

namespace {
constexpr IColor kPanelColour{255, 44, 46, 50};
constexpr IColor kBorderColour{255, 96, 100, 108};
constexpr IColor kTextColour{255, 232, 232, 232};
constexpr IColor kDisabledColour{255, 124, 126, 132};
constexpr IColor kHighlightColour{255, 66, 104, 150};
constexpr IColor kSeparatorColour{255, 84, 88, 94};

void Triangle(IGraphics& g, const IColor& c, float cx, float cy, float size, int direction) {
  // direction: 0 right, -1 up, 1 down
  g.PathClear();
  if (direction == 0) {
    g.PathMoveTo(cx - size * 0.5f, cy - size);
    g.PathLineTo(cx + size * 0.5f, cy);
    g.PathLineTo(cx - size * 0.5f, cy + size);
  } else {
    // The direction doubles as a sign on the vertical offsets, since y grows downwards. For size 5
    // at cy 10, direction 1 puts the base at 7.5 and the tip at 12.5; -1 swaps them.
    const float s = static_cast<float>(direction);
    g.PathMoveTo(cx - size, cy - s * size * 0.5f);
    g.PathLineTo(cx + size, cy - s * size * 0.5f);
    g.PathLineTo(cx, cy + s * size * 0.5f);
  }
  g.PathClose();
  g.PathFill(c);
}
}  // namespace

void PopupMenuView::Draw(IGraphics& g) const {
  const IText label(kFontSize, kTextColour, kDefaultFontName, EAlign::Near, EVAlign::Middle);
  IText disabled = label;
  disabled.FGColor = kDisabledColour;
  for (int l = 0; l < Levels(); ++l) {
    const Level& level = levels_[static_cast<size_t>(l)];
    g.FillRect(kPanelColour, level.rect);
    g.DrawRect(kBorderColour, level.rect.GetPadded(-0.5f), 1.f);
    const IRECT content = ContentRect(level);
    if (level.scrolls) {
      const bool canUp = level.first > 0;
      const bool canDown = LastVisible(level) < level.menu->NItems();
      Triangle(g, canUp ? kTextColour : kDisabledColour, level.rect.MW(),
               level.rect.T + kBorder + kArrowRowHeight * 0.5f, 5.f, -1);
      Triangle(g, canDown ? kTextColour : kDisabledColour, level.rect.MW(),
               level.rect.B - kBorder - kArrowRowHeight * 0.5f, 5.f, 1);
    }
    // LastVisible always yields at least one item, even one taller than the content area, so the
    // rows are clipped.
    g.PathClipRegion(content);
    for (int i = level.first, last = LastVisible(level); i < last; ++i) {
      const IPopupMenu::Item* item = level.menu->GetItem(i);
      const IRECT r = ItemRect(l, i);
      if (item->separator) {
        g.DrawLine(kSeparatorColour, r.L + 6.f, r.MH(), r.R - 6.f, r.MH(), 1.f);
        continue;
      }
      // The item whose submenu is open stays lit while the pointer is elsewhere, marking the path
      // to the deepest panel.
      const bool open = l + 1 < Levels() && levels_[static_cast<size_t>(l + 1)].parentIndex == i;
      if (i == level.highlight || open) g.FillRect(kHighlightColour, r);
      const IRECT textRect(r.L + kPadding, r.T, r.R - kPadding, r.B);
      g.DrawText(item->disabled ? disabled : label, item->text.c_str(), textRect);
      if (item->submenu) {
        Triangle(g, item->disabled ? kDisabledColour : kTextColour,
                 r.R - kSubmenuArrowWidth * 0.5f - 2.f, r.MH(), 4.f, 0);
      }
    }
    g.PathClipRegion();
  }
}

}  // namespace kit
