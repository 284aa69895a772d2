// The five design plots drawn into their cells on the design page, each through a cached
// layer of the kit that is redrawn only when it was invalidated: magnitude plots on a
// logarithmic frequency axis in decibels, transfer plots on linear volt axes, with titles,
// ticks, the preamp stage legends and the user's reference curve.

#include "composer/plot_views.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "ui/editor_geometry.h"
#include "ui/page_drawing.h"
#include "ui/theme_palette.h"

namespace vorlex {

// ---- pure axis rules ---------------------------------------------------------------------------

double PlotMaxHz(double sampleRate) {
  // At 44.1 kHz half the rate is 22050, so the axis stops at 20000; at 32 kHz it stops at 16000.
  return std::min(sampleRate / 2.0, 20000.0);
}

// Values of -37 to 12 dB give -40 to 20 for a preamp plot and -50 to 30 for the others, which add
// ten decibels of air at each end. False means there is nothing to scale by, and the caller then
// draws no axes.
bool MagnitudeYRange(double minDb, double maxDb, bool preamp, double& bottom, double& top) {
  const bool none = !std::isfinite(minDb) || !std::isfinite(maxDb);
  if (preamp) {
    // The caller starts its search at plus and minus infinity, so a plot with no sample in range
    // arrives here non-finite. A preamp plot then still gets an empty grid from -10 to 10.
    if (none) minDb = -1.0, maxDb = 1.0;
    bottom = std::floor(minDb / 10.0) * 10.0;
    top = std::ceil(maxDb / 10.0) * 10.0;
    // A curve between 3 and 4 dB rounds to 0 and 10, which is too tight, so the range becomes -10
    // to 20. Both ends stay multiples of ten, which the grid lines rely on.
    if (top - bottom < 20.0) bottom -= 10.0, top += 10.0;
    return true;
  }
  if (none) return false;
  bottom = std::floor(minDb / 10.0) * 10.0 - 10.0;
  top = std::ceil(maxDb / 10.0) * 10.0 + 10.0;
  if (top - bottom < 20.0) top = bottom + 20.0;
  return true;
}

std::vector<double> MagnitudeXTicks(double fmax) {
  static constexpr double kTicks[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
  std::vector<double> out;
  for (double f : kTicks) {
    // The upper bound is exclusive: with fmax at 20000 the last tick is 10000, and with fmax at
    // 8000 it is 5000.
    if (f >= kPlotLowHz && f < fmax) out.push_back(f);
  }
  return out;
}

std::string FrequencyTickLabel(double hz) {
  char buffer[32];
  if (hz >= 1000.0) {
    // Thousands are printed without decimals, which suits the ticks of MagnitudeXTicks because
    // those from 1000 up are whole thousands: 5000 becomes "5k".
    std::snprintf(buffer, sizeof buffer, "%.0fk", hz / 1000.0);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.0f", hz);
  }
  return buffer;
}

// Rounds down to 1, 2 or 5 times a power of ten: 6.67 becomes 5 and 0.3 becomes 0.2. Because it
// rounds down, an axis can get more ticks than the divisions it asked for.
double NiceStep(double step0) {
  // The negated comparison also catches NaN. Zero, negative and infinite steps would break the
  // logarithm below, so they yield a step of 1.
  if (!(step0 > 0.0) || !std::isfinite(step0)) return 1.0;
  const double p = std::pow(10.0, std::floor(std::log10(step0)));
  const double m = step0 / p;
  return (m >= 5.0 ? 5.0 : m >= 2.0 ? 2.0 : 1.0) * p;
}

namespace {

// Multiples of the step from the first at or above lo up to hi; at most a few hundred so a
// degenerate range cannot loop for long.
std::vector<double> Multiples(double lo, double hi, double step) {
  std::vector<double> out;
  if (!(step > 0.0) || !std::isfinite(lo) || !std::isfinite(hi)) return out;
  // The first multiple is kept as a count of steps, and each value is multiplied out from it, so
  // rounding errors do not add up along the axis. From -0.5 with step 0.2 the count starts at -2,
  // giving -0.4.
  const double first = std::ceil(lo / step);
  for (int i = 0; i < 512; ++i) {
    const double v = (first + i) * step;
    // The small tolerance keeps a last tick that rounding has pushed just past hi.
    if (v > hi + 1e-9 * step) break;
    out.push_back(v);
  }
  return out;
}

}  // namespace

// The width is in unscaled units, about 45 to a division. For -20 to 20 V and a width of 300 that
// is 6 divisions, a raw step of 6.67 and a final step of 5, so the ticks run -20, -15 and so on to
// 20.
LinearTicks TransferXTicks(double xMin, double xMax, float width) {
  LinearTicks t;
  t.divisions = std::max(static_cast<int>(width / 45.f), 3);
  const double step0 = std::max((xMax - xMin) / t.divisions, 1.0);
  t.step = std::max(NiceStep(step0), 1.0);
  t.values = Multiples(xMin, xMax, t.step);
  // The last multiple at or below xMax keeps its grid line but gets no label. The tiny offset
  // makes the comparison below fail for it despite rounding: with step 5 and xMax 20 the limit is
  // just under 20, so 15 is labelled and 20 is not.
  const double lastLabelled = std::floor(xMax / t.step) * t.step - 1e-6 * t.step;
  for (double v : t.values) t.labelled.push_back(v < lastLabelled);
  return t;
}

LinearTicks TransferYTicks(double yMin, double yMax, float height, bool powerAmp) {
  LinearTicks t;
  // Power amp plots allow a division every 18 units of height, the preamp every 22: a height of 90
  // gives 5 or 4. The clamp keeps at least two on a flat plot and stops a tall one from crowding.
  t.divisions = std::clamp(static_cast<int>(height / (powerAmp ? 18.f : 22.f)), 2, 7);
  const double step0 = std::max((yMax - yMin) / t.divisions, powerAmp ? 0.01 : 1e-6);
  t.step = NiceStep(step0);
  // A hundredth is the finest step that the two decimals of TransferYLabel can tell apart.
  if (powerAmp) t.step = std::max(t.step, 0.01);
  t.values = Multiples(yMin, yMax, t.step);
  t.labelled.assign(t.values.size(), true);
  return t;
}

std::string TransferYLabel(double value, double step) {
  char buffer[48];
  // The decimals follow the step, not the value, so that all labels of one axis look alike: step
  // 0.05 prints two decimals, 0.2 one and 5 none.
  const char* format = step < 0.1 ? "%.2f" : step < 1.0 ? "%.1f" : "%.0f";
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

bool TransferYRange(double minV, double maxV, bool preamp, double& yMin, double& yMax) {
  // Without finite data the preamp plot falls back to an axis around zero, while the power amp
  // plot is not drawn.
  if (!std::isfinite(minV) || !std::isfinite(maxV)) {
    if (!preamp) return false;
    minV = -1.0, maxV = 1.0;
  }
  // A flat curve has no span to take a margin from, so it is widened by one volt each way first. A
  // constant 0 V ends up at -1.12 to 1.12 once the six percent margin is added.
  if (maxV - minV < 1e-9) minV -= 1.0, maxV += 1.0;
  const double span = maxV - minV;
  yMin = minV - 0.06 * span;
  yMax = maxV + 0.06 * span;
  return true;
}

// Starts at the smaller of the box height and the maximum and shrinks by 12 percent a step until
// the text fits: 14, 12.32, 10.84. Shrinking stops at 5 or just below, so a very narrow box can
// still be overrun by its text.
float FitTextSize(const std::function<float(float)>& widthAtSize, float boxW, float boxH,
                  float maxSize) {
  float size = std::min(boxH, maxSize);
  while (size > 5.f && widthAtSize(size) > boxW) size *= 0.88f;
  return size;
}

kit::IText FitLabelText(const kit::IText& base, kit::IGraphics& g, const std::string& text,
                        const kit::IRECT& box, const kit::IColor& colour, float maxSize) {
  kit::IText style = base;
  style.FGColor = colour;
  style.size = FitTextSize(
      [&](float size) {
        // Measures with a copy that differs from the final style in size alone, so the width found
        // is the width that will be drawn.
        kit::IText s = style;
        s.size = size;
        kit::IRECT bounds;
        return g.MeasureText(s, text.c_str(), bounds);
      },
      box.W(), box.H(), maxSize);
  return style;
}

// Returns the start of the next character by skipping continuation bytes, those whose top two bits
// are 10. In a text beginning with a two-byte letter, index 0 gives 2. An index at or past the end
// gives the text's length, so a caller stepping forward comes to rest there.
std::size_t NextUTF8Boundary(const std::string& text, std::size_t index) {
  if (index >= text.size()) return text.size();
  std::size_t i = index + 1;
  while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// Clips the curve to the x range of the plot by interpolating on its end segments. The data must
// be sorted by x. Values of y are mapped as they are, so the callers first widen their y range by
// the reference points inside the x range.
void DrawReferenceOverlay(kit::IGraphics& g, const kit::IRECT& area, const ReferenceDataset& data,
                          double xMin, double xMax, double yMin, double yMax, bool logX) {
  const std::size_t n = std::min(data.x.size(), data.y.size());
  // One point makes no line, and an empty area or range would divide by zero in the mappings. The
  // negated comparisons also turn away NaN limits.
  if (n < 2 || area.W() <= 0.f || area.H() <= 0.f || !(xMin < xMax) || !(yMin < yMax)) return;
  if (logX && !(xMin > 0.0)) return;
  const auto mapX = [&](double x) {
    // Gives the fraction of the way across the area. On a logarithmic axis from 10 to 1000 the
    // value 100 lies at 0.5, on a linear one at about 0.09.
    const double t = logX ? std::log(x / xMin) / std::log(xMax / xMin) : (x - xMin) / (xMax - xMin);
    return static_cast<float>(area.L + t * area.W());
  };
  const auto mapY = [&](double y) {
    return static_cast<float>(area.B - (y - yMin) / (yMax - yMin) * area.H());
  };
  g.PathClear();
  bool started = false;
  for (std::size_t i = 1; i < n; ++i) {
    const double x0 = data.x[i - 1], y0 = data.y[i - 1], x1 = data.x[i], y1 = data.y[i];
    // Equal x values would divide by zero in the interpolation. A skipped segment does not lift
    // the pen: the next drawn one continues from the last point reached.
    if (!(x0 < x1) || !std::isfinite(y0) || !std::isfinite(y1)) continue;
    // A logarithm needs positive values, so a segment starting at or below zero is left out whole
    // on a logarithmic axis, not clipped.
    if (logX && !(x0 > 0.0 && x1 > 0.0)) continue;
    if (x1 < xMin || x0 > xMax) continue;
    // Cuts the segment to the visible range. One from (10, 0) to (30, -20) with xMin at 20 starts
    // at 20 with a y of -10.
    const double lo = std::max(xMin, x0), hi = std::min(xMax, x1);
    if (lo >= hi) continue;
    const auto at = [&](double x) { return y0 + (y1 - y0) * (x - x0) / (x1 - x0); };
    if (!started) {
      g.PathMoveTo(mapX(lo), mapY(at(lo)));
      started = true;
    }
    g.PathLineTo(mapX(hi), mapY(at(hi)));
  }
  if (started) {
    g.PathStroke(kReferenceCurveColour, 4.5f);
  } else {
    g.PathClear();
  }
}

// ---- drawing ----------------------------------------------------------------------------------

namespace {

double ToDb(double magnitude) {
  // The floor keeps a zero magnitude finite: it becomes -240 dB instead of minus infinity, which
  // would spoil the axis range.
  return 20.0 * std::log10(std::max(magnitude, 1e-12));
}

// A path that takes only the first point of each pixel column.
class ThinPath {
 public:
  explicit ThinPath(kit::IGraphics& g) : g_(g) { g_.PathClear(); }
  void Add(float x, float y) {
    const float column = std::floor(x);
    // With x at 10.2, 10.7 and 11.1 the middle point is dropped. This applies to the last point of
    // a curve as well.
    if (started_ && column == lastColumn_) return;
    if (started_) {
      g_.PathLineTo(x, y);
    } else {
      g_.PathMoveTo(x, y);
    }
    started_ = true;
    lastColumn_ = column;
  }
  void Stroke(const kit::IColor& colour, float width) {
    if (started_) {
      g_.PathStroke(colour, width);
    } else {
      g_.PathClear();
    }
  }

 private:
  kit::IGraphics& g_;
  bool started_ = false;
  float lastColumn_ = 0.f;
};

// Borrows its samples from the plot cache, which must stay unchanged while the plot is drawn.
// Magnitude plots fill the two vectors; transfer plots fill the two raw pointers, each to at least
// kPlotTransferPoints values, since no length travels with them.
struct Curve {
  const std::vector<double>* hz = nullptr;  // magnitude plots
  const std::vector<double>* magnitude = nullptr;
  const double* input = nullptr;  // transfer plots
  const double* output = nullptr;
  kit::IColor colour;
  float width = 2.f;
};

// The constants of one plot's titles.
struct PlotTitles {
  const char* yTitle;
  // The y title's box is the fraction a of the area's width, capped at amax scaled units: at scale
  // 1 a width of 200 gives 56, and 300 gives the cap of 70. The pair b and bmax limits the plot
  // title in the same way.
  float a, amax, yMaxSize;  // yMaxSize in units of S
  const char* title;
  float b, bmax;
  const char* xTitle;
  float xw;
};

// Indexed directly by plot kind, so the rows must stay in the order of the kind constants.
constexpr PlotTitles kTitles[kPlotCount] = {
    {"MAGNITUDE [dB]", 0.28f, 70.f, 1.f, "PREAMP LIN", 0.4f, 100.f, "FREQUENCY [Hz]", 104.f},
    {"OUTPUT [V]", 0.28f, 70.f, 1.f, "PREAMP NON-LIN", 0.4f, 100.f, "Input [V]", 78.f},
    {"MAGNITUDE [dB]", 0.28f, 70.f, 1.f, "TONE STACK", 0.42f, 115.f, "FREQUENCY [Hz]", 104.f},
    {"MAGNITUDE [dB]", 0.28f, 70.f, 1.f, "POWER AMP LIN", 0.42f, 115.f, "FREQUENCY [Hz]", 104.f},
    {"OUTPUT [V]", 0.3f, 90.f, 0.8f, "POWER AMP NON-LIN", 0.55f, 190.f, "Input [V]", 78.f},
};

// One plot being drawn: the cell, its plot area and the pieces every plot shares.
struct PlotFrame {
  kit::IGraphics& g;
  const ThemePalette& p;
  kit::IRECT cell, area;
  kit::IText style;
  float S = 14.f, k = 1.f;
  int kind = 0;
  kit::IRECT yTitleBox, titleBox;
  float xTitleLeft = 0.f;  // left edge of the drawn x-axis title text

  PlotFrame(kit::IGraphics& graphics, const kit::IRECT& c, const kit::IText& s, int plotKind,
            float scale)
      : g(graphics), p(Palette()), cell(c), style(s), S(s.size), k(scale), kind(plotKind) {
    style.align = kit::EAlign::Near;
    style.valign = kit::EVAlign::Middle;
    // The margins hold the y labels on the left, the titles above, and the x labels and x title
    // below. A cell of 200 by 120 at scale 1 leaves an area of 155 by 78.
    area = kit::IRECT(c.L + 35.f * k, c.T + 25.f * k, c.R - 10.f * k, c.B - 17.f * k);
  }
  bool TooSmall() const { return cell.W() < 20.f * k || cell.H() < 20.f * k; }
  // A cell can pass TooSmall and still have no area: 40 units of width are less than the 45 taken
  // by the side margins.
  bool AreaEmpty() const { return area.W() <= 0.f || area.H() <= 0.f; }

  void Text(const std::string& text, const kit::IRECT& box, const kit::IColor& colour,
            float maxSize, kit::EAlign align) {
    kit::IText s = FitLabelText(style, g, text, box, colour, maxSize);
    s.align = align;
    g.DrawText(s, text.c_str(), box);
  }
  float MeasuredWidth(const std::string& text, const kit::IRECT& box, float maxSize) {
    kit::IText s = FitLabelText(style, g, text, box, p.text, maxSize);
    kit::IRECT bounds;
    return g.MeasureText(s, text.c_str(), bounds);
  }

  // Sets the two title boxes that Legend reads to find the gap between them, so it must run before
  // Legend.
  void Titles() {
    const PlotTitles& t = kTitles[kind];
    const float w = area.W();
    yTitleBox = kit::IRECT(area.L, cell.T + 3.f * k, area.L + std::min(t.a * w, t.amax * k),
                           area.T - 2.f * k);
    Text(t.yTitle, yTitleBox, p.text, t.yMaxSize * S, kit::EAlign::Near);
    titleBox = kit::IRECT(area.R - std::min(t.b * w, t.bmax * k), cell.T + 2.f * k, area.R,
                          area.T - 2.f * k);
    Text(t.title, titleBox, p.text, 1.15f * S, kit::EAlign::Far);
  }
  kit::IRECT XTitleBox() const {
    return kit::IRECT(std::max(area.R - kTitles[kind].xw * k, area.L), area.B + 1.f * k, area.R,
                      area.B + 16.f * k);
  }
  void XTitle() {
    const kit::IRECT box = XTitleBox();
    const std::string text = kTitles[kind].xTitle;
    Text(text, box, p.text, S, kit::EAlign::Far);
    // The text is right-aligned, so its left edge is the box's right edge less the measured width.
    // XLabel compares against this edge, so the title must come before any label that avoids it;
    // the initial zero would read as a title covering the whole axis.
    xTitleLeft = std::max(box.L, box.R - MeasuredWidth(text, box, S));
  }
  void Outline() { g.DrawRect(p.border, area, 0.7f); }
  void VerticalGrid(float x) { g.DrawLine(p.plotGrid, x, area.T, x, area.B, 0.65f); }
  void HorizontalGrid(float y) { g.DrawLine(p.plotGrid, area.L, y, area.R, y, 0.65f); }
  // Axis labels wait for AxisLabelsDone, which draws those that keep clear of each other.
  struct PendingLabel {
    std::string text;
    kit::IRECT box;
    kit::EAlign align;
  };
  std::vector<PendingLabel> xLabels, yLabels;
  // Centred under its tick; at the plot's ends it starts or ends there instead, at full
  // size.
  void XLabel(const std::string& text, float x, float h, bool avoidTitle) {
    kit::IRECT box(x - h, area.B + 1.f * k, x + h, area.B + 16.f * k);
    kit::EAlign align = kit::EAlign::Center;
    // With the area starting at 100 and a half width of 12, a tick at 105 would have its label at
    // 93 to 117. It is moved to 100 to 124 and aligned left, keeping its full width.
    if (box.L < area.L) {
      box = kit::IRECT(area.L, box.T, area.L + 2.f * h, box.B);
      align = kit::EAlign::Near;
    } else if (box.R > area.R) {
      box = kit::IRECT(area.R - 2.f * h, box.T, area.R, box.B);
      align = kit::EAlign::Far;
    }
    if (avoidTitle && box.R > xTitleLeft && box.L < area.R) return;
    xLabels.push_back({text, box, align});
  }
  void YLabel(const std::string& text, float y, float v) {
    yLabels.push_back(
        {text, kit::IRECT(cell.L + 2.f * k, y - v, area.L - 4.f * k, y + v), kit::EAlign::Far});
  }
  // No label comes within 3 units of another or leaves the cell. The x axis's ends come
  // first; the y axis takes every n-th label from the bottom, n as small as lets them all
  // fit; then the x labels between the ends, each left out when it would not fit.
  void AxisLabelsDone() {
    AxisLabels drawn(g, cell, 3.f * k);
    // Sizes the label to its box and offers it to the given set. The result tells whether it found
    // room; with draw false it is a test.
    const auto place = [&](AxisLabels& into, const PendingLabel& l, bool draw) {
      kit::IText s = FitLabelText(style, g, l.text, l.box, p.textDim, S);
      s.align = l.align;
      return into.Draw(s, l.text, l.box, draw);
    };
    if (!xLabels.empty()) place(drawn, xLabels.front(), true);
    if (xLabels.size() > 1) place(drawn, xLabels.back(), true);
    // From the bottom label, or from the next when the bottom one cannot be drawn.
    const auto fitsFrom = [&](std::size_t first, std::size_t step) {
      // The trial works on a copy, so labels placed in a failed attempt take up no room in the
      // real set. It starts from the x end labels already drawn, which the y labels must also
      // avoid.
      AxisLabels trial = drawn;
      for (std::size_t i = first; i < yLabels.size(); i += step) {
        if (!place(trial, yLabels[i], false)) return false;
      }
      return true;
    };
    std::size_t stride = 0, start = 0;
    // Tries every label, then every second, and so on, each time from the bottom label and then
    // from the one above it. If seven labels are too tight but every second fits, those at 0, 2, 4
    // and 6 are drawn. A stride still at zero means that not even one fits, and the axis stays
    // without y labels.
    for (std::size_t step = 1; step <= yLabels.size() && stride == 0; ++step) {
      for (std::size_t first = 0; first < 2 && first < yLabels.size(); ++first) {
        if (fitsFrom(first, step)) {
          stride = step, start = first;
          break;
        }
      }
    }
    for (std::size_t i = start; stride != 0 && i < yLabels.size(); i += stride) {
      place(drawn, yLabels[i], true);
    }
    for (std::size_t i = 1; i + 1 < xLabels.size(); ++i) place(drawn, xLabels[i], true);
    xLabels.clear();
    yLabels.clear();
  }

  // The preamp plots' stage legend between the two titles.
  void Legend(const std::array<bool, 4>& visible, std::array<kit::IRECT, 4>& rects) {
    // The legend takes at most 96 scaled units, centred in the gap between the titles. A gap of
    // 140 at scale 1 leaves 22 on each side and gives each stage 24. A negative gap counts as zero
    // width.
    const float gL = yTitleBox.R + 3.f * k, gR = titleBox.L - 3.f * k;
    const float w = std::min(std::max(gR - gL, 0.f), 96.f * k);
    const float x0 = gL + std::max((gR - gL - w) / 2.f, 0.f);
    float size = std::min(titleBox.H(), 1.15f * S);
    kit::IText s = style;
    const auto width = [&](float sz) {
      s.size = sz;
      kit::IRECT b;
      // Both preamp plots measure this same title, so cells of equal size get digits of equal
      // size.
      return g.MeasureText(s, "PREAMP NON-LIN", b);
    };
    while (size > 5.f && width(size) > titleBox.W()) size *= 0.88f;
    s.size = size;
    s.FGColor = p.text;
    s.align = kit::EAlign::Near;
    const kit::IColor stageColours[4] = {p.stage1Colour, p.stage2Colour, p.stage3Colour,
                                         p.stage4Colour};
    for (int i = 0; i < 4; ++i) {
      const float x = x0 + i * w / 4.f;
      const kit::IRECT entry(x, cell.T + 3.f * k, x + w / 4.f, area.T - 2.f * k);
      // Entries are stored for hidden stages too, so each stage keeps its place whatever is shown.
      rects[static_cast<std::size_t>(i)] = entry;
      const bool on = visible[static_cast<std::size_t>(i)];
      // A visible stage gets a bar 3.5 units high in its own colour, a hidden one a thin bar of
      // 1.5 in the secondary curve colour.
      const float r = (on ? 1.75f : 0.75f) * k;
      const float cy = cell.T + 11.f * k;
      g.FillRect(on ? stageColours[i] : p.plotCurveSecondary,
                 kit::IRECT(x + 1.f * k, cy - r, x + 8.f * k, cy + r));
      const std::string digit(1, static_cast<char>('1' + i));
      g.DrawText(s, digit.c_str(), kit::IRECT(x + 10.f * k, entry.T, entry.R, entry.B));
    }
  }
};

// The order the preamp stages are drawn in, the selected one last (on top).
std::array<int, 4> StageOrder(int selected) {
  // With stage 1 selected the order is 2, 3, 0, 1. The clamp keeps an out-of-range selection from
  // producing a bad array index.
  const int s = std::clamp(selected, 0, 3);
  return {(s + 1) % 4, (s + 2) % 4, (s + 3) % 4, s};
}

// Works in two passes: the first finds the y range from the samples in the visible band, the
// second draws. Painting goes from the background through grid and labels to the curves, with the
// reference on top. The two legend pointers must be given together or both be null.
void DrawMagnitudePlot(PlotFrame& f, const std::vector<Curve>& curves, double sampleRate,
                       const ReferenceDataset* reference, bool preamp,
                       const std::array<bool, 4>* legendVisible,
                       std::array<kit::IRECT, 4>* legendRects) {
  if (f.TooSmall()) return;
  const double fmax = PlotMaxHz(sampleRate);
  // Guarantees a positive logarithmic span for mapX; a very low or invalid sample rate ends here
  // with nothing drawn.
  if (!(fmax > kPlotLowHz)) return;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const Curve& c : curves) {
    const std::size_t n = std::min(c.hz->size(), c.magnitude->size());
    for (std::size_t j = 0; j < n; ++j) {
      const double hz = (*c.hz)[j];
      if (hz < kPlotLowHz || hz > fmax) continue;
      const double d = ToDb((*c.magnitude)[j]);
      lo = std::min(lo, d), hi = std::max(hi, d);
    }
  }
  if (reference) {
    for (std::size_t i = 0; i < std::min(reference->x.size(), reference->y.size()); ++i) {
      const double x = reference->x[i], y = reference->y[i];
      // The reference's y values are taken as decibels already and skip ToDb. They widen the range
      // so that an imported curve fits the plot along with the computed ones.
      if (x >= kPlotLowHz && x <= fmax && std::isfinite(y))
        lo = std::min(lo, y), hi = std::max(hi, y);
    }
  }
  double bottom = 0.0, top = 0.0;
  if (!MagnitudeYRange(lo, hi, preamp, bottom, top)) return;
  // Checked after the range and before the first drawing call, so a plot that cannot be shown
  // leaves just the empty panel of its cell.
  if (f.AreaEmpty()) return;
  const kit::IRECT& P = f.area;
  f.g.FillRect(f.p.insetFill, P);
  f.Titles();
  if (legendVisible) f.Legend(*legendVisible, *legendRects);
  f.XTitle();

  const double logSpan = std::log(fmax / kPlotLowHz);
  const auto mapX = [&](double hz) {
    return static_cast<float>(P.L + std::log(hz / kPlotLowHz) / logSpan * P.W());
  };
  const auto mapY = [&](double d) {
    return static_cast<float>(P.B - (d - bottom) / (top - bottom) * P.H());
  };
  const float h = std::min(P.W() / 14.f, 23.f * f.k);
  for (double hz : MagnitudeXTicks(fmax)) {
    const float x = mapX(hz);
    f.VerticalGrid(x);
    f.XLabel(FrequencyTickLabel(hz), x, h, true);
  }
  const float v = std::min(std::max(P.H() / 8.f, 4.f * f.k), 8.f * f.k);
  // The range ends are multiples of ten, so both get a grid line: -40 to 20 gives seven.
  for (double d : Multiples(std::ceil(bottom / 10.0) * 10.0, top, 10.0)) {
    const float y = mapY(d);
    f.HorizontalGrid(y);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", d);
    f.YLabel(buffer, y, v);
  }
  f.AxisLabelsDone();
  f.Outline();

  for (const Curve& c : curves) {
    const std::size_t n = std::min(c.hz->size(), c.magnitude->size());
    ThinPath path(f.g);
    bool started = false;
    for (std::size_t j = 1; j < n; ++j) {
      // A segment is drawn when both of its ends lie in the band, without interpolation at the
      // edges, so a curve runs from its first to its last sample in range.
      if ((*c.hz)[j - 1] < kPlotLowHz || (*c.hz)[j] > fmax) continue;
      if (!started) path.Add(mapX((*c.hz)[j - 1]), mapY(ToDb((*c.magnitude)[j - 1])));
      started = true;
      path.Add(mapX((*c.hz)[j]), mapY(ToDb((*c.magnitude)[j])));
    }
    path.Stroke(c.colour, c.width * f.k);
  }
  if (reference) DrawReferenceOverlay(f.g, P, *reference, kPlotLowHz, fmax, bottom, top, true);
}

void DrawTransferPlot(PlotFrame& f, const std::vector<Curve>& curves, double xMin, double xMax,
                      const ReferenceDataset* reference, bool preamp,
                      const std::array<bool, 4>* legendVisible,
                      std::array<kit::IRECT, 4>* legendRects) {
  if (f.TooSmall()) return;
  if (!(xMin < xMax)) return;
  constexpr int n = kPlotTransferPoints;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const Curve& c : curves) {
    for (int i = 0; i < n; ++i) {
      // A sample just outside the window counts when its neighbour is inside, because the drawing
      // loop interpolates between the two at the edge. With the window starting at -20, a sample
      // at -21 followed by one at -19 is included.
      const bool inside = c.input[i] >= xMin && c.input[i] <= xMax;
      const bool nextInside = i + 1 < n && c.input[i + 1] >= xMin && c.input[i + 1] <= xMax;
      const bool previousInside = i > 0 && c.input[i - 1] >= xMin && c.input[i - 1] <= xMax;
      if (!(inside || nextInside || previousInside) || !std::isfinite(c.output[i])) continue;
      lo = std::min(lo, c.output[i]), hi = std::max(hi, c.output[i]);
    }
  }
  if (reference) {
    for (std::size_t i = 0; i < std::min(reference->x.size(), reference->y.size()); ++i) {
      const double x = reference->x[i], y = reference->y[i];
      if (x >= xMin && x <= xMax && std::isfinite(y)) lo = std::min(lo, y), hi = std::max(hi, y);
    }
  }
  double yMin = 0.0, yMax = 0.0;
  if (!TransferYRange(lo, hi, preamp, yMin, yMax)) return;
  if (f.AreaEmpty()) return;
  const kit::IRECT& P = f.area;
  f.g.FillRect(f.p.insetFill, P);
  f.Titles();
  if (legendVisible) f.Legend(*legendVisible, *legendRects);
  // Preamp labels keep clear of the x title, so it has to be measured before them. The power amp
  // plot ignores the title when placing labels and draws it last.
  const bool titleFirst = preamp;
  if (titleFirst) f.XTitle();

  const auto mapX = [&](double x) {
    return static_cast<float>(P.L + (x - xMin) / (xMax - xMin) * P.W());
  };
  const auto mapY = [&](double y) {
    return static_cast<float>(P.B - (y - yMin) / (yMax - yMin) * P.H());
  };
  // Dividing by the scale makes the number of ticks depend on the layout and not on how far the
  // editor is enlarged.
  const LinearTicks xt = TransferXTicks(xMin, xMax, P.W() / f.k);
  // Half the distance between ticks, less a small gap, held between 2 and 24 scaled units. A step
  // of 5 V over 40 V on 310 pixels spaces the ticks 38.75 apart and gives about 18.4.
  const float h = std::min(
      std::max(static_cast<float>((xt.step / (xMax - xMin)) * P.W() - 2.0) / 2.f, 2.f * f.k),
      24.f * f.k);
  for (std::size_t i = 0; i < xt.values.size(); ++i) {
    const float x = mapX(xt.values[i]);
    f.VerticalGrid(x);
    if (!xt.labelled[i]) continue;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", xt.values[i]);
    f.XLabel(buffer, x, h, preamp);
  }
  const LinearTicks yt = TransferYTicks(yMin, yMax, P.H() / f.k, !preamp);
  const float v = std::min(std::max(P.H() / (2.f * yt.divisions), 4.f * f.k), 8.f * f.k);
  for (double value : yt.values) {
    const float y = mapY(value);
    f.HorizontalGrid(y);
    f.YLabel(TransferYLabel(value, yt.step), y, v);
  }
  f.AxisLabelsDone();
  f.Outline();

  for (const Curve& c : curves) {
    ThinPath path(f.g);
    bool started = false;
    for (int i = 1; i < n; ++i) {
      double x0 = c.input[i - 1], y0 = c.output[i - 1], x1 = c.input[i], y1 = c.output[i];
      if (!(x0 < x1) || x1 < xMin || x0 > xMax) continue;
      // Moves the end onto the window's edge along the segment. From (-21, 0) to (-19, 4) with
      // xMin at -20 the segment starts at (-20, 2). The y must be computed before x0 is
      // overwritten, since the formula uses the old x0; the same holds for x1 in the next line.
      if (x0 < xMin) y0 += (y1 - y0) * (xMin - x0) / (x1 - x0), x0 = xMin;
      if (x1 > xMax) y1 = y0 + (y1 - y0) * (xMax - x0) / (x1 - x0), x1 = xMax;
      if (!started) path.Add(mapX(x0), mapY(y0));
      started = true;
      path.Add(mapX(x1), mapY(y1));
    }
    path.Stroke(c.colour, c.width * f.k);
  }
  if (reference) DrawReferenceOverlay(f.g, P, *reference, xMin, xMax, yMin, yMax, false);
  if (!titleFirst) f.XTitle();
}

}  // namespace

void DesignPlotsView::InvalidatePlotLayer(int kind) {
  if (kind < 0 || kind >= kPlotCount) return;
  // A layer does not exist until its cell has first been drawn; there is then nothing to
  // invalidate.
  if (kit::ILayerPtr& layer = plotLayers[static_cast<std::size_t>(kind)]) layer->Invalidate();
}

// Decides whether the cached layer is still valid, and rebuilds it if not. The comparisons with
// the remembered state must come before CheckLayer, which would otherwise accept an outdated
// picture.
void DesignPlotsView::DrawPlotCell(kit::IGraphics& g, int kind, const kit::IRECT& cell,
                                   const kit::IText& style) {
  if (kind < 0 || kind >= kPlotCount) return;
  const auto k = static_cast<std::size_t>(kind);
  plotRects[k] = cell;
  // The selected stage and the visibility flags show in both preamp plots, so whichever cell is
  // drawn first after a change invalidates both layers. Storing the new state at once keeps later
  // cells from invalidating them again.
  if (plotLayerStage != selectedPreampStage || plotLayerStageVisible != preampStageVisible) {
    plotLayerStage = selectedPreampStage;
    plotLayerStageVisible = preampStageVisible;
    InvalidatePlotLayer(kPlotPreampMagnitude);
    InvalidatePlotLayer(kPlotPreampTransfer);
  }
  if (cell != plotLayerRects[k]) {
    plotLayerRects[k] = cell;
    InvalidatePlotLayer(kind);
  }
  if (g.CheckLayer(plotLayers[k])) {
    g.DrawLayer(plotLayers[k]);
    return;
  }
  const ThemePalette& p = Palette();
  // Everything up to EndLayer is recorded into the layer, so no path in between may return early.
  g.StartLayer(&host_.Control(), cell);
  g.FillRect(p.panelFill, cell);
  g.DrawRect(p.border, cell, 0.8f);
  // These two plots show a line and a caption until their data is valid. The other three return
  // from their drawing method instead and leave the bare panel.
  const bool responsePlaceholder = (kind == kPlotToneStack && !plotCache.toneStackValid) ||
                                   (kind == kPlotPowerAmpLinear && !plotCache.powerAmpLinearValid);
  if (responsePlaceholder) {
    const float scale = std::max(1.f, EditorScale(host_.Control().GetRECT()));
    g.DrawLine(p.textDim, cell.L + 12.f * scale, cell.MH(), cell.R - 12.f * scale, cell.MH(),
               0.55f);
    const kit::IText small = Style(12.f * scale, p.textDim, kFontRegular, kit::EAlign::Near);
    g.DrawText(small, "REFERENCE  /  LOAD VECTOR",
               kit::IRECT(cell.L + 12.f * scale, cell.T + 4.f * scale, cell.R - 8.f * scale,
                          cell.T + 20.f * scale));
  } else {
    switch (kind) {
      case kPlotPreampMagnitude:
        DrawPreampMagnitudePlot(g, cell, style);
        break;
      case kPlotPreampTransfer:
        DrawPreampTransferPlot(g, cell, style);
        break;
      case kPlotToneStack:
        DrawToneStackPlot(g, cell, style);
        break;
      case kPlotPowerAmpLinear:
        DrawPowerAmpLinearPlot(g, cell, style);
        break;
      default:
        DrawPowerAmpTransferPlot(g, cell, style);
        break;
    }
  }
  plotLayers[k] = g.EndLayer();
  g.DrawLayer(plotLayers[k]);
}

namespace {

// Returns a pointer into the view's own storage, or null when the reference is hidden or empty, so
// the plot code has one test to make. It holds until that dataset is replaced.
const ReferenceDataset* ShownReference(const DesignPlotsView& e, int kind) {
  const auto k = static_cast<std::size_t>(kind);
  const ReferenceDataset& d = e.referenceDatasets[k];
  return e.referenceVisible[k] && !d.Empty() ? &d : nullptr;
}

kit::IColor StageColour(const ThemePalette& p, int s) {
  const kit::IColor colours[4] = {p.stage1Colour, p.stage2Colour, p.stage3Colour, p.stage4Colour};
  return colours[std::clamp(s, 0, 3)];
}

float PlotScale(const kit::IRECT& bounds) {
  return std::max(1.f, EditorScale(bounds));
}

}  // namespace

void DesignPlotsView::DrawPreampMagnitudePlot(kit::IGraphics& g, const kit::IRECT& cell,
                                              const kit::IText& style) {
  // Returning here also leaves the legend rectangles as the last complete drawing set them.
  if (!plotCache.preampMagnitudeValid) return;
  PlotFrame f(g, cell, style, kPlotPreampMagnitude, PlotScale(host_.Control().GetRECT()));
  std::vector<Curve> curves;
  for (int s : StageOrder(selectedPreampStage)) {
    // A hidden stage is left out of the list, so it does not influence the y range either. With
    // all four hidden and no reference shown, the plot falls back to an empty grid from -10 to 10
    // dB.
    if (!preampStageVisible[0][static_cast<std::size_t>(s)]) continue;
    Curve c;
    c.hz = &plotCache.preampResponseHz[static_cast<std::size_t>(s)];
    c.magnitude = &plotCache.preampResponseMagnitude[static_cast<std::size_t>(s)];
    c.colour = StageColour(f.p, s);
    c.width = s == selectedPreampStage ? 3.8f : 1.9f;
    curves.push_back(c);
  }
  DrawMagnitudePlot(f, curves, plotScheduler.plotSampleRate,
                    ShownReference(*this, kPlotPreampMagnitude), true, &preampStageVisible[0],
                    &preampMagnitudeLegendRects);
}

void DesignPlotsView::DrawToneStackPlot(kit::IGraphics& g, const kit::IRECT& cell,
                                        const kit::IText& style) {
  if (!plotCache.toneStackValid) return;
  PlotFrame f(g, cell, style, kPlotToneStack, PlotScale(host_.Control().GetRECT()));
  std::vector<Curve> curves;
  for (int t = 0; t < kToneStackSettings; ++t) {
    Curve c;
    c.hz = &plotCache.toneStackResponseHz[static_cast<std::size_t>(t)];
    c.magnitude = &plotCache.toneStackResponseMagnitude[static_cast<std::size_t>(t)];
    // The curve at index 3 is the accented one. Unlike the selected preamp stage it keeps its
    // place in the drawing order, so any curve with a higher index is painted over it.
    c.colour = t == 3 ? f.p.stage1Colour : f.p.plotCurve;
    c.width = t == 3 ? 3.8f : 2.f;
    curves.push_back(c);
  }
  DrawMagnitudePlot(f, curves, plotScheduler.plotSampleRate, ShownReference(*this, kPlotToneStack),
                    false, nullptr, nullptr);
}

void DesignPlotsView::DrawPowerAmpLinearPlot(kit::IGraphics& g, const kit::IRECT& cell,
                                             const kit::IText& style) {
  if (!plotCache.powerAmpLinearValid) return;
  PlotFrame f(g, cell, style, kPlotPowerAmpLinear, PlotScale(host_.Control().GetRECT()));
  Curve c;
  c.hz = &plotCache.powerAmpLinearHz;
  c.magnitude = &plotCache.powerAmpLinearMagnitude;
  c.colour = f.p.plotCurve;
  c.width = 2.f;
  DrawMagnitudePlot(f, {c}, plotScheduler.plotSampleRate,
                    ShownReference(*this, kPlotPowerAmpLinear), false, nullptr, nullptr);
}

void DesignPlotsView::DrawPreampTransferPlot(kit::IGraphics& g, const kit::IRECT& cell,
                                             const kit::IText& style) {
  if (!plotCache.preampTransferValid) return;
  PlotFrame f(g, cell, style, kPlotPreampTransfer, PlotScale(host_.Control().GetRECT()));
  std::vector<Curve> curves;
  for (int s : StageOrder(selectedPreampStage)) {
    if (!preampStageVisible[1][static_cast<std::size_t>(s)]) continue;
    Curve c;
    // All stages share one input array; the outputs differ by stage.
    c.input = plotCache.preampTransferInput.data();
    c.output = plotCache.preampTransferOutput[static_cast<std::size_t>(s)].data();
    c.colour = StageColour(f.p, s);
    c.width = s == selectedPreampStage ? 3.8f : 1.9f;
    curves.push_back(c);
  }
  // The preamp window is fixed at -20 to 20 V, so curves stay comparable when the design changes;
  // the y axis still follows the data.
  DrawTransferPlot(f, curves, -20.0, 20.0, ShownReference(*this, kPlotPreampTransfer), true,
                   &preampStageVisible[1], &preampTransferLegendRects);
}

void DesignPlotsView::DrawPowerAmpTransferPlot(kit::IGraphics& g, const kit::IRECT& cell,
                                               const kit::IText& style) {
  if (!plotCache.powerAmpTransferValid) return;
  PlotFrame f(g, cell, style, kPlotPowerAmpTransfer, PlotScale(host_.Control().GetRECT()));
  Curve c;
  c.input = plotCache.powerAmpTransferInput.data();
  c.output = plotCache.powerAmpTransferOutput.data();
  c.colour = f.p.plotCurve;
  c.width = 2.2f;
  // The input window comes with the cached data. If its minimum is not below its maximum,
  // DrawTransferPlot returns before drawing anything.
  DrawTransferPlot(f, {c}, plotCache.powerAmpTransferMin, plotCache.powerAmpTransferMax,
                   ShownReference(*this, kPlotPowerAmpTransfer), false, nullptr, nullptr);
}

}  // namespace vorlex
