// Until the analysis views draw themselves, their rects stay as the composer filled them.
#include "editor/vorlex_gui_control.h"

namespace vorlex {

void VorlexGUIControl::DrawIRAnalysisViews(kit::IGraphics& g, const kit::IRECT& timeRect,
                                           const kit::IRECT& spectrumRect, float scale) {
  (void)g, (void)timeRect, (void)spectrumRect, (void)scale;
}

}  // namespace vorlex
