#pragma once
// AnalysisView: the IR analysis views of the composer (time view and spectrum view) with
// their modes and toggles, drawn from the worker's shown result. Above it, their mappings
// and texts as pure functions, so their numbers can be checked without drawing.

#include <string>
#include <vector>

#include "composer/composer_panel_layout.h"
#include "composer/ir_analysis_worker.h"
#include "kit/graphics/graphics.h"

namespace vorlex {

// The plot and spectrum modes are ComposerPlotMode and SpectrumViewMode
// (composer_panel_layout.h).

// The time axis of a response of `durationSeconds`: linear, or logarithmic with a knee at
// tau = clamp(0.01 T, 0.0001, 0.005) s that stretches the first milliseconds.
struct ComposerTimeAxis {
  double durationSeconds = 0.0;
  bool logarithmic = true;

  double Tau() const;
  double Lambda() const;
  double TimeToFraction(double t) const;  // 0 .. 1
  double FractionToTime(double f) const;  // seconds
};

// An amplitude label: 2 decimals below 1, fewer for larger values, never "-0", with a
// trailing blank; "?" for a value that is not finite.
std::string FormatAxisNumber(double x);

// The texts of the time axis: the left and right end labels and an inner tick's label.
std::string TimeEndLabel(double durationSeconds, bool right);
std::string TimeTickLabel(double durationSeconds, double seconds);

// The frequency label positions from 20 Hz up to the Nyquist frequency, and their texts.
std::vector<double> FrequencyLabelList(double nyquistHz);
std::string FrequencyLabelText(double hz);

// The bins whose dB values set the spectrum view's vertical range: from 20 Hz to about 0.95
// of Nyquist, all bins when that range is empty (a transform of 2 points). False when the
// spectrum cannot be scaled (fewer than 2 bins, no rate, a value that is not finite).
struct SpectrumDbRange {
  std::size_t firstBin = 0, lastBin = 0;
  double dbMin = 0.0, dbMax = 0.0;
};
bool ComputeSpectrumDbRange(const std::vector<double>& spectrumDb, double sampleRate,
                            std::size_t fftSize, SpectrumDbRange& out);

class AnalysisView {
 public:
  explicit AnalysisView(const AnalysisWorker& worker) : worker_(worker) {}

  // Draws the worker's shown result into `area` (the composer's analysis plot frame, filled
  // and outlined by the caller): the time view and/or the spectrum view by composerPlotMode,
  // the "PROCESSING..." badge and the LOG X and spectrum toggles, whose rects it empties
  // first and sets only while they are shown.
  void DrawIRAnalysisViews(kit::IGraphics& g, const kit::IRECT& area, float scale);
  void DrawIRTimeView(kit::IGraphics& g, const kit::IRECT& rect, float scale);
  void DrawIRSpectrum(kit::IGraphics& g, const kit::IRECT& rect, float scale);

  int composerPlotMode = kComposerTimeAndFrequency;
  int spectrumViewMode = kSpectrumFFTAndTrend;
  bool composerLogTime = true;
  kit::IRECT logTimeToggleRect, spectrumViewToggleRect;

 private:
  const AnalysisWorker& worker_;
};

}  // namespace vorlex
