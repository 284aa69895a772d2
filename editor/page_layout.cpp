#include "editor/page_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "editor/script_editor.h"

namespace vorlex {

namespace {

constexpr std::string_view kEllipsis = "...";

}  // namespace

// ---- text ------------------------------------------------------------------------------------

std::string ShortenNameFromEnd(std::string_view name, float maxWidth, float size,
                               const TextMeasurer& measure) {
  if (measure(name, size).width <= maxWidth) return std::string(name);
  const auto fits = [&](std::size_t cut) {
    std::string candidate(name.substr(0, cut));
    candidate += kEllipsis;
    return measure(candidate, size).width <= maxWidth;
  };
  // lo: the longest cut known to fit (0 is decided at the end); hi: known not to fit.
  std::size_t lo = 0, hi = name.size();
  while (hi - lo > 1) {
    std::size_t cut = Utf8CutPoint(name, lo + (hi - lo) / 2);
    // Rounding down to a character boundary can fall back to lo, which would repeat the same probe
    // forever, so the next boundary is tried instead.
    if (cut <= lo) cut = Utf8NextBoundary(name, lo);
    // No character boundary lies strictly between lo and hi, so lo is already the longest usable
    // cut.
    if (cut >= hi) break;
    if (fits(cut)) {
      lo = cut;
    } else {
      hi = cut;
    }
  }
  // Not even one character fitted beside the dots. The dots alone are returned if they fit,
  // otherwise an empty string.
  if (lo == 0) {
    return measure(kEllipsis, size).width <= maxWidth ? std::string(kEllipsis) : std::string();
  }
  std::string out(name.substr(0, lo));
  out += kEllipsis;
  return out;
}

// Counterpart of ShortenNameFromEnd that keeps the tail of the text. The search runs over start
// positions, so here hi holds the answer and moves down when a candidate fits.
std::string ShortenTextFromFront(std::string_view text, float maxWidth, float size,
                                 const TextMeasurer& measure) {
  if (measure(text, size).width <= maxWidth) return std::string(text);
  const auto candidate = [&](std::size_t start) {
    std::string s(kEllipsis);
    s += text.substr(start);
    return s;
  };
  // lo: a start known not to fit; hi: the earliest start known to fit (the end always does,
  // leaving "..." alone).
  std::size_t lo = 0, hi = text.size();
  while (hi - lo > 1) {
    std::size_t start = Utf8CutPoint(text, lo + (hi - lo) / 2);
    if (start <= lo) start = Utf8NextBoundary(text, lo);
    if (start >= hi) break;
    if (measure(candidate(start), size).width <= maxWidth) {
      hi = start;
    } else {
      lo = start;
    }
  }
  // If no tail fitted, hi is still the text length and the result is the dots alone, which are not
  // measured.
  return candidate(hi);
}

// An empty error string means success, and errorLine is then ignored. The message is limited to 48
// bytes, cut on a character boundary.
std::string ScriptStatusText(std::size_t controls, std::size_t errorLine, std::string_view error) {
  if (error.empty()) return "SCRIPT OK  /  " + std::to_string(controls) + " CONTROLS";
  return "ERROR LINE " + std::to_string(errorLine) + ": " +
         std::string(error.substr(0, Utf8CutPoint(error, 48)));
}

float FitVersionTextSize(std::string_view version, const HeaderFrame& h,
                         const TextMeasurer& measure) {
  float size = 42.f * h.sy;
  const float boxWidth = 237.f * h.sx;
  const float measured = measure(version, size).width;
  // Width is taken as proportional to size: text measuring 474 in a box of 237 gets half the size.
  // The 0.9 below then applies whether or not it was shrunk.
  if (measured > boxWidth) size = 42.f * h.sy * boxWidth / measured;
  return size * 0.9f;
}

float FitBrandTextSize(std::string_view brand, float versionWidth, const HeaderFrame& h,
                       const TextMeasurer& measure) {
  float size = 31.f * h.sy;
  // Scales the brand until it is as wide as the version text. Measured width need not grow exactly
  // in step with size, so the correction is repeated on the new measurement.
  for (int i = 0; i < 3; ++i) {
    const float width = measure(brand, size).width;
    // Written as a negation so that a NaN width also stops the loop before the division.
    if (!(width > 0.f)) break;
    size *= versionWidth / width;
  }
  return size * 1.005f;
}

// Bisects for the largest size whose width and height both fit the box less its margins. Eighteen
// halvings narrow the 95 * sy range to under 0.001 * sy.
float FitTitleTextSize(std::string_view title, const kit::IRECT& box, const HeaderFrame& h,
                       const TextMeasurer& measure) {
  float lo = 5.f * h.sy, hi = 100.f * h.sy;
  const float maxWidth = box.W() - 10.f * h.sx, maxHeight = box.H() - 6.f * h.sy;
  for (int i = 0; i < 18; ++i) {
    const float mid = 0.5f * (lo + hi);
    const TextExtent e = measure(title, mid);
    if (e.width <= maxWidth && e.height <= maxHeight) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // Returning lo rather than the midpoint gives a size that was measured to fit, or the 5 * sy
  // lower bound if no probe fitted.
  return lo;
}

float FitFooterTextSize(std::string_view version, const kit::IRECT& bounds,
                        const TextMeasurer& measure) {
  const float scale = EditorScale(bounds);
  const float s16 = 16.f * scale, m = bounds.W() * 0.008f;
  float size = 2.f * s16;
  // Steps down by a tenth from 32 * scale. If nothing fits, the last size tried is about 5.34 *
  // scale and the result is one step lower, about 4.80 * scale, unmeasured.
  while (size > 5.f * scale) {
    const TextExtent blank = measure(" ", size), text = measure(version, size);
    if (blank.width <= bounds.W() - 2.f * m && blank.height <= s16 &&
        text.width <= 0.56f * bounds.W() && text.height <= s16) {
      break;
    }
    size *= 0.9f;
  }
  return size;
}

// Measures the text without its trailing spaces and adds their width separately, so the result
// does not depend on whether the measurer counts spaces at the end of a string.
float MeasureWithTrailingSpaces(std::string_view text, float size, const TextMeasurer& measure) {
  std::size_t blanks = 0;
  while (blanks < text.size() && text[text.size() - 1 - blanks] == ' ') ++blanks;
  const std::string_view body = text.substr(0, text.size() - blanks);
  const float width = body.empty() ? 0.f : measure(body, size).width;
  if (blanks == 0) return width;
  // The width of one space is what it adds between two letters, where it cannot be trimmed as
  // trailing.
  const float blank = measure("M M", size).width - measure("MM", size).width;
  return width + static_cast<float>(blanks) * blank;
}

// Picks the piece of text to show so that the caret stays in view. It grows left from the caret
// first and then uses leftover room on the right; the second returned value is the caret's
// distance from the start of that piece.
TextAroundCaret FitTextAroundCaret(std::string_view text, std::size_t caret, float maxWidth,
                                   float size, const TextMeasurer& measure) {
  const std::size_t c = std::min(caret, text.size());
  const auto width = [&](std::size_t a, std::size_t b) {
    return MeasureWithTrailingSpaces(text.substr(a, b - a), size, measure);
  };
  std::size_t start = c;
  while (start > 0) {
    const std::size_t p = Utf8PreviousBoundary(text, start);
    // Text before the caret has first claim on the width. With the caret at the end of a long
    // text, this shows the tail.
    if (width(p, c) > maxWidth) break;
    start = p;
  }
  std::size_t end = c;
  while (end < text.size()) {
    const std::size_t q = Utf8NextBoundary(text, end);
    if (width(start, q) > maxWidth) break;
    end = q;
  }
  return TextAroundCaret{std::string(text.substr(start, end - start)), width(start, c)};
}

namespace {

// Uses to_chars, so the decimal point does not change with the locale. A value with too many
// digits for the buffer, such as 1e300, gives "?".
std::string Fixed(double value, int decimals) {
  char buffer[64];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (written.ec != std::errc()) return "?";
  return std::string(buffer, written.ptr);
}

std::string PadLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

std::string FormatDecibels(double dB, bool withSign) {
  std::string text = Fixed(dB, 1);
  // The sign is decided on the rounded text, so zero gets a plus and 3 becomes "+3.0 dB", while
  // infinities and NaN never get one added.
  if (withSign && !text.empty() && text[0] != '-' && std::isfinite(dB)) text.insert(0, "+");
  return text + " dB";
}

std::string FormatPercent3(double value) {
  // lround has no defined result for NaN or infinity, so these are shown as zero.
  if (!std::isfinite(value)) return PadLeft("0", 3);
  return PadLeft(std::to_string(std::lround(value)), 3);
}

std::string FormatSliderValue(double value) {
  // Halves round to even here, unlike lround in FormatPercent3: 2.5 gives "  2" here and "  3"
  // there.
  return PadLeft(Fixed(value, 0), 3);
}

// ---- header ----------------------------------------------------------------------------------

kit::IRECT HeaderSwitchUnits(int which) {
  // Switches repeat every 55.176 units, a width of 50.176 plus a gap of 5, so switch 1 starts at
  // 392.952.
  const float left = 337.776f + static_cast<float>(which) * (50.176f + 5.f);
  return kit::IRECT(left, 5.f, left + 50.176f, 95.f);
}

kit::IRECT SwitchHighlightRect(const kit::IRECT& r, int which, float fade, const HeaderFrame& h) {
  // clamp passes NaN through, so it is replaced by 0 first; otherwise the rectangle would have NaN
  // edges.
  const float t = std::clamp(std::isnan(fade) ? 0.f : fade, 0.f, 1.f);
  const float half = (r.H() - 3.f * h.sy) / 2.f;
  // The highlight covers half the switch and slides with the fade. At fade 1 the on/off switch has
  // it in the upper half and the other switches in the lower half; at 0 it is the reverse.
  const float o = which == kOnOffSwitch ? half * (1.f - t) : half * t;
  const float top = r.T + 1.5f * h.sy + o;
  return kit::IRECT(r.L + 1.5f * h.sx, top, r.R - 1.5f * h.sx, top + half);
}

const std::array<MeterScaleMark, 6>& MeterScaleMarks() {
  // The bar fills (level + 60) / 60 of its width, so that is where each label belongs.
  static const std::array<MeterScaleMark, 6> marks{{
      {"-60", -60.f, 0.f},
      {"-36", -36.f, 0.4f},
      {"-24", -24.f, 0.6f},
      {"-12", -12.f, 0.8f},
      {"-6", -6.f, 0.9f},
      {"0", 0.f, 1.f},
  }};
  return marks;
}

float MeterScaleX(float fraction) {
  // Maps 0 to 1 linearly onto 1743 to 1980 in header units, so 0.9 gives 1956.3. The fraction is
  // not clamped.
  return 1743.f + (1980.f - 1743.f) * fraction;
}

// Gives the section shown in each slot, left to right. The position is the number of stages ahead
// of the tone stack: 2 gives stages 0 and 1, tone stack, stages 2 and 3, power amp. Clamping to 1
// to 4 keeps at least one stage in front.
std::array<int, kAmpSectionCount> StripSlotSections(int position) {
  const int p = std::clamp(position, 1, 4);
  std::array<int, kAmpSectionCount> slots{};
  int k = 0;
  for (int stage = 0; stage < p; ++stage) slots[static_cast<std::size_t>(k++)] = stage;
  slots[static_cast<std::size_t>(k++)] = kSectionToneStack;
  for (int stage = p; stage < 4; ++stage) slots[static_cast<std::size_t>(k++)] = stage;
  slots[static_cast<std::size_t>(k)] = kSectionPowerAmp;
  return slots;
}

namespace {
constexpr std::array<float, kAmpSectionCount> kSlotTableWidths{111, 111, 112, 111, 108, 111};
}

float StripSlotTableWidth(int slot) {
  // Clamping the index keeps the table read in range; slot 0 gives 111 * 0.8 = 88.8 units.
  return kSlotTableWidths[static_cast<std::size_t>(std::clamp(slot, 0, 5))] * 0.8f;
}

kit::IRECT StripSlotUnits(int slot) {
  float left = 1004.8f;
  // Slots differ in width, so the left edge is summed over the slots before it: slot 1 starts at
  // 1004.8 + 88.8 + 13 = 1106.6.
  for (int k = 0; k < slot; ++k) left += StripSlotTableWidth(k) + 13.f;
  return kit::IRECT(left, 45.f, left + StripSlotTableWidth(slot), 95.f);
}

// Returns the horizontal gaps the signal arrows cross, in header units, from the input gain to the
// output gain. Each enabled section ends one span and starts the next.
std::vector<std::array<float, 2>> StripArrowSpans(
    const std::array<int, kAmpSectionCount>& slots,
    const std::array<bool, kAmpSectionCount>& enabled) {
  std::vector<std::array<float, 2>> spans;
  float from = kStripInGainRight;
  for (int k = 0; k < kAmpSectionCount; ++k) {
    const int s = slots[static_cast<std::size_t>(k)];
    // A disabled section leaves from unchanged, so the arrow runs straight across its slot. Slots
    // are indexed by place and enabled by section, hence the lookup through s.
    if (s < 0 || s >= kAmpSectionCount || !enabled[static_cast<std::size_t>(s)]) continue;
    const kit::IRECT slot = StripSlotUnits(k);
    spans.push_back({from, slot.L});
    from = slot.R;
  }
  // This closing span is added even when no section is enabled, so the result is never empty.
  spans.push_back({from, kStripOutGainLeft});
  return spans;
}

kit::IRECT SectionToggleRect(int slot, const HeaderFrame& h) {
  const kit::IRECT u = StripSlotUnits(slot);
  // Takes the first 49 units of the slot's lower half; BypassGainRect starts at 51, so the two do
  // not overlap.
  return kit::IRECT(h.X(u.L) + 3.f * h.sx, h.Y(70.f) + h.sy, h.X(u.L + 49.f), h.Y(95.f) - h.sy);
}

kit::IRECT BypassGainRect(int slot, const HeaderFrame& h) {
  const kit::IRECT u = StripSlotUnits(slot);
  return h.Rect(u.L + 51.f, 72.f, u.R - 2.f, 94.f);
}

ToneStackButtons ToneStackButtonRects(const kit::IRECT& slot, int p, const HeaderFrame& h) {
  const kit::IRECT right(slot.R - 21.f * h.sx, h.Y(48.f), slot.R - 3.f * h.sx, h.Y(66.f));
  const kit::IRECT left(slot.R - 39.f * h.sx, h.Y(48.f), slot.R - 21.f * h.sx, h.Y(66.f));
  ToneStackButtons b;
  // The down button moves into the right-hand place at position 4, where there is no up button. At
  // position 1 only up is set, and a button that does not apply keeps its default rectangle.
  if (p > 1) b.down = p == 4 ? right : left;
  if (p < 4) b.up = right;
  return b;
}

// Chooses the offset so that local x 663 lands at frame.X(553.48) + 15 + 35 * sx. The 15 is in
// pixels and does not scale. Only a pointer to the frame is kept, so the frame must outlive this
// object.
PresetBarFrame::PresetBarFrame(const HeaderFrame& frame)
    : h(&frame), offset(frame.X(553.48f) + 15.f + 35.f * frame.sx - frame.X(663.f)) {}

float PresetBarFrame::X(float localX) const {
  return h->X(localX) + offset;
}

kit::IRECT PresetBarFrame::Rect(float l, float t, float r, float b) const {
  return kit::IRECT(X(l), h->Y(t), X(r), h->Y(b));
}

kit::IRECT PresetBarFrame::ButtonRect(float l, float t, float r, float b) const {
  // Shrinks x distances to 80% and moves the right edge: 910 maps to 895 and 620 to 663, the local
  // x the constructor anchors. A button 69.5 wide becomes 55.6.
  const auto compress = [](float x) { return 895.f - (910.f - x) * 0.8f; };
  return Rect(compress(l), t, compress(r), b);
}

const std::array<PresetButtonShape, kPresetButtonCount>& PresetButtonShapes() {
  // The x values are in the 620 to 910 range that ButtonRect compresses, so a change to the outer
  // edges also moves the bar's ends.
  static const std::array<PresetButtonShape, kPresetButtonCount> shapes{{
      {"OPEN", 620.f, 689.5f, 41.f, 62.f},
      {"NEW", 693.5f, 763.f, 41.f, 62.f},
      {"SAVE", 767.f, 836.5f, 41.f, 62.f},
      {"SAVE AS", 840.5f, 910.f, 41.f, 62.f},
      {"<", 620.f, 653.f, 67.f, 95.f},
      {">", 733.f, 766.f, 67.f, 95.f},
  }};
  return shapes;
}

std::string PresetNameText(const std::string& displayName, int presetCount, bool folderExists) {
  if (!displayName.empty()) return displayName;
  // Presets exist but there is no name to show; folderExists matters only when the count is zero.
  if (presetCount != 0) return "Unsaved design";
  return folderExists ? "Preset folder empty" : "No preset folder";
}

std::string PresetCounterText(int position, int count) {
  // Positions count from 1, so anything lower means no current preset.
  if (position < 1) return "--";
  return std::to_string(position) + "/" + std::to_string(count);
}

// ---- design page -------------------------------------------------------------------------

DesignPageLayout ComputeDesignPageLayout(const kit::IRECT& b) {
  DesignPageLayout l;
  const float W = b.W();
  l.scale = EditorScale(b);
  // Paddings and fixed heights use k, which does not go below 1, so they keep their full pixel
  // size in a small editor while the proportional parts shrink.
  l.k = std::max(1.f, l.scale);
  const float k = l.k;
  const HeaderFrame header(b);
  l.m = W * 0.008f;
  l.g = 0.55f * l.m;
  l.top = b.T + header.height + l.g;
  l.bottom = b.B - 16.f * l.scale;
  l.hc = l.bottom - l.top;
  l.leftL = b.L + l.m;
  l.leftR = l.leftL + 0.335f * W;
  l.midL = l.leftR + l.g;
  l.midR = l.midL + 0.285f * W;
  l.rightL = l.midR + l.g;
  // The right column takes what the other two, the gaps and the margins leave, which puts its
  // right edge at b.R - m.
  l.rightR = l.rightL + (W - 0.335f * W - 0.285f * W - 2.f * l.g - 2.f * l.m);
  // One row height. The four panels hold 11 + 16 + 13 + 7 = 47 rows and 29 + 5 + 5 + 3 = 42 k of
  // padding, so they fill the column exactly. Changing a panel's height below means changing these
  // totals too.
  l.u = (l.hc - 24.f * k - 18.f * k) / 47.f;

  const float heights[4] = {11.f * l.u + 29.f * k, 16.f * l.u + 5.f * k, 13.f * l.u + 5.f * k,
                            7.f * l.u + 3.f * k};
  float y = l.top;
  for (int p = 0; p < 4; ++p) {
    l.panels[static_cast<std::size_t>(p)] = kit::IRECT(l.leftL, y, l.leftR, y + heights[p]);
    y += heights[p];
  }
  for (int p = 0; p < 3; ++p) {
    const kit::IRECT& panel = l.panels[static_cast<std::size_t>(p)];
    l.menuButtons[static_cast<std::size_t>(p)] =
        kit::IRECT(panel.L + 4.5f * k, panel.T + 4.f * k, panel.L + 26.5f * k,
                   panel.T + 4.f * k + std::min(1.5f * l.u, 18.f * k));
  }
  // The tabs begin at the same 31 * k inset as the parameter rows, which leaves the menu button,
  // ending at 26.5 * k, clear on the left.
  const float x0 = l.leftL + 31.f * k, x1 = l.leftR - 3.f * k, tw = (x1 - x0) / 4.f;
  for (int t = 0; t < 4; ++t) {
    l.stageTabs[static_cast<std::size_t>(t)] =
        kit::IRECT(x0 + static_cast<float>(t) * tw, l.top + 3.f * k,
                   x0 + static_cast<float>(t + 1) * tw - 2.f * k, l.top + 21.f * k);
  }

  l.scriptPanel = kit::IRECT(l.midL, l.top, l.midR, l.top + 0.64f * l.hc);
  const kit::IRECT& sp = l.scriptPanel;
  l.scriptRect = kit::IRECT(sp.L + 10.f * k, sp.T + 39.f * k, sp.R - 10.f * k, sp.B - 34.f * k);
  l.statusRect = kit::IRECT(sp.L + 8.f * k, sp.B - 24.f * k, sp.R - 8.f * k, sp.B - 5.f * k);
  l.previewPanel = kit::IRECT(l.midL, sp.B + l.g, l.midR, l.bottom);
  l.previewList = kit::IRECT(l.previewPanel.L + 8.f * k, l.previewPanel.T + 38.f * k,
                             l.previewPanel.R - 8.f * k, l.bottom - 5.f * k);

  const float th = std::max(0.042f * l.hc, 23.f * k) * 0.65f;
  const float w = (l.rightR - l.rightL) / 5.f;
  for (int t = 0; t < 5; ++t) {
    l.plotTabs[static_cast<std::size_t>(t)] =
        kit::IRECT(l.rightL + static_cast<float>(t) * w, l.top,
                   l.rightL + static_cast<float>(t + 1) * w, l.top + th);
  }
  l.plotTop = l.top + th + 0.55f * l.g;
  // Kept at zero or more so that a very low window gives flat plot cells rather than inverted
  // ones.
  l.plotHeight = std::max(l.bottom - l.plotTop, 0.f);
  return l;
}

kit::IRECT DesignRowRect(const DesignPageLayout& l, int panel, int row) {
  // Padding above each panel's first row, in k. The first panel needs 24 because its stage tabs
  // reach down to 21 * k.
  static constexpr float kRowStart[4] = {24.f, 3.f, 3.f, 2.f};
  const int p = std::clamp(panel, 0, 3);
  const float first =
      (p == 0 ? l.top : l.panels[static_cast<std::size_t>(p)].T) + kRowStart[p] * l.k;
  const float y = first + static_cast<float>(row) * l.u;
  return kit::IRECT(l.leftL + 31.f * l.k, y, l.leftR - 5.f * l.k, y + l.u);
}

kit::IRECT PlotCellRect(const DesignPageLayout& l, int j, int n) {
  // Guards the division by n below.
  if (n <= 0) return kit::IRECT();
  const float ph = l.plotHeight;
  return kit::IRECT(l.rightL, l.plotTop + static_cast<float>(j) * ph / static_cast<float>(n),
                    l.rightR, l.plotTop + static_cast<float>(j + 1) * ph / static_cast<float>(n));
}

// Drops everything up to the first ": " in the parameter's name and prefixes the index. One-digit
// indices get an extra space so that names line up with two-digit ones.
std::string DNARowLabel(int index) {
  if (index < 0 || index >= kAmpDNASize) return std::string();
  std::string_view name = DNAParameterTable[static_cast<std::size_t>(index)].name;
  const std::size_t colon = name.find(": ");
  if (colon != std::string_view::npos) name = name.substr(colon + 2);
  return "[dna" + std::to_string(index) + (index < 10 ? "]  " : "] ") + std::string(name);
}

int DNABytePercent(std::uint8_t byte) {
  const double f = (static_cast<double>(byte) * 100.0 / 255.0) / 100.0;
  // Rounds to the nearest whole percent: byte 128 is 50.196 and gives 50, and 255 gives 100.
  return static_cast<int>(std::lround(f * 100.0));
}

// Breaks the script into display lines that refer to it by byte offset and length. Wrapped pieces
// of a source line share its number, counted from 1, and join without gaps. Width is compared with
// byte counts, and an empty script still yields one line.
std::vector<ScriptLine> WrapScript(std::string_view script, int widthChars) {
  std::vector<ScriptLine> lines;
  const std::size_t width = static_cast<std::size_t>(std::max(widthChars, 1));
  std::size_t pos = 0;
  int lineNumber = 1;
  for (;;) {
    std::size_t end = script.find('\n', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = script.size();
    if (end == pos) {
      lines.push_back(ScriptLine{pos, 0, lineNumber});
    } else {
      std::size_t start = pos;
      while (start < end) {
        std::size_t pieceEnd = start + std::min(width, end - start);
        if (pieceEnd < end) {
          // The last blank at or before start + width, searching back from there.
          std::size_t blank = std::string_view::npos;
          // Starting at start + width lets a blank just past the limit end the line. With width 5,
          // "hello world" splits into "hello " and "world", the first piece being six bytes with
          // its blank.
          for (std::size_t i = start + width; i > start; --i) {
            if (script[i] == ' ') {
              blank = i;
              break;
            }
          }
          if (blank != std::string_view::npos) {
            pieceEnd = blank + 1;
          } else {
            // A hard cut ends on a character boundary; a character wider than the line
            // still takes a line of its own.
            pieceEnd = start + Utf8CutPoint(script.substr(start, end - start), width);
            // The cut can come back as 0 when the first character has more bytes than the width;
            // without this step start would not advance and the loop would not end.
            if (pieceEnd <= start) pieceEnd = Utf8NextBoundary(script, start);
          }
        }
        lines.push_back(ScriptLine{start, pieceEnd - start, lineNumber});
        start = pieceEnd;
      }
    }
    if (last) break;
    pos = end + 1;
    ++lineNumber;
  }
  return lines;
}

int ScriptGutterDigits(std::string_view script) {
  // Counts lines as WrapScript numbers them, so nine line feeds make ten lines and need two
  // digits.
  std::size_t n = 1 + static_cast<std::size_t>(std::count(script.begin(), script.end(), '\n'));
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// ---- player page and user controls ------------------------------------------------------------

kit::IRECT PlayerListRect(const kit::IRECT& b, float headerHeight) {
  const float s16 = 16.f * EditorScale(b);
  return kit::IRECT(b.L + 0.18f * b.W(), b.T + headerHeight + 0.08f * b.H(), b.R - 0.18f * b.W(),
                    b.B - s16);
}

kit::IRECT UserControlListLayout::Row(const kit::IRECT& list, int screenRow, float gap) const {
  // screenRow counts from the top of the visible list, so row 0 is the control at index first, not
  // control 0.
  const float top = list.T + static_cast<float>(screenRow) * (rowHeight + gap);
  return kit::IRECT(list.L, top, rowsRight, top + rowHeight);
}

// Shares the list height among n rows, with row height held between a and b, and scrolls when they
// do not all fit. With h = 100, n = 10, gap = 4 and a = 20, the share of 6.4 is raised to 20, four
// rows are visible and first can go up to 6.
UserControlListLayout ComputeUserControlList(const kit::IRECT& list, int n, float a, float b,
                                             float gap, int first, float sc) {
  UserControlListLayout l;
  l.rowsRight = list.R;
  const float h = list.H();
  // The negated test also catches a NaN height. The requested first row is kept here, apart from
  // negative values, since there is no range to clamp it to.
  if (n <= 0 || !(h > 0.f)) {
    l.first = std::max(first, 0);
    return l;
  }
  const float h0 = (h - static_cast<float>(std::max(n - 1, 0)) * gap) / static_cast<float>(n);
  l.rowHeight = std::clamp(h0, a, std::max(a, b));
  // The last row needs no gap after it, so one gap is added to the height before dividing: 104 /
  // 24 gives 4 rows.
  l.visibleRows = std::max(1, static_cast<int>(std::floor((h + gap) / (l.rowHeight + gap))));
  l.maxFirst = std::max(0, n - l.visibleRows);
  l.first = std::clamp(first, 0, l.maxFirst);
  if (l.maxFirst > 0) {
    const float bw = std::max(24.f * sc, 24.f);
    // Rows are narrowed only when there is a scroll bar, so that they end before the track begins.
    l.rowsRight = list.R - bw;
    l.track = kit::IRECT(list.R - bw + 8.f * sc, list.T, list.R, list.B);
    const float trackHeight = l.track.H();
    const float th = std::max(
        trackHeight * static_cast<float>(l.visibleRows) / static_cast<float>(n), 20.f * sc);
    // The thumb travels over the track height less its own: with a track of 100, a thumb of 40 and
    // first at 3 of 6, it sits 30 below the top.
    const float top = l.track.T + (static_cast<float>(l.first) / static_cast<float>(l.maxFirst)) *
                                      std::max(trackHeight - th, 0.f);
    l.thumb = kit::IRECT(l.track.L + 2.f * sc, top, list.R - 2.f * sc, top + th);
  }
  return l;
}

}  // namespace vorlex
