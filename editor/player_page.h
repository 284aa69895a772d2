#pragma once
// PlayerPage: the PLAY view's page, the script's controls as a list over the whole page (or
// a note when the script has none). It keeps no state of its own: the list it draws into is
// the editor's user-control list.

#include "design/controls_script.h"
#include "editor/user_control_list.h"
#include "kit/graphics/control.h"
#include "kit/graphics/graphics.h"

namespace vorlex {

class PlayerPage {
 public:
  PlayerPage(kit::IControl& control, UserControlList& userControls,
             const ControlsScript& parsedScript)
      : control_(control), userControls_(userControls), parsedScript_(parsedScript) {}

  void DrawPlayerPage(kit::IGraphics& g, const kit::IRECT& page, float scale);

 private:
  kit::IControl& control_;
  UserControlList& userControls_;
  const ControlsScript& parsedScript_;
};

}  // namespace vorlex
