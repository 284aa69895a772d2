// The IR analysis views of the composer: the time view (envelope merged into one column per
// pixel, energy decay, amplitude and time axes) and the spectrum view (raw FFT with the bin
// extremes of every column and the smoothed trend on a log frequency axis), drawn from
// the worker's shown result on the editor's thread. Every division is guarded: an empty, silent or
// non-finite IR and a flat or empty dB range end in a message or a centred line, never in a
// NaN coordinate.

#include "composer/analysis_views.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "ui/page_drawing.h"
#include "ui/theme_palette.h"

namespace vorlex {

// Turns an analysis result into two plots. The pure helpers come first: the time axis maps seconds
// to a 0..1 fraction and back, the label functions format numbers, and ComputeSpectrumDbRange
// picks the vertical scale. DrawIRAnalysisViews empties both toggle rects, hands the area to one
// or both views by composerPlotMode, then draws the badge and the toggles on top. The views fill
// in the toggle rects as they run, so that order of reset, views and toggles matters. Each view
// checks its data before it computes curve coordinates, because the mappings divide by the peak or
// by the logarithm of the Nyquist ratio.
double ComposerTimeAxis::Tau() const {
  return std::clamp(0.01 * durationSeconds, 0.0001, 0.005);
}

// The value of log1p(t / Tau()) at the end of the axis, by which both conversions normalise. For
// 0.2 s, Tau() is 0.002 s and this is ln(101), about 4.615. Zero stands for no duration, and
// FractionToTime then takes its linear branch.
double ComposerTimeAxis::Lambda() const {
  return durationSeconds > 0.0 ? std::log1p(durationSeconds / Tau()) : 0.0;
}

double ComposerTimeAxis::TimeToFraction(double t) const {
  const double T = durationSeconds;
  // Written as !(T > 0.0) so that a NaN duration is caught too; std::clamp would pass a NaN
  // through.
  if (!(T > 0.0) || !std::isfinite(T) || std::isnan(t)) return 0.0;
  const double lambda = Lambda();
  if (logarithmic && lambda > 0.0) {
    return std::clamp(std::log1p(std::max(t, 0.0) / Tau()) / lambda, 0.0, 1.0);
  }
  return std::clamp(t / T, 0.0, 1.0);
}

// The inverse of TimeToFraction, used to find the time under evenly spaced ticks. A NaN fraction
// counts as 0, and a negative duration gives 0 s.
double ComposerTimeAxis::FractionToTime(double f) const {
  f = std::clamp(std::isnan(f) ? 0.0 : f, 0.0, 1.0);
  const double lambda = Lambda();
  if (logarithmic && durationSeconds > 0.0 && lambda > 0.0) return Tau() * std::expm1(f * lambda);
  return f * std::max(durationSeconds, 0.0);
}

// The decimals shrink as the digits before the point grow: 0.5 gives "0.50 ", 12.3 gives "12.3 "
// and 1234 gives "1234 ".
std::string FormatAxisNumber(double x) {
  if (!std::isfinite(x)) return "? ";
  const double a = std::fabs(x);
  // The branch for values below 1 also keeps log10 away from 0.
  const int p = a < 1.0 ? 2 : std::max(0, 2 - static_cast<int>(std::floor(std::log10(a))));
  // A value that rounds to zero loses its sign here: -0.003 becomes 0.3 after scaling, rounds to
  // 0, and prints as "0.00 " instead of "-0.00 ".
  if (std::round(std::pow(10.0, p) * a) == 0.0) x = 0.0;
  char out[24];
  std::snprintf(out, sizeof out, "%.*f ", p, x);
  return out;
}

// The unit depends on the whole duration, so both ends agree: 0.25 s gives "0 ms" and "250.0 ms",
// 2 s gives "0 s" and "2.00 s". A duration that is not finite is labelled as zero seconds.
std::string TimeEndLabel(double T, bool right) {
  char out[32];
  const bool ms = T > 0.0 && T < 1.0;
  if (!right) return ms ? "0 ms" : "0 s";
  if (ms) {
    std::snprintf(out, sizeof out, "%.1f ms", 1000.0 * T);
  } else {
    std::snprintf(out, sizeof out, "%.2f s", std::isfinite(T) ? T : 0.0);
  }
  return out;
}

// The unit is chosen by T, not by the tick's own time, so the ticks match the end labels. Ticks
// below 10 ms get a second decimal: 0.0042 s gives "4.20 ms", 0.05 s gives "50.0 ms".
std::string TimeTickLabel(double T, double seconds) {
  char out[32];
  if (T > 0.0 && T < 1.0) {
    std::snprintf(out, sizeof out, seconds < 0.01 ? "%.2f ms" : "%.1f ms", 1000.0 * seconds);
  } else {
    std::snprintf(out, sizeof out, "%.2f s", seconds);
  }
  return out;
}

// The list ascends when nyquist is above 20, and DrawIRSpectrum relies on the first and last
// entries being the ends of the axis. For 24000 it is 20, 100, 1000, 10000, 24000.
std::vector<double> FrequencyLabelList(double nyquist) {
  std::vector<double> list{20.0};
  for (double f : {100.0, 1000.0, 10000.0}) {
    // Strictly below, so a Nyquist frequency of exactly 10000 enters once, through the line after
    // the loop.
    if (f < nyquist) list.push_back(f);
  }
  if (list.back() != nyquist) list.push_back(nyquist);
  return list;
}

// Three significant digits from 1 kHz up, so 24000 gives "24 kHz" and 1000 gives "1 kHz".
std::string FrequencyLabelText(double hz) {
  char out[32];
  if (hz == 20.0) return "20 Hz";
  if (hz >= 1000.0) {
    std::snprintf(out, sizeof out, "%.3g kHz", hz / 1000.0);
  } else {
    std::snprintf(out, sizeof out, "%.0f Hz", hz);
  }
  return out;
}

// With a rate of 48000 and a transform of 48000 points a bin is 1 Hz wide, so the range runs from
// bin 20 to bin 22857. On failure `out` holds either its zero defaults or nothing newer, as it is
// reset first and filled only at the end.
bool ComputeSpectrumDbRange(const std::vector<double>& db, double rate, std::size_t fftSize,
                            SpectrumDbRange& out) {
  out = SpectrumDbRange{};
  if (db.size() < 2 || fftSize == 0 || !(rate > 0.0) || !std::isfinite(rate)) return false;
  const std::size_t last = db.size() - 1;
  const double binHz = rate / static_cast<double>(fftSize);
  // Limits the position before the cast, since converting a double outside the range of size_t is
  // undefined. It also keeps the index inside db.
  const auto toBin = [last](double v) {
    return v >= static_cast<double>(last) ? last : static_cast<std::size_t>(std::max(v, 0.0));
  };
  std::size_t first = toBin(std::ceil(20.0 / binHz));
  std::size_t end = toBin(std::floor((rate / 2.1) / binHz));
  if (first > end) {
    // A transform too short for the usual range (2 points): every bin counts.
    first = 0;
    end = last;
  }
  double lo = db[first], hi = db[first];
  for (std::size_t k = first; k <= end; ++k) {
    // One bad bin inside the range rejects the whole spectrum; bins outside the range are not
    // looked at.
    if (!std::isfinite(db[k])) return false;
    lo = std::min(lo, db[k]);
    hi = std::max(hi, db[k]);
  }
  out = {first, end, lo, hi};
  return true;
}

namespace {

constexpr const char* kNoIRText = "NO IR LOADED";
constexpr const char* kInvalidSamplesText = "IR HAS NaN OR INFINITE SAMPLES";
constexpr const char* kSilentText = "SILENT IR";

// One isfinite covers all four edges, because a NaN or infinite edge makes the sum NaN or
// infinite.
bool Drawable(const kit::IRECT& r) {
  return r.W() > 1.f && r.H() > 1.f && std::isfinite(r.L + r.T + r.R + r.B);
}

// Draws nothing when the rect is too small to hold text, so callers can pass a plot rect they have
// not checked.
void Message(kit::IGraphics& g, const char* text, const kit::IRECT& r, float s) {
  if (!Drawable(r)) return;
  g.DrawText(Style(13.f * s, Palette().textDim), text, r);
}

kit::IColor WithAlpha(kit::IColor c, int alpha) {
  c.A = alpha;
  return c;
}

// The spectrum view's frame: plot rect, axis ends and dB scale.
struct SpectrumFrame {
  kit::IRECT plot;
  double nyquist = 0.0, binHz = 0.0;
  SpectrumDbRange range;

