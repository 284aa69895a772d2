#pragma once
// The base of every control drawn on a canvas: its rectangles, flags, the event overrides
// and the redraw request.

#include <atomic>

#include "kit/graphics/geometry.h"

namespace kit {

class IGraphics;
class IPopupMenu;

class IControl {
 public:
  explicit IControl(const IRECT& bounds) : mRECT(bounds), mTargetRECT(bounds) {}
  virtual ~IControl() = default;
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  // GUI thread, inside a frame.
  virtual void Draw(IGraphics& g) = 0;
  // True when Draw covers the whole rectangle with opaque paint: a redraw of a part of it
  // then starts at this control and leaves those below alone. Such a redraw updates the
  // pixels wholly inside the rectangle; its edge pixels, blended with what lies below, keep
  // what the last whole frame drew there.
  virtual bool IsOpaque() const { return false; }

  // Events, GUI thread. Coordinates are canvas pixels. A drag continues, and the release
  // arrives, even when the pointer leaves the control or the window.
  virtual void OnMouseDown(float x, float y, const IMouseMod& mod) { (void)x, (void)y, (void)mod; }
  virtual void OnMouseUp(float x, float y, const IMouseMod& mod) { (void)x, (void)y, (void)mod; }
  virtual void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) {
    (void)x, (void)y, (void)dX, (void)dY, (void)mod;
  }
  // `d` is +1 per notch away from the user (up), -1 towards.
  virtual void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
    (void)x, (void)y, (void)mod, (void)d;
  }
  // True when the key was used; an unused key goes back to the host.
  virtual bool OnKeyDown(float x, float y, const IKeyPress& key) {
    (void)x, (void)y, (void)key;
    return false;
  }
  // Hover bookkeeping: the first call after the pointer entered marks the control hovered and
  // redraws it; OnMouseOut clears the mark and redraws. Overrides call these.
  virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
  virtual void OnMouseOut();
  // After the canvas or the control's rectangle changed size.
  virtual void OnResize() {}
  // The choice of a menu this control opened: the menu or submenu holding the item and the
  // item's index (separators count); null and -1 when the menu was dismissed.
  virtual void OnPopupMenuSelection(IPopupMenu* menu, int index) { (void)menu, (void)index; }

  // Asks for a redraw. Safe from any thread while the control exists.
  void SetDirty();

  const IRECT& GetRECT() const { return mRECT; }
  void SetRECT(const IRECT& r) { mRECT = r; }
  const IRECT& GetTargetRECT() const { return mTargetRECT; }
  void SetTargetRECT(const IRECT& r) { mTargetRECT = r; }
  void SetTargetAndDrawRECTs(const IRECT& r) { mRECT = mTargetRECT = r; }

  bool IsHidden() const { return mHidden; }
  void Hide(bool hidden);
  bool IsDisabled() const { return mDisabled; }
  void SetDisabled(bool disabled);
  bool GetIgnoreMouse() const { return mIgnoreMouse; }
  void SetIgnoreMouse(bool ignore) { mIgnoreMouse = ignore; }
  bool GetMouseIsOver() const { return mMouseIsOver; }

  // The canvas the control is attached to, or null.
  IGraphics* GetUI() const { return mGraphics.load(std::memory_order_acquire); }

 protected:
  IRECT mRECT;
  IRECT mTargetRECT;
  bool mMouseIsOver = false;

 private:
  friend class IGraphics;
  std::atomic<IGraphics*> mGraphics{nullptr};
  bool mHidden = false;
  bool mDisabled = false;
  bool mIgnoreMouse = false;
};

// A control that fills its rectangle with one colour; ignores the mouse.
class IPanelControl : public IControl {
 public:
  IPanelControl(const IRECT& bounds, const IColor& colour) : IControl(bounds), mColour(colour) {
    SetIgnoreMouse(true);
  }
  void Draw(IGraphics& g) override;
  void SetColour(const IColor& c) {
    mColour = c;
    SetDirty();
  }

 private:
  IColor mColour;
};

}  // namespace kit
