#pragma once
// MessageDialog: the in-canvas modal message dialog, a box with lines of text and a row of
// buttons over a dimmed editor. The control draws it last and gives it every press while it
// is open. The pure layout is here too, so the geometry can be checked without drawing.

#include <functional>
#include <string>
#include <vector>

#include "kit/graphics/control.h"
#include "kit/graphics/geometry.h"
#include "kit/graphics/graphics.h"
#include "kit/graphics/text.h"
#include "ui/dialog_button.h"

namespace vorlex {

// The message's lines: the text split at every '\n' (one more line than line feeds).
std::vector<std::string> DialogLines(const std::string& message);

struct MessageDialogLayout {
  kit::IRECT box;                   // always set
  bool drawable = false;            // false when the box is under 80 x 20 pixels
  std::vector<kit::IRECT> buttons;  // one per button, only when drawable
  float rowLeft = 0.f;              // left edge of the text block
  float textWidth = 0.f;            // width of the text block
  float lineHeight = 0.f;
  float firstLineTop = 0.f;
};

// The dialog's geometry in editor bounds B at scale s for text size t; `measure` gives the
// width of a line in that style.
MessageDialogLayout LayoutMessageDialog(const kit::IRECT& bounds, float scale, float textSize,
                                        const std::vector<std::string>& lines, int buttonCount,
                                        const std::function<float(const std::string&)>& measure);

class MessageDialog {
 public:
  // `control` is the one marked dirty when the dialog opens or closes.
  explicit MessageDialog(kit::IControl& control) : control_(control) {}

  // Opens (or, with an empty message, closes) the dialog; replaces an open one.
  void ShowMessageDialog(std::string message, std::vector<DialogButton> buttons);
  // A press while the dialog is open: closes it on a click in the box and then runs the
  // chosen button's action.
  void HandleDialogClick(float x, float y);
  void DrawMessageDialog(kit::IGraphics& g, const kit::IRECT& bounds, float scale,
                         const kit::IText& style);

  std::string dialogMessage;
  std::vector<DialogButton> dialogButtons;
  bool dialogVisible = false;
  kit::IRECT dialogRect;
  std::vector<kit::IRECT> dialogButtonRects;

 private:
  kit::IControl& control_;
};

}  // namespace vorlex