  // Needs nyquist above 20, or the divisor is zero or negative; DrawIRSpectrum returns before that
  // can happen. With a Nyquist frequency of 20000, 200 Hz lands at ln(10) / ln(1000), a third of
  // the width.
  float X(double f) const {
    const double t = std::log(std::max(f, 20.0) / 20.0) / std::log(nyquist / 20.0);
    return plot.L + plot.W() * static_cast<float>(std::clamp(t, 0.0, 1.0));
  }
  float Y(double db) const {
    // A flat range has no scale to divide by, so its curve runs through the middle.
    if (!(range.dbMin < range.dbMax)) return plot.MH();
    const double t = std::clamp((db - range.dbMin) / (range.dbMax - range.dbMin), 0.0, 1.0);
    // std::clamp lets a NaN through, hence the test here, which puts such a point on the bottom
    // edge.
    return plot.B - plot.H() * static_cast<float>(std::isnan(t) ? 0.0 : t);
  }
  // The curve's value at f: on the log grid or on the FFT bins, interpolated, floored.
  double Sample(const std::vector<double>& curve, double f, bool onLogGrid) const {
    // The curve must not be empty, or size() - 1 wraps around; DrawSpectrumCurve turns away curves
    // of fewer than two values.
    const double top = static_cast<double>(curve.size() - 1);
    double index;
    if (onLogGrid) {
      const double t = std::log(std::max(f, 20.0) / 20.0) / std::log(nyquist / 20.0);
      // The log grid is taken as evenly spaced in log frequency from 20 Hz to Nyquist, so the
      // fraction used by X() is also the position in the curve.
      index = std::clamp(t, 0.0, 1.0) * top;
    } else {
      index = std::clamp(f / binHz, 0.0, top);
    }
    const auto i0 = static_cast<std::size_t>(index);
    // At the last point there is no right neighbour, so the point is interpolated with itself.
    const std::size_t i1 = std::min(i0 + 1, curve.size() - 1);
    const double v = curve[i0] + (curve[i1] - curve[i0]) * (index - static_cast<double>(i0));
    return std::max(v, kAnalysisFloorDb);
  }
};

// One polyline of ceil(width) segments from 20 Hz to Nyquist; with binMinMax every column
// also strokes the range of the raw bins it covers.
void DrawSpectrumCurve(kit::IGraphics& g, const SpectrumFrame& fr, const std::vector<double>& curve,
                       const kit::IColor& colour, float thickness, bool binMinMax, bool onLogGrid) {
  if (curve.size() < 2) return;
  // About one segment per unit of width, and at least two so that a very narrow plot still gets a
  // line.
  const int n = std::max(2, static_cast<int>(std::ceil(fr.plot.W())));
  const double ratio = fr.nyquist / 20.0;
  struct Stroke {
    float x, y0, y1;
  };
  std::vector<Stroke> strokes;
  g.PathClear();
  g.PathMoveTo(fr.plot.L, fr.Y(fr.Sample(curve, 20.0, onLogGrid)));
  double previousF = 20.0;
  for (int i = 1; i <= n; ++i) {
    // Equal steps of x are equal ratios of frequency, which matches X(): the halfway point is the
    // geometric mean of 20 Hz and Nyquist.
    const double f = 20.0 * std::pow(ratio, static_cast<double>(i) / n);
    const float x = fr.plot.L + fr.plot.W() * static_cast<float>(i) / static_cast<float>(n);
    g.PathLineTo(x, fr.Y(fr.Sample(curve, f, onLogGrid)));
    if (binMinMax) {
      // The bins between the previous column's frequency and this one. With 1 Hz bins, a column
      // from 100.2 to 100.9 Hz gives from = 101 and to = 100 and gets no stroke, while one from
      // 5000 to 5050 Hz covers 51 bins. The limits to firstBin and lastBin keep the indices inside
      // the curve.
      const double from =
          std::max(static_cast<double>(fr.range.firstBin), std::ceil(previousF / fr.binHz));
      const double to = std::min(std::floor(f / fr.binHz), static_cast<double>(fr.range.lastBin));
      if (from <= to) {
        double lo = curve[static_cast<std::size_t>(from)], hi = lo;
        for (auto k = static_cast<std::size_t>(from); k <= static_cast<std::size_t>(to); ++k) {
          lo = std::min(lo, curve[k]);
          hi = std::max(hi, curve[k]);
        }
        // Kept for later because the polyline's path is still being built; the strokes are drawn
        // once it has been stroked.
        strokes.push_back({x, fr.Y(lo), fr.Y(hi)});
      }
    }
    previousF = f;
  }
  g.PathStroke(colour, thickness);
  for (const Stroke& st : strokes) g.DrawLine(colour, st.x, st.y0, st.x, st.y1, thickness);
}

}  // namespace

void AnalysisView::DrawIRAnalysisViews(kit::IGraphics& g, const kit::IRECT& area, float s) {
  // A view that is not drawn, or that returns early, leaves its rect empty, so its toggle is
  // neither drawn nor clickable.
  logTimeToggleRect = kit::IRECT();
  spectrumViewToggleRect = kit::IRECT();
  if (!(s > 0.f) || !std::isfinite(s)) return;
  const float mid = area.MW();
  switch (composerPlotMode) {
    case kComposerTime:
      DrawIRTimeView(g, area, s);
      break;
    case kComposerFrequency:
      DrawIRSpectrum(g, area, s);
      break;
    default:
      // Each half stays 4 units away from the middle, which leaves a gap of 8 units between the
      // two views.
      DrawIRTimeView(g, kit::IRECT(area.L, area.T, mid - 4.f * s, area.B), s);
      DrawIRSpectrum(g, kit::IRECT(mid + 4.f * s, area.T, area.R, area.B), s);
      break;
  }

  const ThemePalette& palette = Palette();
  if (worker_.Processing()) {
    const char* text = "PROCESSING...";
    const kit::IText style = Style(28.f * s, palette.text);
    kit::IRECT measured;
    // The badge is as wide as its text plus padding but stays within the area. In a very narrow
    // area the limit turns negative and no badge is drawn.
    const float width =
        std::min(24.f * s + g.MeasureText(style, text, measured), area.W() - 12.f * s);
    if (width > 0.f) {
      const kit::IRECT box(area.MW() - width / 2.f, area.MH() - 21.f * s, area.MW() + width / 2.f,
                           area.MH() + 21.f * s);
      g.FillRect(kit::IColor(180, 20, 20, 20), box);
      g.DrawText(style, text, box);
    }
  }

  // Runs after the views and the badge so that the toggles stay on top of both.
  const auto toggle = [&](const kit::IRECT& r, const char* text) {
    if (r.Empty()) return;
    g.FillRect(palette.panelFill, r);
    g.DrawRect(palette.border, r, std::max(1.f, s));
    g.DrawText(Style(13.5f * s, palette.text), text, r);
  };
  toggle(logTimeToggleRect, composerLogTime ? "LOG X" : "LIN X");
  toggle(spectrumViewToggleRect, SpectrumViewModeText(spectrumViewMode));
}

// Paints from back to front: the energy decay with its dB scale, the envelope, the amplitude grid,
// then labels and axes. Missing or invalid samples end early with a message, while a silent IR
// gets a centred line and still keeps its axes.
void AnalysisView::DrawIRTimeView(kit::IGraphics& g, const kit::IRECT& R, float s) {
  const IRAnalysisResult& a = worker_.displayedAnalysis;
  const ThemePalette& palette = Palette();
  const kit::IColor dim = palette.textDim;
  // The left margin holds the amplitude labels: 76 units, or 18 percent of the width when that is
  // less, as in a view 300 wide at scale 1, where it is 54.
  const kit::IRECT A(R.L + std::min(76.f * s, 0.18f * R.W()), R.T + 27.f * s, R.R - 40.f * s,
                     R.B - 22.f * s);
  const std::size_t n = a.BucketCount();
  if (n == 0) {
    Message(g, kNoIRText, A, s);
    return;
  }
  if (!Drawable(R) || !Drawable(A)) return;
  // Set before the sample check, so the toggle stays available next to the invalid samples
  // message.
  logTimeToggleRect = kit::IRECT(A.R - 58.f * s, A.B - 27.f * s, A.R - 5.f * s, A.B - 6.f * s);
  if (!a.finiteSamples || !std::isfinite(a.sampleMin) || !std::isfinite(a.sampleMax)) {
    Message(g, kInvalidSamplesText, A, s);
    return;
  }

  const double T = std::isfinite(a.durationSeconds) ? a.durationSeconds : 0.0;
  const ComposerTimeAxis axis{T, composerLogTime};
  // Without a rate the axis runs over the sample positions.
  const auto fraction = [&](double f) { return T > 0.0 ? axis.TimeToFraction(f * T) : f; };
  const double peak = std::max(std::fabs(a.sampleMin), std::fabs(a.sampleMax));
  // Symmetric around zero: with a peak of 0.5, +0.5 is the top edge, 0 the middle and -0.5 the
  // bottom. It must not be called for a silent IR, where it would divide by zero.
  const auto yOf = [&](double v) {
    return A.B - A.H() * static_cast<float>((v + peak) / (2.0 * peak));
  };
  const float axisThickness = std::max(1.f, 0.8f * s);

  if (peak > 0.0) {
    const std::size_t m = a.energyDecayDb.size();
    if (m >= 2) {
      g.PathClear();
      for (std::size_t i = 0; i < m; ++i) {
        // The decay points are spread evenly in time, so they go through the same axis mapping as
        // the envelope to stay aligned with it.
        const float x = A.L + A.W() * static_cast<float>(fraction(static_cast<double>(i) /
                                                                  static_cast<double>(m - 1)));
        const double v = std::clamp(a.energyDecayDb[i], kAnalysisFloorDb, 0.0);
        // v is zero or negative, so subtracting moves down from the top: -35 dB sits a quarter of
        // the way down.
        const float y = A.T - A.H() * static_cast<float>(v / 140.0);
        if (i == 0) {
          g.PathMoveTo(x, y);
        } else {
          g.PathLineTo(x, y);
        }
      }
      g.PathStroke(dim, std::max(1.f, s));
      g.DrawLine(dim, A.R, A.T, A.R, A.B, axisThickness);
      g.DrawLine(dim, A.R - 3.f * s, A.T, A.R, A.T, axisThickness);
      g.DrawLine(dim, A.R - 3.f * s, A.B, A.R, A.B, axisThickness);
      const kit::IText small = Style(10.f * s, dim, kFontRegular, kit::EAlign::Near);
      const auto dbLabel = [&](float y, const char* text) {
        g.DrawText(small, text, kit::IRECT(A.R + 3.f * s, y - 6.f * s, R.R, y + 6.f * s));
      };
      dbLabel(A.T, "0 dB");
      dbLabel(A.B, "-140");
      for (double db : {-20.0, -60.0}) {
        const float y = A.T - A.H() * static_cast<float>(db / 140.0);
        g.DrawLine(WithAlpha(dim, 110), A.L, y, A.R, y, 1.4f * s);
        g.DrawLine(dim, A.R - 3.f * s, y, A.R, y, axisThickness);
        char text[16];
        std::snprintf(text, sizeof text, "%.0f dB", db);
        dbLabel(y, text);
      }
    }

    // The buckets merged into one column per pixel: extremes, first and last sample.
    const int columns = std::max(1, static_cast<int>(std::ceil(A.W())));
    std::vector<double> lo(columns), hi(columns), first(columns), last(columns);
    std::vector<char> used(columns, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const double* b = &a.envelope[i * kEnvelopeBucketValues];
      // Each bucket is placed by its middle, so with 4 buckets the first one sits at 0.125 of the
      // duration.
      const double f = fraction((static_cast<double>(i) + 0.5) / static_cast<double>(n));
      // A fraction of 1 would give the index `columns`, one past the end, hence the limit.
      const int c = std::min(columns - 1, static_cast<int>(std::floor(columns * f)));
      // The first bucket in a column sets its extremes and first sample, later ones only widen the
      // extremes. The last sample is overwritten each time, which is right only because buckets
      // arrive in time order.
      if (!used[c]) {
        used[c] = 1;
        lo[c] = b[0];
        hi[c] = b[1];
        first[c] = b[2];
      } else {
        lo[c] = std::min(lo[c], b[0]);
        hi[c] = std::max(hi[c], b[1]);
      }
      last[c] = b[3];
    }
    const float connector = std::max(2.f, 3.f * s), stroke = std::max(2.f, 2.f * s);
    float previousX = 0.f, previousY = 0.f;
    bool any = false;
    for (int c = 0; c < columns; ++c) {
      // The logarithmic axis stretches the start, so columns there may hold no bucket; the
      // connector from the previous used column bridges them.
      if (!used[c]) continue;
      const float x = A.L + A.W() * (static_cast<float>(c) + 0.5f) / static_cast<float>(columns);
      if (any) g.DrawLine(AccentGold, previousX, previousY, x, yOf(first[c]), connector);
      g.DrawLine(AccentGold, x, yOf(lo[c]), x, yOf(hi[c]), stroke);
      if (yOf(first[c]) != yOf(last[c])) {
        g.DrawLine(AccentGold, x, yOf(first[c]), x, yOf(last[c]), stroke);
      }
      previousX = x;
      previousY = yOf(last[c]);
      any = true;
    }
    // The last used column is drawn at its centre, so the trace is carried on to the right edge at
    // the level of the final sample.
    if (any && previousX < A.R) {
      const double lastSample = a.envelope[(n - 1) * kEnvelopeBucketValues + 3];
      g.DrawLine(AccentGold, previousX, previousY, A.R, yOf(lastSample), connector);
    }
    for (int k = -2; k <= 2; ++k) {
      const float y = yOf(k * peak / 3.0);
      g.DrawLine(dim, A.L, y, A.R, y, (k == 0 ? 0.7f : 0.4f) * s);
    }
  } else {
    g.DrawLine(AccentGold, A.L, A.MH(), A.R, A.MH(), std::max(2.f, 2.f * s));
    Message(g, kSilentText, kit::IRECT(A.L, A.T, A.R, A.MH()), s);
  }

  // Amplitude labels, the ends first; none comes within 3 units of another.
  AxisLabels labels(g, R, 3.f * s);
  const kit::IText amplitude = Style(18.f * s, dim, kFontRegular, kit::EAlign::Far);
  const float labelRight = A.L - 3.f * s;
  labels.Draw(amplitude, FormatAxisNumber(peak), kit::IRECT(R.L, A.T, labelRight, A.T + 12.f * s));
  labels.Draw(amplitude, FormatAxisNumber(-peak), kit::IRECT(R.L, A.B - 12.f * s, labelRight, A.B));
  // Skipped for a silent IR, whose inner values would all be zero and for which yOf has no scale.
  if (peak > 0.0) {
    for (int k = -2; k <= 2; ++k) {
      const float y = yOf(k * peak / 3.0);
      labels.Draw(amplitude, FormatAxisNumber(k * peak / 3.0),
                  kit::IRECT(R.L, y - 9.f * s, labelRight, y + 9.f * s));
    }
  }

  // Time labels and axes.
  const kit::IText timeLeft = Style(16.f * s, dim, kFontRegular, kit::EAlign::Near);
  const kit::IText timeRight = Style(16.f * s, dim, kFontRegular, kit::EAlign::Far);
  const kit::IText timeCentre = Style(16.f * s, dim);
  labels.Draw(timeLeft, TimeEndLabel(T, false), kit::IRECT(A.L, A.B, A.L + 36.f * s, R.B));
  labels.Draw(timeRight, TimeEndLabel(T, true), kit::IRECT(A.R - 80.f * s, A.B, A.R, R.B));
  g.DrawLine(dim, A.L, A.T, A.L, A.B, axisThickness);
  g.DrawLine(dim, A.L, A.B, A.R, A.B, axisThickness);
  g.DrawLine(dim, A.L - 4.f * s, A.T, A.L + 4.f * s, A.T, axisThickness);
  g.DrawLine(dim, A.L - 4.f * s, A.B, A.L + 4.f * s, A.B, axisThickness);
  for (int i = 0; i <= 5; ++i) {
    const float x = A.L + A.W() * static_cast<float>(i) / 5.f;
    g.DrawLine(dim, x, A.B - 4.f * s, x, A.B + 4.f * s, axisThickness);
    if (i == 0 || i == 5 || !(T > 0.0)) continue;
    // The ticks are evenly spaced on screen, so their times are not on a logarithmic axis. For 0.2
    // s the first inner tick is 0.002 * expm1(0.2 * 4.615), labelled "3.03 ms".
    labels.Draw(timeCentre, TimeTickLabel(T, axis.FractionToTime(i / 5.0)),
                kit::IRECT(x - 38.f * s, A.B, x + 38.f * s, R.B));
  }
}

// The checks run from no data to silence, each with its own message, and fr is completed along the
// way: range, then nyquist, then binHz. The grid comes before the curves, and the labels come
// last.
void AnalysisView::DrawIRSpectrum(kit::IGraphics& g, const kit::IRECT& R, float s) {
  const IRAnalysisResult& a = worker_.displayedAnalysis;
  const ThemePalette& palette = Palette();
  const kit::IColor dim = palette.textDim;
  SpectrumFrame fr;
  fr.plot = kit::IRECT(R.L + std::min(0.2f * R.W(), 76.f * s), R.T + 27.f * s, R.R - 8.f * s,
                       R.B - 22.f * s);
  const kit::IRECT& P = fr.plot;
  if (a.BucketCount() == 0) {
    Message(g, kNoIRText, P, s);
    return;
  }
  spectrumViewToggleRect = kit::IRECT(P.R - 72.f * s, P.B - 27.f * s, P.R - 4.f * s, P.B - 6.f * s);
  if (!a.finiteSamples) {
    Message(g, kInvalidSamplesText, P, s);
    return;
  }
  // The last operand does work as well as testing: it fills fr.range, which the dB scale and the
  // curves need. The tests before it keep bad sizes away from it.
  if (a.spectrumDb.size() < 2 || a.fftSize == 0 || !(a.sampleRate > 0.0) || !Drawable(P) ||
      !ComputeSpectrumDbRange(a.spectrumDb, a.sampleRate, a.fftSize, fr.range)) {
    Message(g, "NO SPECTRUM", P, s);
    return;
  }
  fr.nyquist = a.sampleRate / 2.0;
  // At or below 20 Hz the logarithmic axis would have no length, and SpectrumFrame would divide by
  // zero or by a negative number.
  if (fr.nyquist <= 20.0) {
    Message(g, "SAMPLE RATE TOO LOW", P, s);
    return;
  }
  if (a.sampleMin == 0.0 && a.sampleMax == 0.0) {
    Message(g, kSilentText, P, s);
    return;
  }
  fr.binHz = a.sampleRate / static_cast<double>(a.fftSize);

  const float thin = 0.45f * s, axis = std::max(0.8f * s, 1.f);
  const kit::IText dbStyle = Style(13.f * s, dim, kFontRegular, kit::EAlign::Far);
  for (int i = 0; i <= 4; ++i) {
    const float y = P.B - P.H() * static_cast<float>(i) / 4.f;
    g.DrawLine(dim, P.L, y, P.R, y, (i == 0 || i == 4) ? axis : thin);
    char text[32];
    // Five evenly spaced values from bottom to top: a range of -80 to 0 dB is labelled -80, -60,
    // -40, -20 and 0.
    std::snprintf(text, sizeof text, "%.0f dB",
                  fr.range.dbMin + (fr.range.dbMax - fr.range.dbMin) * i / 4.0);
    g.DrawText(dbStyle, text, kit::IRECT(R.L, y - 8.f * s, P.L - 4.f * s, y + 8.f * s));
  }
  g.DrawLine(dim, P.L, P.T, P.L, P.B, axis);
  g.DrawLine(dim, P.L, P.B, P.R, P.B, axis);
  for (double f : {100.0, 1000.0, 10000.0}) {
    if (f < fr.nyquist) g.DrawLine(dim, fr.X(f), P.T, fr.X(f), P.B, thin);
  }
  g.DrawLine(dim, P.R, P.T, P.R, P.B, thin);

  if (spectrumViewMode != kSpectrumTrend) {
    // Half opacity when the trend is drawn over it, full opacity when the raw spectrum stands
    // alone.
    const int alpha = spectrumViewMode == kSpectrumFFTAndTrend ? 127 : 255;
    DrawSpectrumCurve(g, fr, a.spectrumDb, WithAlpha(dim, alpha), std::max(0.9f * s, 1.f), true,
                      false);
  }
  if (spectrumViewMode != kSpectrumFFT) {
    // The smoothed curve lives on the log grid and not on FFT bins, so it is sampled differently
    // and gets no bin strokes.
    DrawSpectrumCurve(g, fr, a.smoothedSpectrumDb, AccentGold, std::max(2.5f * s, 2.f), false,
                      true);
  }

  g.DrawLine(dim, P.R, P.B - 4.f * s, P.R, P.B + 4.f * s, axis);
  // The two ends first (the first starts at its tick, the last ends at its tick), then the
  // others in order, each with its tick, when it keeps 3 units from those drawn.
  const std::vector<double> frequencies = FrequencyLabelList(fr.nyquist);
  AxisLabels labels(g, R, 3.f * s);
  const auto label = [&](std::size_t i) {
    const float x = fr.X(frequencies[i]);
    const std::string text = FrequencyLabelText(frequencies[i]);
    bool drawn = false;
    if (i == 0) {
      drawn = labels.Draw(Style(13.f * s, dim, kFontRegular, kit::EAlign::Near), text,
                          kit::IRECT(x, P.B, x + 76.f * s, R.B));
    } else if (i + 1 == frequencies.size()) {
      drawn = labels.Draw(Style(13.f * s, dim, kFontRegular, kit::EAlign::Far), text,
                          kit::IRECT(x - 76.f * s, P.B, x, R.B));
    } else {
      drawn =
          labels.Draw(Style(13.f * s, dim), text, kit::IRECT(x - 38.f * s, P.B, x + 38.f * s, R.B));
    }
    // An inner label that was refused for lack of room leaves no tick behind.
    if (drawn) g.DrawLine(dim, x, P.B - 4.f * s, x, P.B + 4.f * s, axis);
  };
  if (!frequencies.empty()) label(0);
  if (frequencies.size() > 1) label(frequencies.size() - 1);
  for (std::size_t i = 1; i + 1 < frequencies.size(); ++i) label(i);
}

}  // namespace vorlex
