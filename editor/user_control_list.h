#pragma once
// UserControlList: the list of the script's controls, drawn on the player page and in the
// design page's preview. It owns the rows, bars and scroll bar it drew, the drag of a
// control's value and of the scroll thumb, and the first row shown; it reads the parsed
// script and the player's values it is given.

#include <vector>

#include "design/controls_script.h"
#include "kit/graphics/control.h"
#include "kit/graphics/graphics.h"
#include "kit/graphics/text.h"

namespace vorlex {

class UserControlList {
 public:
  UserControlList(kit::IControl& control, const ControlsScript& parsedScript,
                  const std::vector<double>& playerControlValues)
      : parsedScript(parsedScript), playerControlValues(playerControlValues), control_(control) {}

  // The list in `list`; rows minRow..maxRow high with `gap` between.
  void DrawUserControls(kit::IGraphics& g, const kit::IRECT& list, const kit::IText& style,
                        float minRow, float maxRow, float gap);
  // The first row for a thumb dragged to y.
  void ScrollUserControlsToThumb(float y);
  // The rows of the last draw go (each frame refills them).
  void ClearDrawnRows() {
    userControlRowRects.clear();
    userControlBarRects.clear();
    userControlRowIndexes.clear();
  }

  kit::IRECT userControlsRect, userControlsTrackRect, userControlsThumbRect;
  std::vector<kit::IRECT> userControlRowRects, userControlBarRects;
  std::vector<int> userControlRowIndexes;
  int userControlDragIndex = -1;
  bool userControlsScrollDragging = false;
  float userControlsGrabOffset = 0.f;
  int userControlsFirstRow = 0;

  const ControlsScript& parsedScript;
  const std::vector<double>& playerControlValues;

 private:
  kit::IControl& control_;
};

}  // namespace vorlex
