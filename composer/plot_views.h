#pragma once
// DesignPlotsView: the design page's five plots with what they are drawn from (the
// scheduler, the curve cache, the cached layers, the stage legends, the reference datasets)
// and their context menu. Above it, the plots' axes as pure functions: the y ranges, the
// tick tables and the label fitting the drawing uses, so their rules can be checked without
// pixels.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "composer/design_plots.h"
#include "composer/plot_datasets.h"
#include "kit/graphics/graphics.h"
#include "kit/graphics/popup_menu.h"
#include "kit/graphics/text.h"
#include "ui/view_host.h"

namespace vorlex {

// The lowest and highest frequency of the magnitude plots' axis: 20 Hz to
// min(rate / 2, 20 kHz).
constexpr double kPlotLowHz = 20.0;
double PlotMaxHz(double sampleRate);

// A magnitude plot's decibel range from the curves' minimum and maximum (non-finite when
// there were none). The preamp plot pads to 20 dB only when narrower; the tone-stack and
// power-amp plots always add 10 dB on each side and return false when there is no data.
bool MagnitudeYRange(double minDb, double maxDb, bool preamp, double& bottom, double& top);

// The frequency ticks drawn below fmax, and their labels ("50", "2k").
std::vector<double> MagnitudeXTicks(double fmax);
std::string FrequencyTickLabel(double hz);

// 1, 2 or 5 times a power of ten, for a step of at least `step0`'s order.
double NiceStep(double step0);

struct LinearTicks {
  double step = 1.0;
  std::vector<double> values;
  std::vector<bool> labelled;
  int divisions = 0;
};
// The transfer plots' x ticks over [xMin, xMax] for a plot area `width` pixels wide; the
// last multiple of the step is left unlabelled.
LinearTicks TransferXTicks(double xMin, double xMax, float width);
// Their y ticks over [yMin, yMax] for an area `height` pixels high: 22 pixels a division on
// the preamp plot, 18 on the power-amp plot.
LinearTicks TransferYTicks(double yMin, double yMax, float height, bool powerAmp);
// The y tick label format for a step.
std::string TransferYLabel(double value, double step);

// A transfer plot's output range from the minimum and maximum output (non-finite when there
// were none): a degenerate span widens by 1 V each way, then 6 % padding on both ends.
bool TransferYRange(double minV, double maxV, bool preamp, double& yMin, double& yMax);

// The size at which a text fits a box: starts at min(box height, maximum) and shrinks by
// 0.88 while above 5 and wider than the box.
float FitTextSize(const std::function<float(float)>& widthAtSize, float boxW, float boxH,
                  float maxSize);
kit::IText FitLabelText(const kit::IText& base, kit::IGraphics& g, const std::string& text,
                        const kit::IRECT& box, const kit::IColor& colour, float maxSize);

// The index of the next character start after `index` (UTF-8).
std::size_t NextUTF8Boundary(const std::string& text, std::size_t index);

// Draws a reference dataset over a plot area with the plot's axis mapping.
void DrawReferenceOverlay(kit::IGraphics& g, const kit::IRECT& area, const ReferenceDataset& data,
                          double xMin, double xMax, double yMin, double yMax, bool logX);

// The reference curve's colour, the same in both themes.
inline constexpr kit::IColor kReferenceCurveColour{255, 188, 103, 18};

class DesignPlotsView {
 public:
  // `selectedPreampStage` is the design page's selection, which the preamp plots highlight.
  DesignPlotsView(ViewHost& host, const int& stage) : selectedPreampStage(stage), host_(host) {}

  // One plot cell, drawn from its cached layer when that is still valid.
  void DrawPlotCell(kit::IGraphics& g, int kind, const kit::IRECT& cell, const kit::IText& style);
  // Each plot's cached layer is redrawn only when a recompute, its reference, the selected
  // stage, a legend toggle, a theme switch or a new cell rectangle invalidated it.
  void DrawPreampMagnitudePlot(kit::IGraphics& g, const kit::IRECT& cell, const kit::IText& style);
  void DrawPreampTransferPlot(kit::IGraphics& g, const kit::IRECT& cell, const kit::IText& style);
  void DrawToneStackPlot(kit::IGraphics& g, const kit::IRECT& cell, const kit::IText& style);
  void DrawPowerAmpLinearPlot(kit::IGraphics& g, const kit::IRECT& cell, const kit::IText& style);
  void DrawPowerAmpTransferPlot(kit::IGraphics& g, const kit::IRECT& cell, const kit::IText& style);
  // Drops a plot's cached drawing (its stage, reference or theme changed).
  void InvalidatePlotLayer(int kind);

  // The plot menu (plot_menu.cpp).
  void OpenPlotMenu(int kind, float x, float y);
  // The plot menu's choice for plotMenuKind; only for a report from plotMenu itself.
  void OnPlotMenuChoice(int index);
  void CopyPlotDatasetToClipboard(int kind);
  // The completion of the reference file prompt; an empty name means cancelled.
  void OnReferenceFileChosen(int kind, const std::string& fileName, const std::string& folder);

  // The dirty and visible flags, the rotation and the rate the curves follow.
  DesignPlotScheduler plotScheduler;
  PlotCurveCache plotCache;
  std::array<kit::IRECT, kPlotCount> plotRects{};
  std::array<kit::IRECT, 4> preampMagnitudeLegendRects{}, preampTransferLegendRects{};
  std::array<std::array<bool, 4>, 2> preampStageVisible{
      {{true, true, true, true}, {true, true, true, true}}};
  std::array<kit::ILayerPtr, kPlotCount> plotLayers;
  std::array<kit::IRECT, kPlotCount> plotLayerRects{};  // the cell each layer was drawn for
  // The selected stage and legend flags the preamp layers were drawn with: whoever changes
  // them, both preamp plots redraw.
  int plotLayerStage = -1;
  std::array<std::array<bool, 4>, 2> plotLayerStageVisible{};
  std::array<ReferenceDataset, kPlotCount> referenceDatasets;
  std::array<bool, kPlotCount> referenceVisible{true, true, true, true, true};
  kit::IPopupMenu plotMenu{"Plot"};
  int plotMenuKind = -1;

  const int& selectedPreampStage;

 private:
  ViewHost& host_;
};

}  // namespace vorlex
