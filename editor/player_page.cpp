// The player (PLAY) page.

#include "editor/player_page.h"

#include <algorithm>

#include "editor/page_layout.h"
#include "ui/editor_geometry.h"
#include "ui/page_drawing.h"
#include "ui/theme_palette.h"

namespace vorlex {

// Takes its area from the control's own rectangle, not from page. The note appears only when the
// script parsed without error and has no controls; a script with an error goes on to the list.
void PlayerPage::DrawPlayerPage(kit::IGraphics& g, const kit::IRECT& page, float scale) {
  (void)page;
  const kit::IRECT& b = control_.GetRECT();
  const ThemePalette& p = Palette();
  const HeaderFrame header(b);
  if (parsedScript_.error.empty() && parsedScript_.controls.empty()) {
    // Empties the list's rectangle so none from an earlier draw stays behind.
    userControls_.userControlsRect = kit::IRECT();
    const float m = b.W() * 0.008f;
    DrawLabel(g, Style(16.f * scale, p.textDim), "This amp does not have user controls",
              kit::IRECT(b.L + m, b.T + header.height, b.R - m, b.B - 16.f * scale));
    return;
  }
  const kit::IText body = Style(14.f * scale, p.text, kFontRegular, kit::EAlign::Near);
  // 0.055 of the height: 800 gives 44, 1000 gives 55 and is held at 48.
  userControls_.DrawUserControls(g, PlayerListRect(b, header.height), body, 24.f,
                                 std::min(0.055f * b.H(), 48.f), 10.f);
}

}  // namespace vorlex
