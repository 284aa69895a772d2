// The control base's redraw request and state changes. SetDirty goes through the canvas the
// control is attached to, so it needs the full IGraphics declaration.

#include "kit/graphics/control.h"

#include "kit/graphics/graphics.h"

namespace kit {

void IControl::SetDirty() {
  if (IGraphics* g = GetUI()) g->SetDirtyRect(mRECT);
}

void IControl::OnMouseOver(float, float, const IMouseMod&) {
  if (!mMouseIsOver) {
    mMouseIsOver = true;
    SetDirty();
  }
}

void IControl::OnMouseOut() {
  if (mMouseIsOver) {
    mMouseIsOver = false;
    SetDirty();
  }
}

void IControl::Hide(bool hidden) {
  if (mHidden != hidden) {
    mHidden = hidden;
    SetDirty();
  }
}

void IControl::SetDisabled(bool disabled) {
  if (mDisabled != disabled) {
    mDisabled = disabled;
    SetDirty();
  }
}

void IPanelControl::Draw(IGraphics& g) {
  g.FillRect(mColour, mRECT);
}

}  // namespace kit
