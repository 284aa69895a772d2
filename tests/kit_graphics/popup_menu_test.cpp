/*
 * Drives a popup menu through the mouse, wheel and key calls of IGraphics and checks which choice
 * comes back. The fixture attaches one MenuOwner that covers the whole 640 by 400 canvas, builds a
 * small menu with a submenu, and opens it with that control as the receiver. Each test then steers
 * the pointer by the rectangles that PopupMenuView gives out, so no test repeats row heights or
 * panel widths. Results arrive as MenuOwner reports, while its mouse and key counters show input
 * that got past the menu.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas_fixture.h"
#include "kit/graphics/graphics.h"

namespace kit {

namespace {

// The control that opens menus: records what reaches it.
class MenuOwner : public IControl {
 public:
  explicit MenuOwner(const IRECT& r) : IControl(r) {}
  void Draw(IGraphics& g) override { g.FillRect(IColor(255, 10, 200, 10), mRECT); }
  void OnMouseDown(float, float, const IMouseMod&) override { ++mouseDowns; }
  void OnMouseUp(float, float, const IMouseMod&) override { ++mouseUps; }
  // Claims every key, so a true result from OnKeyDown does not show who took the press. Tests that
  // care must look at the keys counter.
  bool OnKeyDown(float, float, const IKeyPress&) override {
    ++keys;
    return true;
  }
  // A choice arrives as the menu that holds the item plus its index. A dismissal arrives as a null
  // menu with -1.
  void OnPopupMenuSelection(IPopupMenu* menu, int index) override {
    reports.push_back({menu, index});
  }

  struct Report {
    // Compared by address, so a report from the submenu can't pass for one from root, even at the
    // same index.
    IPopupMenu* menu;
    int index;
    bool operator==(const Report& o) const { return menu == o.menu && index == o.index; }
  };
  std::vector<Report> reports;
  int mouseDowns = 0, mouseUps = 0, keys = 0;
};

class PopupMenuTest : public testing::Test {
 protected:
  void SetUp() override {
    LoadTestFonts(g);
    // The pointer is borrowed for reading the counters. Nothing here deletes it, and it is stale
    // after RemoveAllControls.
    owner = static_cast<MenuOwner*>(g.AttachControl(new MenuOwner(g.GetBounds())));
    root.AddItem("Load preset");     // 0
    root.AddItem("Disabled", true);  // 1
    root.AddSeparator();             // 2
    root.AddItem("Copy DNA");        // 3
    // Handed over to root by AddSubmenu. The pointer kept in sub must not be used once root has
    // been cleared.
    sub = new IPopupMenu("Stages");
    sub->AddItem("Stage 1");
    sub->AddItem("Stage 2");
    root.AddSubmenu("Clone from", sub);  // 4
  }
  // The anchor is a rectangle of zero size, so the menu opens at a point and not beside a control.
  void Open(float x = 40, float y = 30) { g.CreatePopupMenu(*owner, root, IRECT(x, y, x, y)); }
  const PopupMenuView& view() const { return g.GetPopupMenuView(); }
  void Click(float x, float y) {
    g.OnMouseDown(x, y, IMouseMod());
    g.OnMouseUp(x, y, IMouseMod());
  }
  // Hovers before it clicks, as a real pointer would. An item scrolled out of view has an empty
  // rectangle and stops the helper, but a failed ASSERT leaves only this helper and the calling
  // test goes on.
  void ClickItem(int level, int index) {
    const IRECT r = view().ItemRect(level, index);
    ASSERT_FALSE(r.Empty());
    g.OnMouseOver(r.MW(), r.MH(), IMouseMod());
    Click(r.MW(), r.MH());
  }
  void Key(int vk) { EXPECT_TRUE(g.OnKeyDown(0, 0, IKeyPress("", vk))); }

  IGraphics g{640, 400};
  MenuOwner* owner = nullptr;
  IPopupMenu root{"Root"};
  IPopupMenu* sub = nullptr;
};

TEST_F(PopupMenuTest, OpensAtThePointAndTheOpeningReleaseChoosesNothing) {
  Open(40, 30);
  ASSERT_TRUE(g.IsPopupMenuOpen());
  EXPECT_EQ(view().PanelRect(0).L, 40.f);
  EXPECT_EQ(view().PanelRect(0).T, 30.f);
  // The point 41, 31 already lies on the panel, whose corner is at 40, 30. The release must still
  // choose nothing, unlike the release after a drag in PressDragReleaseChoosesLikeANativeMenu.
  g.OnMouseUp(41, 31, IMouseMod());  // the release of the right click that opened it
  EXPECT_TRUE(g.IsPopupMenuOpen());
  EXPECT_TRUE(owner->reports.empty());
}

TEST_F(PopupMenuTest, AClickReportsTheItemIndexCountingSeparators) {
  Open();
  ClickItem(0, 3);
  EXPECT_FALSE(g.IsPopupMenuOpen());
  ASSERT_EQ(owner->reports.size(), 1u);
  EXPECT_EQ(owner->reports[0], (MenuOwner::Report{&root, 3}));
  EXPECT_EQ(root.ChosenItemIndex(), 3);
  EXPECT_EQ(owner->mouseDowns + owner->mouseUps, 0);  // the menu was modal
}

TEST_F(PopupMenuTest, DisabledItemsAndSeparatorsCannotBeChosen) {
  Open();
  // One open menu serves both passes, because a click on either row must leave it open.
  for (int index : {1, 2}) {
    SCOPED_TRACE(index);
    ClickItem(0, index);
    EXPECT_TRUE(g.IsPopupMenuOpen());
    EXPECT_TRUE(owner->reports.empty());
    EXPECT_EQ(view().Highlighted(0), -1);
  }
}

TEST_F(PopupMenuTest, AClickOutsideDismissesAndIsNotPassedOn) {
  Open();
  // This point is off the panel but still inside the owner, which fills the canvas. A press that
  // leaked through would therefore be counted.
  Click(600, 380);
  EXPECT_FALSE(g.IsPopupMenuOpen());
  ASSERT_EQ(owner->reports.size(), 1u);
  EXPECT_EQ(owner->reports[0], (MenuOwner::Report{nullptr, -1}));
  EXPECT_EQ(owner->mouseDowns, 0);
  EXPECT_EQ(root.ChosenItemIndex(), -1);
  Click(600, 380);  // the next click reaches the control again
  EXPECT_EQ(owner->mouseDowns, 1);
}

TEST_F(PopupMenuTest, KeysMoveOverSelectableItemsChooseAndDismiss) {
  Open();
  Key(kVK_DOWN);
  EXPECT_EQ(view().Highlighted(0), 0);
  Key(kVK_DOWN);  // skips the disabled item and the separator
  EXPECT_EQ(view().Highlighted(0), 3);
  Key(kVK_UP);
  EXPECT_EQ(view().Highlighted(0), 0);
  Key(kVK_UP);  // wraps to the last one
  EXPECT_EQ(view().Highlighted(0), 4);
  // Home goes to item 0, Down skips 1 and 2 and lands on 3, and Return reports 3.
  Key(kVK_HOME);
  Key(kVK_DOWN);
  Key(kVK_RETURN);
  ASSERT_EQ(owner->reports.size(), 1u);
  EXPECT_EQ(owner->reports[0], (MenuOwner::Report{&root, 3}));
  EXPECT_EQ(owner->keys, 0);

  Open();
  Key(kVK_ESCAPE);
  EXPECT_FALSE(g.IsPopupMenuOpen());
  EXPECT_EQ(owner->reports.back(), (MenuOwner::Report{nullptr, -1}));
}

TEST_F(PopupMenuTest, SubmenusOpenByHoverAndKeysAndReportTheSubmenu) {
  Open();
  const IRECT item = view().ItemRect(0, 4);
  g.OnMouseOver(item.MW(), item.MH(), IMouseMod());
  ASSERT_EQ(view().Levels(), 2);
  EXPECT_EQ(view().LevelMenu(1), sub);
  // The 2 pixels let the submenu overlap the edge of its parent slightly.
  EXPECT_GE(view().PanelRect(1).L, view().PanelRect(0).R - 2.f);  // to the right
  ClickItem(1, 1);
  ASSERT_EQ(owner->reports.size(), 1u);
  EXPECT_EQ(owner->reports[0], (MenuOwner::Report{sub, 1}));
  EXPECT_EQ(sub->ChosenItemIndex(), 1);

  Open();
  // End lands on item 4, the submenu item, and Right opens it with its first item highlighted.
  Key(kVK_END);
  Key(kVK_RIGHT);
  ASSERT_EQ(view().Levels(), 2);
  EXPECT_EQ(view().Highlighted(1), 0);
  Key(kVK_LEFT);
  EXPECT_EQ(view().Levels(), 1);
  Key(kVK_RETURN);  // on the submenu item: opens it again
  Key(kVK_DOWN);
  Key(kVK_ESCAPE);  // closes the submenu only
  EXPECT_TRUE(g.IsPopupMenuOpen());
  EXPECT_EQ(view().Levels(), 1);
  // The earlier Down inside the submenu must not be remembered. Opening it again starts at item 0,
  // which is what Return then reports.
  Key(kVK_RIGHT);
  Key(kVK_RETURN);
  EXPECT_EQ(owner->reports.back(), (MenuOwner::Report{sub, 0}));
}

TEST_F(PopupMenuTest, PanelsStayInsideTheWindowAndSubmenusFlipLeft) {
  // Only 10 pixels remain to the right and below, so the panel has to move and the submenu has no
  // room on its usual side.
  Open(630, 390);  // near the bottom-right corner
  const IRECT r0 = view().PanelRect(0);
  EXPECT_LE(r0.R, 640.f);
  EXPECT_LE(r0.B, 400.f);
  const IRECT item = view().ItemRect(0, 4);
  g.OnMouseOver(item.MW(), item.MH(), IMouseMod());
  ASSERT_EQ(view().Levels(), 2);
  const IRECT r1 = view().PanelRect(1);
  EXPECT_LE(r1.R, r0.L + 2.f);  // on the left of its parent
  EXPECT_GE(r1.L, 0.f);
  EXPECT_LE(r1.B, 400.f);
}

TEST_F(PopupMenuTest, ALongMenuScrollsInsideASmallWindow) {
  g.Resize(464, 261);
  IPopupMenu presets("Presets");
  for (int i = 0; i < 200; ++i) presets.AddItem(("Preset " + std::to_string(i)).c_str());
  g.CreatePopupMenu(*owner, presets, IRECT(100, 100, 100, 100));
  ASSERT_TRUE(view().Scrolls(0));
  const IRECT panel = view().PanelRect(0);
  EXPECT_GE(panel.T, 0.f);
  EXPECT_LE(panel.B, 261.f);
  EXPECT_FALSE(view().ItemRect(0, 0).Empty());
  // An empty rectangle marks an item that is scrolled out of view.
  EXPECT_TRUE(view().ItemRect(0, 199).Empty());

  // A negative wheel step moves towards the end of the list by kWheelItems, and a positive one
  // moves back.
  g.OnMouseWheel(panel.MW(), panel.MH(), IMouseMod(), -1.f);
  EXPECT_EQ(view().FirstVisible(0), PopupMenuView::kWheelItems);
  g.OnMouseWheel(panel.MW(), panel.MH(), IMouseMod(), 1.f);
  EXPECT_EQ(view().FirstVisible(0), 0);
  // Press and release together scroll by one item, and the arrow row counts as no choice.
  Click(panel.MW(), panel.B - 4.f);  // the lower arrow row
  EXPECT_EQ(view().FirstVisible(0), 1);
  EXPECT_TRUE(owner->reports.empty());

  Key(kVK_END);
  EXPECT_EQ(view().Highlighted(0), 199);
  const IRECT last = view().ItemRect(0, 199);
  ASSERT_FALSE(last.Empty());
  EXPECT_LE(last.B, panel.B);
  Key(kVK_DOWN);  // wraps to the top and scrolls back
  EXPECT_FALSE(view().ItemRect(0, 0).Empty());
  ClickItem(0, 5);
  EXPECT_EQ(owner->reports.back(), (MenuOwner::Report{&presets, 5}));
}

TEST_F(PopupMenuTest, PressDragReleaseChoosesLikeANativeMenu) {
  Open();
  const IRECT r = view().ItemRect(0, 3);
  // No press is sent here. The drag stands for a button held since the menu opened, and the
  // release over item 3 chooses it.
  g.OnMouseDrag(r.MW(), r.MH(), 0, 0, IMouseMod());
  g.OnMouseUp(r.MW(), r.MH(), IMouseMod());
  EXPECT_EQ(owner->reports.back(), (MenuOwner::Report{&root, 3}));
}

TEST_F(PopupMenuTest, TheMenuIsDrawnAboveEveryControl) {
  Open(40, 30);
  g.DrawFrame();
  const IRECT r = view().PanelRect(0);
  // Three pixels inside the lower left corner the green of the owner must be covered, while five
  // pixels outside the opposite corner it must still show.
  EXPECT_NE(g.PixelAt(static_cast<int>(r.L) + 3, static_cast<int>(r.B) - 3),
            IColor(255, 10, 200, 10));
  EXPECT_EQ(g.PixelAt(static_cast<int>(r.R) + 5, static_cast<int>(r.B) + 5),
            IColor(255, 10, 200, 10));
  // Takes the panel's own background as the reference colour, so whatever differs inside the first
  // row is its label.
  EXPECT_FALSE(InkBox(g, g.PixelAt(static_cast<int>(r.L) + 3, static_cast<int>(r.B) - 3),
                      view().ItemRect(0, 0))
                   .Empty());
}

TEST_F(PopupMenuTest, ChangingOrLosingTheMenuWhileOpenIsSafe) {
  Open();
  const IRECT item = view().ItemRect(0, 4);
  g.OnMouseOver(item.MW(), item.MH(), IMouseMod());
  ASSERT_EQ(view().Levels(), 2);
  root.Clear();  // the owner rebuilt its menu: the submenu is gone
  // Reuses the rectangle read before Clear, since the row no longer exists. Hover, Down and Return
  // then meet an empty menu, and the level of the removed submenu has to go.
  g.OnMouseOver(item.MW(), item.MH(), IMouseMod());
  Key(kVK_DOWN);
  Key(kVK_RETURN);
  g.DrawFrame();
  EXPECT_EQ(view().Levels(), 1);
  Key(kVK_ESCAPE);
  EXPECT_FALSE(g.IsPopupMenuOpen());

  // root is still empty, so this opens a menu without items.
  Open();
  g.RemoveAllControls();  // the owner is gone: nothing is reported to it
  EXPECT_FALSE(g.IsPopupMenuOpen());
}

TEST_F(PopupMenuTest, OpeningASecondMenuDismissesTheFirst) {
  IPopupMenu other("Other");
  other.AddItem("x");
  Open();
  // The first menu must report its dismissal before or during this call, and level 0 must then
  // show the second menu.
  g.CreatePopupMenu(*owner, other, IRECT(5, 5, 5, 5));
  ASSERT_EQ(owner->reports.size(), 1u);
  EXPECT_EQ(owner->reports[0], (MenuOwner::Report{nullptr, -1}));
  EXPECT_EQ(view().LevelMenu(0), &other);
}

}  // namespace

}  // namespace kit
