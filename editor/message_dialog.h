#pragma once
// The in-canvas modal message dialog: a box with lines of text and a row of buttons over a
// dimmed editor. VorlexGUIControl owns its state (ShowMessageDialog, the dialog members)
// and draws it last; this header holds the button type and the pure layout, so the
// geometry can be checked without drawing.

#include <functional>
#include <string>
#include <vector>

#include "kit/graphics/geometry.h"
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

}  // namespace vorlex
