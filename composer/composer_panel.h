#pragma once
// ComposerPanel: the IR composer, drawn instead of a page while the composer view is on. It
// owns the master volume, the toolbar and row table rectangles and hit targets, the row and
// volume drags, the table's scroll, the cached signal-flow drawing, the "IR Input" popup,
// the row TRIM entry and the analysis views below the toolbar. The control passes it
// presses, drags, releases, the wheel, keys of the TRIM entry and popup choices; each entry
// returns true when it used the event. Every rect and hit target is refilled by each draw.

#include <memory>
#include <string>
#include <vector>

#include "composer/analysis_views.h"
#include "composer/composer_panel_layout.h"
#include "composer/signal_flow.h"
#include "kit/graphics/graphics.h"
#include "kit/graphics/popup_menu.h"
#include "ui/view_host.h"

namespace vorlex {

class ComposerPanel {
 public:
  ComposerPanel(ViewHost& host, const AnalysisWorker& worker);

  void DrawIRComposer(kit::IGraphics& g, const kit::IRECT& bounds, float headerHeight,
                      float footerHeight, float scale);
  // The "SIGNAL FLOW" box; squash (<= 1) shrinks the vertical pitch to keep it in `box`.
  void DrawSignalFlow(kit::IGraphics& g, const std::vector<VorlexCabSimIRRow>& rows,
                      const FlowLayout& layout, const kit::IRECT& box, float scale, float squash);
  void OpenRowSourceMenu(int row, int op, float x, float y);
  bool ComposerMouseDown(float x, float y, const kit::IMouseMod& mod);
  bool ComposerMouseDrag(float x, float y);
  bool ComposerMouseUp();
  bool ComposerMouseWheel(float x, float y, float d);
  bool ComposerPopupMenuSelection(kit::IPopupMenu* menu, int index);
  // The row TRIM entry's keys; true when the key was used.
  bool RowTrimEntryKey(const kit::IKeyPress& key);
  void CommitRowTrimEntry();
  // Closes the TRIM entry without committing it (a restore replaced what it was typed for).
  void DiscardRowTrimEntry();
  // The pool's rows without their samples (the composer shows only their settings).
  std::vector<VorlexCabSimIRRow> ComposerRows() const;
  // True when `row` is still a row of that kind and name: a dialog or popup opened on a
  // row acts only if a restore or another edit did not replace it meanwhile.
  bool ComposerRowStillIs(int row, CabSimNodeType kind, const std::string& rowName) const;

  // Linear gain of the master volume; its slider is the only reader.
  double cabSimVolume = 1.0;

  std::vector<ComposerHitTarget> composerHitTargets;
  kit::IRECT masterVolumeRect, loadIRButtonRect, addMixButtonRect, clearAllButtonRect,
      consolidateButtonRect, exportButtonRect, analysisPlotRect, plotModeToggleRect, rowTableRect,
      composerScrollTrackRect, composerScrollThumbRect;
  bool masterVolumeDragging = false;
  kit::IRECT rowDragRect;
  int rowDragRow = -1, rowDragOp = -1;
  // The row table's scroll: first row shown, rows shown and rows in the pool at the last draw.
  int composerFirstRow = 0, composerVisibleRows = 0, composerRowCount = 0;
  // The drawn graph, redrawn only when what it shows changed (its key: the rows' kinds,
  // names, links and OUT flags, the box, the scale and the colours).
  kit::ILayerPtr signalFlowLayer;
  std::string signalFlowLayerKey;

  // The "IR Input" popup and the row it was built for.
  std::unique_ptr<kit::IPopupMenu> irInputMenu;
  std::vector<std::unique_ptr<kit::IPopupMenu>> retiredIRInputMenus;  // at most 32
  std::vector<int> irInputMenuValues;
  int irInputMenuRow = -1, irInputMenuOp = -1;
  bool irInputMenuOpen = false;
  CabSimNodeType irInputMenuKind = CabSimNodeType::IR;
  std::string irInputMenuRowName;

  // The row TRIM entry.
  bool rowTrimEntryActive = false;
  int rowTrimEntryRow = -1;
  kit::IRECT rowTrimEntryRect;
  std::string rowTrimEntryText;
  std::size_t rowTrimEntryCursor = 0;
  bool rowTrimEntrySelected = false;  // the text as opened, replaced by the first key

  AnalysisView analysis;

 private:
  ViewHost& host_;
};

}  // namespace vorlex
