#pragma once
// The IR composer's panel layout: the pure pieces of its drawing (texts of the row widgets, slider
// mappings, the panel's layout and the cells of one row), kept apart from the drawing so
// that tests can check them without a canvas.

#include <string>
#include <string_view>
#include <vector>

#include "dsp/cab_sim_ir_row.h"
#include "dsp/cab_sim_ir_row_op.h"
#include "kit/graphics/geometry.h"

namespace vorlex {

// One clickable widget of the row table, in drawing order.
struct ComposerHitTarget {
  kit::IRECT rect;
  int row = -1;
  int op = -1;
};

enum ComposerPlotMode : int {
  kComposerTime = 0,
  kComposerFrequency = 1,
  kComposerTimeAndFrequency = 2,
};

enum SpectrumViewMode : int {
  kSpectrumFFT = 0,
  kSpectrumTrend = 1,
  kSpectrumFFTAndTrend = 2,
};

const char* ComposerPlotModeText(int mode);
const char* SpectrumViewModeText(int mode);

// "%s %.0f" below 1 kHz, "%s %.2fk" below 10 kHz, "%s %.1fk" above.
void FormatFrequencyLabel(char out[28], const char* name, double hz);
// The name without a ".wav" extension (any ASCII case) of its last path element.
std::string IRDisplayName(const std::string& name);
// Linear gain to the 0..1 position of a -24..+24 dB slider.
double GainToSliderPosition(double gain);
// Rows in [first, last) of the same kind as `row`.
int CountRowsOfKind(const VorlexCabSimIRRow* first, const VorlexCabSimIRRow* last,
                    const VorlexCabSimIRRow& row);
int CountMixRows(const VorlexCabSimIRRow* first, const VorlexCabSimIRRow* last);
int CountIRRows(const VorlexCabSimIRRow* first, const VorlexCabSimIRRow* last);
// "IR n" or "MIX n" by kind and number among its kind; "INPUT" for any other index.
std::string RowLabel(const std::vector<VorlexCabSimIRRow>& rows, int index);
// The value a click or drag at x on a row slider sends.
double SliderValueForRowOp(int op, float x, const kit::IRECT& r);
// The master volume's gain under x: -24..+24 dB over the slider.
double MasterVolumeForPosition(float x, const kit::IRECT& r);

std::string MasterVolumeText(double gain);
std::string TruncationText(const VorlexCabSimIRRow& row);

// "IR n: " + name, shortened from the front of the name ("…" + its end) when the label is
// wider than maxWidth. A binary search over the name's character boundaries, and only the
// name's last kTailBytes are ever measured, so a huge name costs a few measures.
using LabelWidth = float (*)(void* context, std::string_view text);
std::string ShortenNodeLabel(const std::string& prefix, std::string_view name, float maxWidth,
                             LabelWidth width, void* context);

// One cell of a row: its rect and the operation it sends.
struct ComposerCell {
  kit::IRECT rect;
  int op = -1;
};
// The cells of a row in drawing order (IR: 14 cells, MIX: 6), laid out left to right with
// the OUT button moved to the row's right edge.
std::vector<ComposerCell> LayoutComposerRowCells(bool mix, const kit::IRECT& row, float scale);

// The panel's rectangles for a frame. The row table shows at most `visibleRows` rows from
// `firstRow` on (it scrolls when the pool does not fit above the footer), and the graph box
// is capped so that at least a few rows of the table stay on screen; flowSquash (<= 1) is
// the factor the graph's vertical pitch is drawn at to stay inside its box.
struct ComposerLayout {
  kit::IRECT area, panel, titleBar;
  float contentLeft = 0, contentRight = 0, toolbarTop = 0, columnWidth = 0, halfWidth = 0;
  kit::IRECT masterVolume, loadIR, addMix, consolidate, exportIR, clearAll, plotModeToggle;
  kit::IRECT analysisPlot, timeView, spectrumView;
  kit::IRECT graphBox;  // zero without rows
  float flowSquash = 1.f;
  kit::IRECT rowTable;  // the visible part of the table
  int firstRow = 0, visibleRows = 0, rowCount = 0;
  kit::IRECT scrollTrack, scrollThumb;  // zero when every row fits
};
// consolidateTextWidth: width of "CONSOLIDATE IR DESIGN" at 13.6 scale.
ComposerLayout LayoutComposer(const kit::IRECT& bounds, float headerHeight, float footerHeight,
                              float scale, int rowCount, int widestLayer, int firstRow,
                              float consolidateTextWidth, int plotMode);
kit::IRECT ComposerRowRect(const ComposerLayout& layout, int row, float scale);

}  // namespace vorlex
