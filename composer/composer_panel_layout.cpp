/*
 * Computes the composer's rectangles, label texts and slider values from plain arguments, keeping
 * no state between calls. LayoutComposer places the toolbar, graph and table first, since
 * ComposerRowRect needs its result to place a single row. LayoutComposerRowCells splits a row rect
 * into cells tagged with an op, and SliderValueForRowOp turns an x within a slider rect into that
 * op's value. Fixed distances are multiplied by the scale `s`, so the same scale has to go into
 * every call for one drawing.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "composer/composer_panel_layout.h"
#include "composer/signal_flow.h"

namespace vorlex {

namespace {

constexpr double kMinGain = 0.06309573444801933;            // -24 dB
constexpr double kMaxGain = 15.848931924611133;             // +24 dB
constexpr std::string_view kNodeEllipsis = "\xE2\x80\xA6";  // U+2026
// More of a name than this never fits a node, so the search starts from its end.
constexpr std::size_t kTailBytes = 512;

// UTF-8 bytes after the first of a character have the form 10xxxxxx.
bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Steps back to the start of the character holding byte i, so a cut never splits one. An i at or
// past the end gives the size, which is also a valid cut.
std::size_t CutAtBoundary(std::string_view s, std::size_t i) {
  i = std::min(i, s.size());
  while (i > 0 && i < s.size() && IsContinuation(static_cast<unsigned char>(s[i]))) --i;
  return i;
}

// Moves at least one byte unless already at the end; ShortenNodeLabel relies on this to make
// progress.
std::size_t NextBoundary(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && IsContinuation(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

}  // namespace

const char* ComposerPlotModeText(int mode) {
  switch (mode) {
    case kComposerTime:
      return "PLOT: TIME DOMAIN";
    case kComposerFrequency:
      return "PLOT: FREQ DOMAIN";
    // Any other value counts as both plots, the same fallback LayoutComposer uses when it splits
    // the plot area.
    default:
      return "PLOT: TIME + FREQ";
  }
}

const char* SpectrumViewModeText(int mode) {
  switch (mode) {
    case kSpectrumFFT:
      return "FFT";
    case kSpectrumTrend:
      return "TREND";
    default:
      return "FFT+TREND";
  }
}

// Decimals shrink as the value grows to keep labels short: 440 gives "440", 2500 gives "2.50k" and
// 12345 gives "12.3k". A long name is truncated to the 28 bytes, still terminated.
void FormatFrequencyLabel(char out[28], const char* name, double hz) {
  if (hz < 1000.0) {
    std::snprintf(out, 28, "%s %.0f", name, hz);
  } else if (hz < 10000.0) {
    std::snprintf(out, 28, "%s %.2fk", name, hz / 1000.0);
  } else {
    std::snprintf(out, 28, "%s %.1fk", name, hz / 1000.0);
  }
}

// Drops a final ".wav" in any letter case and keeps everything else, folders included:
// "cabs/A.WAV" becomes "cabs/A". A dot inside a folder name lies before `base` and is ignored.
std::string IRDisplayName(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string::npos || dot <= base) return name;
  if (name.size() - dot != 4) return name;
  static constexpr char kWav[] = ".wav";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = name[dot + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWav[i]) return name;
  }
  return name.substr(0, dot);
}

double GainToSliderPosition(double gain) {
  // NaN would pass through std::clamp unchanged, so it is caught first. The clamp below then keeps
  // zero and negative gains away from log10; a gain of 1 lands at 24 / 48 = 0.5.
  if (!(gain == gain)) return 0.0;
  gain = std::clamp(gain, kMinGain, kMaxGain);
  return std::clamp((20.0 * std::log10(gain) + 24.0) / 48.0, 0.0, 1.0);
}

int CountRowsOfKind(const VorlexCabSimIRRow* first, const VorlexCabSimIRRow* last,
                    const VorlexCabSimIRRow& row) {
  int count = 0;
  for (const VorlexCabSimIRRow* r = first; r != last; ++r) count += r->nodeType == row.nodeType;
  return count;
}

int CountMixRows(const VorlexCabSimIRRow* first, const VorlexCabSimIRRow* last) {
  int count = 0;
  for (const VorlexCabSimIRRow* r = first; r != last; ++r) {
    count += r->nodeType == CabSimNodeType::MIX;
  }
  return count;
}

// Every row that is not a MIX counts as an IR, matching the two prefixes in RowLabel.
int CountIRRows(const VorlexCabSimIRRow* first, const VorlexCabSimIRRow* last) {
  return static_cast<int>(last - first) - CountMixRows(first, last);
}

std::string RowLabel(const std::vector<VorlexCabSimIRRow>& rows, int index) {
  if (index < 0 || index >= static_cast<int>(rows.size())) return "INPUT";
  const VorlexCabSimIRRow& row = rows[static_cast<std::size_t>(index)];
  // Numbers run separately per kind in row order: IR, MIX, IR reads "IR 1", "MIX 1", "IR 2". A
  // label therefore changes when an earlier row of its kind is added or removed.
  const int n = 1 + CountRowsOfKind(rows.data(), rows.data() + index, row);
  return (row.nodeType == CabSimNodeType::MIX ? "MIX " : "IR ") + std::to_string(n);
}

double SliderValueForRowOp(int op, float x, const kit::IRECT& r) {
  // The width is taken as at least 1 so an empty rect can't divide by zero. Positions outside the
  // rect stick to the nearest end.
  double t = (static_cast<double>(x) - r.L) / std::max(static_cast<double>(r.W()), 1.0);
  t = std::clamp(t, 0.0, 1.0);
  if (!(t == t)) t = 0.0;
  switch (op) {
    case kRowOpSetHpfHz:
      // The two frequencies and the truncation time are logarithmic, so equal travel multiplies
      // the value equally. Here the range is 10 to 10000 Hz with about 316 Hz in the middle; the
      // next two run from 100 to 18000 Hz and from 0.001 to 4 s. Gain is linear in dB.
      return 10.0 * std::pow(1000.0, t);
    case kRowOpSetLpfHz:
      return 100.0 * std::pow(180.0, t);
    case kRowOpSetTruncationSeconds:
      return 0.001 * std::pow(4000.0, t);
    case kRowOpSetGainDb:
      return 48.0 * t - 24.0;
    default:
      return t;
  }
}

// Inverse of GainToSliderPosition within its range, so a change to the dB limits must be made in
// both. The left end gives -24 dB, not silence.
double MasterVolumeForPosition(float x, const kit::IRECT& r) {
  return std::pow(10.0, SliderValueForRowOp(kRowOpSetGainDb, x, r) / 20.0);
}

std::string MasterVolumeText(double gain) {
  // Written as a negated test so that NaN takes this branch along with zero and negative gains.
  if (!(gain > 0.0)) return "MASTER VOL: -INF dB";
  char text[48];
  std::snprintf(text, sizeof text, "MASTER VOL: %+5.1f dB", 20.0 * std::log10(gain));
  return text;
}

std::string TruncationText(const VorlexCabSimIRRow& row) {
  if (!row.truncationEnabled) return "OFF";
  return row.truncationFadeOut ? "ON \\" : "ON";
}

// Keeps the end of the name, the longest tail that fits behind the ellipsis, found by binary
// search over character starts. With "abcdefgh" and room for five letters, starts 4, 2 and 3 are
// tried and the result is "…defgh". The search assumes that a shorter tail is never wider. If no
// tail fits, the prefix and ellipsis are returned even when they exceed maxWidth.
std::string ShortenNodeLabel(const std::string& prefix, std::string_view name, float maxWidth,
                             LabelWidth width, void* context) {
  const auto candidate = [&](std::size_t start, bool cut) {
    std::string s = prefix;
    if (cut) s += kNodeEllipsis;
    s.append(name.substr(start));
    return s;
  };
  if (name.size() <= kTailBytes) {
    std::string whole = candidate(0, false);
    if (name.empty() || width(context, whole) <= maxWidth) return whole;
  }
  // lo: a start known not to fit (or the first start of the measured tail); hi: the earliest
  // start known to fit; the end always "fits" (the label then ends with the ellipsis).
  std::size_t lo = name.size() > kTailBytes ? CutAtBoundary(name, name.size() - kTailBytes) : 0;
  std::size_t hi = name.size();
  if (lo > 0 && width(context, candidate(lo, true)) <= maxWidth) return candidate(lo, true);
  while (hi > lo && NextBoundary(name, lo) < hi) {
    std::size_t mid = CutAtBoundary(name, lo + (hi - lo) / 2);
    // Rounding down to a character start can land back on `lo`, which would loop forever. The loop
    // condition guarantees that the next start is still below `hi`.
    if (mid <= lo) mid = NextBoundary(name, lo);
    if (width(context, candidate(mid, true)) <= maxWidth) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return candidate(hi, true);
}

std::vector<ComposerCell> LayoutComposerRowCells(bool mix, const kit::IRECT& row, float s) {
  struct CellPlan {
    float fraction;
    bool gap;
    int op;
  };
  static constexpr CellPlan kIRLeft[] = {{0.025f, true, kRowOpDeleteRow},
                                         {0.185f, true, kRowOpAddMix}};
  static constexpr CellPlan kIRRight[] = {
      {0.0864f, true, kRowOpSetInputIndex},     {0.02625f, true, kRowOpTogglePhaseInverted},
      {0.03375f, true, kRowOpToggleMptEnabled}, {0.07875f, true, kRowOpSetBlend},
      {0.05625f, false, kRowOpSetHpfHz},        {0.035f, true, kRowOpToggleHpfEnabled},
      {0.05625f, false, kRowOpSetLpfHz},        {0.035f, true, kRowOpToggleLpfEnabled},
      {0.0864f, false, kRowOpEditTrim},         {0.035f, true, kRowOpCycleTruncation},
      {0.07586f, true, kRowOpSetGainDb},        {0.045f, true, kRowOpToggleOutEnabled}};
  static constexpr CellPlan kMixRight[] = {{0.15f, true, kRowOpSetMixInputA},
                                           {0.15f, true, kRowOpSetMixInputB},
                                           {0.14f, true, kRowOpSetMixPosition},
                                           {0.045f, true, kRowOpToggleOutEnabled}};
  const float w = row.W();
  std::vector<ComposerCell> cells;
  cells.reserve(14);
  float cursor = row.L;
  int count = 0;
  const auto next = [&](const CellPlan& plan) {
    ComposerCell c;
    c.rect = kit::IRECT(cursor, row.T + s, cursor + plan.fraction * w / 1.095f, row.B - s);
    c.op = plan.op;
    // A value cell without a gap touches the toggle that follows it. From the thirteenth cell on
    // the gap is dropped, which in an IR row means none after the gain cell.
    cursor = c.rect.R + ((plan.gap && count < 12) ? 5.f * s : 0.f);
    ++count;
    cells.push_back(c);
  };
  for (const CellPlan& plan : kIRLeft) next(plan);
  if (mix) {
    // Right-hand cells are anchored to the row's right edge. The factor is the sum of the
    // kMixRight fractions over 1.095 (0.485 / 1.095) and 15 is three gaps of 5, so changing a
    // fraction or gap means changing these too.
    cursor = row.R - 0.44292238f * w - 15.f * s;
    for (const CellPlan& plan : kMixRight) next(plan);
  } else {
    // Same sum for kIRRight, 0.64991 / 1.095, but with room for eight gaps while only seven are
    // added. The run thus stops 5 * s short, and moving OUT to the edge below opens the eighth
    // gap, between gain and OUT.
    cursor = row.R - 0.5935251f * w - 40.f * s;
    for (const CellPlan& plan : kIRRight) next(plan);
  }
  // OUT ends at the row's right edge.
  kit::IRECT& out = cells.back().rect;
  const float outWidth = out.W();
  out.R = row.R;
  out.L = row.R - outWidth;
  return cells;
}

ComposerLayout LayoutComposer(const kit::IRECT& bounds, float headerHeight, float footerHeight,
                              float s, int rowCount, int widestLayer, int firstRow,
                              float consolidateTextWidth, int plotMode) {
  ComposerLayout l;
  l.rowCount = std::max(0, rowCount);
  l.area = kit::IRECT(bounds.L, bounds.T + headerHeight, bounds.R, bounds.B - footerHeight);
  const float W = l.area.W(), H = l.area.H();
  const float panelWidth = 0.92f * W;
  const float panelLeft = l.area.L + 0.5f * (W - panelWidth);
  const float panelTop = l.area.T + 8.f * s;
  const float th = std::min(27.f * s, 0.12f * H);
  l.toolbarTop = panelTop + th + 12.8f * s;
  l.contentLeft = panelLeft + 18.f * s;
  l.contentRight = panelLeft + panelWidth - 18.f * s;
  const float cl = l.contentLeft, cr = l.contentRight, tt = l.toolbarTop;
  // Widens beyond 160 * s when the consolidate text needs it; the plot gives up that width.
  l.columnWidth = std::max(160.f * s, consolidateTextWidth + 12.f * s);
  l.halfWidth = (l.columnWidth - 6.f * s) / 2.f;
  const float cw = l.columnWidth, hw = l.halfWidth;
  // Toolbar slots are 20 high with a pitch of 26, counted from the toolbar top. Slot 1 stays
  // empty, separating the volume from the buttons.
  const auto slot = [&](int k, float left, float right) {
    return kit::IRECT(left, tt + 26.f * s * k, right, tt + 26.f * s * k + 20.f * s);
  };
  l.masterVolume = slot(0, cl, cl + cw);
  l.loadIR = slot(2, cl, cl + hw);
  l.addMix = slot(2, cl + hw + 6.f * s, cl + 2.f * hw + 6.f * s);
  l.consolidate = slot(3, cl, cl + cw);
  l.exportIR = slot(4, cl, cl + cw);
  l.clearAll = slot(5, cl, cl + cw);
  l.plotModeToggle = kit::IRECT(cl, tt + 254.f * s, cl + cw, tt + 274.f * s);
  l.analysisPlot = kit::IRECT(cl + cw + 12.8f * s, tt, cr, tt + 274.f * s);
  const kit::IRECT& ap = l.analysisPlot;
  if (plotMode == kComposerTime) {
    l.timeView = ap;
  } else if (plotMode == kComposerFrequency) {
    l.spectrumView = ap;
  } else {
    l.timeView = kit::IRECT(ap.L, ap.T, ap.MW() - 4.f * s, ap.B);
    l.spectrumView = kit::IRECT(ap.MW() + 4.f * s, ap.T, ap.R, ap.B);
  }

  const float graphTop = tt + 274.f * s + 20.f * s;
  const int n = l.rowCount;
  const float pitch = 27.f * s;
  // Rows are 22 high with 5 between them, so four rows take 103 at scale 1. Zero rows must give 0,
  // not a negative gap.
  const auto tableHeight = [&](int rows) {
    return rows > 0 ? rows * 22.f * s + (rows - 1) * 5.f * s : 0.f;
  };
  // Room above the footer for the graph, the gap and the table with its bottom margin.
  const float room = l.area.B - 36.f * s - graphTop;
  float gb = 0.f;
  if (n > 0) {
    gb = FlowBoxHeight(std::max(1, widestLayer), s);
    const float keepForTable = 20.f * s + tableHeight(std::min(n, 4));
    // The graph yields space so that up to four rows and the gap above them stay visible, but it
    // never drops below the height of a one-layer graph.
    const float cap = std::max(FlowBoxHeight(1, s), room - keepForTable);
    if (gb > cap) {
      // Everything below the title band is drawn at a reduced vertical pitch.
      const float band = 51.f * s;
      // The title band keeps its height and only the rest shrinks. With a band of 51, a wanted
      // height of 251 and a cap of 151, the factor is 100 / 200 = 0.5.
      l.flowSquash = gb > band ? std::max(0.f, cap - band) / (gb - band) : 1.f;
      gb = cap;
    }
    l.graphBox = kit::IRECT(cl, graphTop, cr, graphTop + gb);
  }
  const float tableTop = gb > 0.f ? graphTop + gb + 20.f * s : graphTop;
  int visible = n;
  if (n > 0) {
    const float space = l.area.B - 36.f * s - tableTop;
    // Adding one gap makes n rows take exactly n pitches: a space of 103 gives 108 / 27 = 4. The
    // small epsilon keeps float rounding from losing a row that fits exactly, and at least one row
    // is shown however little space is left.
    const int fit = std::max(1, static_cast<int>(std::floor((space + 5.f * s) / pitch + 1e-4f)));
    visible = std::min(n, fit);
  }
  l.visibleRows = visible;
  // A scroll position left too far down, for example after rows were deleted, is pulled back so
  // the table stays filled.
  l.firstRow = std::clamp(firstRow, 0, std::max(0, n - visible));
  l.rowTable = kit::IRECT(cl, tableTop, cr, tableTop + tableHeight(visible));
  if (visible < n) {
    l.scrollTrack = kit::IRECT(cr + 5.f * s, tableTop, cr + 13.f * s, l.rowTable.B);
    // Thumb height is the visible share of the track, with a minimum of 8 * s. With 4 of 10 rows
    // on a track of 103 it is 41.2, and firstRow 3 of at most 6 puts it halfway down the remaining
    // 61.8.
    const float th2 = std::max(8.f * s, l.scrollTrack.H() * visible / n);
    const float y = tableTop + (l.scrollTrack.H() - th2) * l.firstRow / std::max(1, n - visible);
    l.scrollThumb = kit::IRECT(l.scrollTrack.L, y, l.scrollTrack.R, y + th2);
  }
  l.panel = kit::IRECT(panelLeft, panelTop, panelLeft + panelWidth, l.rowTable.B + 36.f * s);
  l.titleBar = kit::IRECT(panelLeft, panelTop, panelLeft + panelWidth, panelTop + th);
  return l;
}

// `row` is an index into the whole pool, not the visible part: with firstRow 3, row 5 is drawn 54
// * s below the table top. Rows scrolled out of view give a default rect. The 27 and 22 must match
// the pitch and row height in LayoutComposer.
kit::IRECT ComposerRowRect(const ComposerLayout& layout, int row, float s) {
  const int k = row - layout.firstRow;
  if (k < 0 || k >= layout.visibleRows) return kit::IRECT();
  const float top = layout.rowTable.T + 27.f * s * k;
  return kit::IRECT(layout.rowTable.L, top, layout.rowTable.R, top + 22.f * s);
}

}  // namespace vorlex
