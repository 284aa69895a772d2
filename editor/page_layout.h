#pragma once
// The geometry of the header, the design page, the player page and the footer as pure
// functions of the editor's bounds, and the text fitting they need over a measurer. The
// drawing (header_view.cpp, design_page.cpp, player_page.cpp) and the tests use the same
// functions, so a rectangle the mouse handlers hit-test is the one that was drawn.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/amp_dna.h"
#include "kit/graphics/geometry.h"
#include "ui/editor_geometry.h"
#include "ui/fitted_text.h"
#include "ui/text_entry.h"

namespace vorlex {

struct ScriptLine;

// ---- text ------------------------------------------------------------------------------------

// A name shortened from its end to fit `maxWidth` at `size`: whole characters removed until
// the rest followed by "..." fits; "..." alone when nothing of the name fits, and the empty
// text when not even that fits. Bounded: a binary search over the cut points, so a long
// name costs about log2(length) measures, not one per character.
std::string ShortenNameFromEnd(std::string_view name, float maxWidth, float size,
                               const TextMeasurer& measure);
// The preset bar's shortening from the front: "..." followed by the text with whole
// characters removed from its start until it fits (the text itself when it fits).
std::string ShortenTextFromFront(std::string_view text, float maxWidth, float size,
                                 const TextMeasurer& measure);
// "ERROR LINE %zu: %.48s" with the error text cut to at most 48 bytes of whole characters.
std::string ScriptStatusText(std::size_t controls, std::size_t errorLine, std::string_view error);

// Fitted sizes of the header's texts and the footer (see header_view.cpp and DrawFooter).
float FitVersionTextSize(std::string_view version, const HeaderFrame& h,
                         const TextMeasurer& measure);
float FitBrandTextSize(std::string_view brand, float versionWidth, const HeaderFrame& h,
                       const TextMeasurer& measure);
// The largest size between 5 sy and 100 sy (18 bisection steps) at which the text is no
// wider than the box minus 10 sx and no taller than the box minus 6 sy.
float FitTitleTextSize(std::string_view title, const kit::IRECT& box, const HeaderFrame& h,
                       const TextMeasurer& measure);
float FitFooterTextSize(std::string_view version, const kit::IRECT& bounds,
                        const TextMeasurer& measure);

// The text fields' measures: trailing blanks count as blanks of the monospaced font; the
// visible window of a text around its caret within `maxWidth`, and the caret's x offset.
float MeasureWithTrailingSpaces(std::string_view text, float size, const TextMeasurer& measure);
struct TextAroundCaret {
  std::string text;
  float caretX = 0.f;
};
TextAroundCaret FitTextAroundCaret(std::string_view text, std::size_t caret, float maxWidth,
                                   float size, const TextMeasurer& measure);

// Fixed-point texts with "." whatever locale the host set: "%.1f dB", "%+.1f dB", "%3.0f",
// "%3u" of a value rounded half away from zero.
std::string FormatDecibels(double dB, bool withSign);
std::string FormatPercent3(double value);
std::string FormatSliderValue(double value);

// ---- header ----------------------------------------------------------------------------------

enum HeaderSwitch : int {
  kThemeSwitch = 0,
  kOnOffSwitch = 1,
  kOversamplingSwitch = 2,
  kPlayEditSwitch = 3
};
// The four switches of the header row, in header units.
kit::IRECT HeaderSwitchUnits(int which);
// The highlight of a two-row switch for its fade value (0..1), in pixels.
kit::IRECT SwitchHighlightRect(const kit::IRECT& switchRect, int which, float fade,
                               const HeaderFrame& h);

// Meter scale: the six labels and where the bar's linear scale puts their levels.
struct MeterScaleMark {
  const char* label;
  float level;     // dB
  float fraction;  // (level + 60) / 60
};
const std::array<MeterScaleMark, 6>& MeterScaleMarks();
// x of a mark in header units: 1743 + (1980 - 1743) * fraction.
float MeterScaleX(float fraction);

// The strip: which section sits in each of the six slots for a tone-stack position 1..4.
std::array<int, kAmpSectionCount> StripSlotSections(int toneStackPosition);
// Slot k (0..5) in header units: x from 1004.8 on, widths 0.8 * {111, 111, 112, 111, 108, 111}
// with 13-unit gaps, y 45..95.
kit::IRECT StripSlotUnits(int slot);
float StripSlotTableWidth(int slot);  // the scaled width: 88.8, 88.8, 89.6, 88.8, 86.4, 88.8
inline constexpr float kStripInGainRight = 991.8f;
inline constexpr float kStripOutGainLeft = 1614.f;
// Arrows of the strip, as (from, to) in header units: from IN GAIN to the first enabled slot,
// between enabled slots, to OUT GAIN; a run of disabled sections is spanned by one arrow.
std::vector<std::array<float, 2>> StripArrowSpans(
    const std::array<int, kAmpSectionCount>& slots,
    const std::array<bool, kAmpSectionCount>& enabled);
// BYP toggle and bypass-gain box of slot k, in pixels.
kit::IRECT SectionToggleRect(int slot, const HeaderFrame& h);
kit::IRECT BypassGainRect(int slot, const HeaderFrame& h);
// The tone-stack position buttons: empty when the button is not shown.
struct ToneStackButtons {
  kit::IRECT down, up;
};
ToneStackButtons ToneStackButtonRects(const kit::IRECT& toneSlot, int position,
                                      const HeaderFrame& h);

// The preset bar: local x turns into pixels as X(x) + offset.
struct PresetBarFrame {
  const HeaderFrame* h = nullptr;
  float offset = 0.f;  // R_pe + 15 px + 35 sx - X(663)
  explicit PresetBarFrame(const HeaderFrame& frame);
  float X(float localX) const;
  kit::IRECT Rect(float l, float t, float r, float b) const;
  // A button's x range compressed toward the right: x' = 895 - (910 - x) * 0.8.
  kit::IRECT ButtonRect(float l, float t, float r, float b) const;
};
enum PresetButton : int {
  kOpenButton = 0,
  kNewButton,
  kSaveButton,
  kSaveAsButton,
  kPreviousPresetButton,
  kNextPresetButton,
  kPresetButtonCount
};
struct PresetButtonShape {
  const char* label;
  float l, r, t, b;  // local units before compression
};
const std::array<PresetButtonShape, kPresetButtonCount>& PresetButtonShapes();
// The preset bar's text for an empty display name.
std::string PresetNameText(const std::string& displayName, int presetCount, bool folderExists);
std::string PresetCounterText(int position, int count);

// ---- design page -------------------------------------------------------------------------

struct DesignPageLayout {
  float scale = 1.f;
  float k = 1.f;  // fixed insets grow with the scale above the reference size, never below
  float m = 0.f, g = 0.f, top = 0.f, bottom = 0.f, hc = 0.f, u = 0.f;
  float leftL = 0.f, leftR = 0.f, midL = 0.f, midR = 0.f, rightL = 0.f, rightR = 0.f;
  // PREAMP DNA, TONE STACK DNA, POWER AMP DNA, AMP KNOBS.
  std::array<kit::IRECT, 4> panels{};
  std::array<kit::IRECT, 3> menuButtons{};
  std::array<kit::IRECT, 4> stageTabs{};
  kit::IRECT scriptPanel, scriptRect, statusRect, previewPanel, previewList;
  std::array<kit::IRECT, 5> plotTabs{};
  float plotTop = 0.f, plotHeight = 0.f;
};
DesignPageLayout ComputeDesignPageLayout(const kit::IRECT& bounds);
// Row r of a panel (0 preamp, 1 tone stack, 2 power amp, 3 knobs).
kit::IRECT DesignRowRect(const DesignPageLayout& layout, int panel, int row);
// The j-th of n visible plots.
kit::IRECT PlotCellRect(const DesignPageLayout& layout, int j, int n);
// "[dna%d]  %s" below index 10, else "[dna%d] %s", with the part of the table's name after
// its first ": ".
std::string DNARowLabel(int index);
// Whole percent of a byte: round(byte * 100 / 255).
int DNABytePercent(std::uint8_t byte);

// The script's wrapped display lines: source lines cut into pieces of `width` bytes, a piece
// ending after the last blank within reach; a hard cut moves back to a character boundary.
std::vector<ScriptLine> WrapScript(std::string_view script, int width);
// Digits of the gutter for a script: of 1 + the number of line feeds.
int ScriptGutterDigits(std::string_view script);

// ---- player page and user controls ------------------------------------------------------------

kit::IRECT PlayerListRect(const kit::IRECT& bounds, float headerHeight);
struct UserControlListLayout {
  float rowHeight = 0.f;
  int visibleRows = 0;
  int maxFirst = 0;
  int first = 0;
  float rowsRight = 0.f;
  kit::IRECT track, thumb;  // empty without scrolling
  kit::IRECT Row(const kit::IRECT& list, int screenRow, float gap) const;
};
// n controls in `list`; rows minRow..maxRow high with `gap` between; `first` is clamped.
UserControlListLayout ComputeUserControlList(const kit::IRECT& list, int n, float minRow,
                                             float maxRow, float gap, int first, float scale);

}  // namespace vorlex
