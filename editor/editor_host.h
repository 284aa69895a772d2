#pragma once
// EditorHost: what the editor's own views ask of the control beyond ViewHost, the edits that
// span owners (a trim or a DNA block changes the model's effective values and the plots).

#include <array>

#include "dsp/amp_dna.h"
#include "kit/graphics/graphics.h"
#include "kit/graphics/popup_menu.h"
#include "ui/view_host.h"

namespace vorlex {

class EditorHost : public ViewHost {
 public:
  // Clamps, stores, recomputes the effective values and reports a changed trim.
  virtual void SetGainTrim(bool isInput, double dB) = 0;
  // The script applied to the model's values again.
  virtual void RecomputeEffectiveValues() = 0;
  // The plots that the change from these effective values concerns are marked for redraw.
  virtual void MarkPlotsForChangedValues(
      const AmpDNA& previousDNA, const std::array<double, kAmpKnobCount>& previousKnobs) = 0;

 protected:
  ~EditorHost() = default;
};

// Opens `menu` at (x, y) with `control` as its target; nothing without a canvas.
inline void OpenMenuAt(kit::IControl& control, kit::IPopupMenu& menu, float x, float y) {
  if (kit::IGraphics* g = control.GetUI())
    g->CreatePopupMenu(control, menu, kit::IRECT(x, y, x, y));
}

}  // namespace vorlex
