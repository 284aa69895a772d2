// The header every view shares: logo, version and brand, the four switches, the cabinet
// toggle, the meter scale, the PLAY or EDIT block and the preset bar. Every clickable element
// stores its rectangle while it is drawn; the mouse handlers hit-test only those.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "common/product_version.h"
#include "editor/header_view.h"
#include "editor/page_layout.h"
#include "editor/text_keys.h"
#include "ui/page_drawing.h"
#include "ui/text_entry.h"
#include "ui/theme_palette.h"

namespace vorlex {

namespace {

constexpr float kPi = 3.14159265358979f;

// "VORLEX major.minor" of the product version (the patch number is not shown).
std::string VersionText() {
  // Cuts at the second dot: "3.2.1" gives "VORLEX 3.2". With fewer than two dots `second` is npos
  // and substr keeps the whole string.
  const std::string v = common::ProductVersionString;
  const std::size_t first = v.find('.');
  const std::size_t second = first == std::string::npos ? first : v.find('.', first + 1);
  return "VORLEX " + v.substr(0, second);
}

// Every factor other than 1, 2 and 4 reads as 8x, so a new factor needs its own case here.
const char* OversamplingText(int factor) {
  switch (factor) {
    case 1:
      return "OFF";
    case 2:
      return "2x";
    case 4:
      return "4x";
    default:
      return "8x";
  }
}

const char* const kSectionTitles[kAmpSectionCount] = {"PRE I",  "PRE II", "PRE III",
                                                      "PRE IV", "TONE",   "POWER"};

// Sections 0 to 3 are the preamp stages; whatever is neither one of them nor the tone stack gets
// the power amp colour.
kit::IColor SectionColour(const ThemePalette& p, int section) {
  switch (section) {
    case 0:
      return p.stage1Accent;
    case 1:
      return p.stage2Accent;
    case 2:
      return p.stage3Accent;
    case 3:
      return p.stage4Accent;
    case kSectionToneStack:
      return p.toneStackColour;
    default:
      return p.powerAmpColour;
  }
}

// The positions are in header units. The line keeps a small gap at both ends, and the tip stops a
// further 0.35 of the head's size short of x2. The head uses one size for both directions, so it
// keeps its 45 degree slopes when the header is stretched.
void DrawArrow(kit::IGraphics& g, const HeaderFrame& h, float x1, float x2, float yUnits,
               const kit::IColor& colour) {
  const float a = 3.2f * h.sy, y = h.Y(yUnits);
  const float start = h.X(x1) + h.sx, e = h.X(x2) - h.sx - 0.35f * a;
  g.DrawLine(colour, start, y, e, y, h.lw);
  g.DrawLine(colour, e - a, y - a, e, y, h.lw);
  g.DrawLine(colour, e - a, y + a, e, y, h.lw);
}

}  // namespace

// A disabled button is drawn with the same frame and label and differs only in fill and text
// colour.
void HeaderView::DrawHeaderButton(kit::IGraphics& g, const kit::IRECT& r, const char* label,
                                  bool enabled, float sy, float lw) {
  const ThemePalette& p = Palette();
  g.FillRect(enabled ? p.panelFill : p.background, r);
  g.DrawRect(p.border, r, lw);
  const kit::IText style = Style(16.f * sy, enabled ? p.text : p.textDim);
  DrawFittedLabel(g, style, label, r, r.W() - 2.f * lw);
}

// Draws one of three states: the text with its caret while editing, the plain text, or the dimmed
// placeholder when the text is empty. An empty text without a placeholder draws nothing. The gold
// frame is drawn before the clip is set, since it lies outside the inset area.
void HeaderView::DrawTextField(kit::IGraphics& g, const kit::IRECT& field, const std::string& text,
                               bool editing, std::size_t caret, const char* placeholder,
                               const kit::IText& style, float inset) {
  const ThemePalette& p = Palette();
  if (editing) g.DrawRect(AccentGold, field, 1.f);
  const kit::IRECT inner(field.L + inset, field.T, field.R - inset, field.B);
  // An inset that uses up the field's width leaves an empty inner rectangle; a half-pixel region
  // takes its place, so practically none of the text shows.
  g.PathClipRegion(inner.Empty() ? kit::IRECT(0, 0, 0.5f, 0.5f) : inner);
  if (editing) {
    kit::IText s = style;
    // The caret position is measured from the left edge of the text, so the text being edited must
    // start there even if the style is centred.
    s.align = kit::EAlign::Near;
    const TextAroundCaret fitted =
        FitTextAroundCaret(text, caret, std::max(inner.W() - 3.f, 0.f), s.size, MeasurerFor(g, s));
    DrawLabel(g, s, fitted.text, inner);
    // Keeps the caret line inside the clip region when the text fills the field; the 3 pixels
    // taken off the fitting width above serve the same end.
    const float x = std::min(inner.L + fitted.caretX, inner.R - 2.f);
    g.DrawLine(p.text, x, field.T + 3.f, x, field.B - 3.f, 1.f);
  } else if (!text.empty()) {
    DrawLabel(g, style, text, inner);
  } else if (placeholder) {
    DrawLabel(g, Recoloured(style, p.textDim), placeholder, inner);
  }
  // Lifts the clip; without this, all that is drawn later would be cut to this field.
  g.PathClipRegion();
}

void HeaderView::DrawNameField(kit::IGraphics& g, const kit::IText& style, float inset) {
  DrawTextField(g, nameFieldRect, name, nameEditing, nameCaret, "<Design name>", style, inset);
}

void HeaderView::DrawDescriptionField(kit::IGraphics& g, const kit::IText& style, float inset) {
  DrawTextField(g, descriptionFieldRect, description, descriptionEditing, descriptionCaret,
                "<Design description>", style, inset);
}

// Draws one gain trim and stores the value's rectangle as its click area. The compact form, used
// in the PLAY view, has no title band, so the value fills the box. While the trim is being typed,
// the entry text and a caret replace the value.
kit::IRECT HeaderView::DrawTrimBox(kit::IGraphics& g, const HeaderFrame& h, const kit::IRECT& box,
                                   bool isInput, bool compact) {
  const ThemePalette& p = Palette();
  const float sx = h.sx, sy = h.sy, lw = h.lw;
  g.FillRect(p.insetFill, box);
  g.DrawRect(p.border, box, lw);
  kit::IRECT value;
  if (compact) {
    value = kit::IRECT(box.L + lw, box.T + 2.f * sy, box.R - 2.f * sx, box.B - 2.f * sy);
  } else {
    const float band = h.Y(70.f);
    g.FillRect(p.trimFill, kit::IRECT(box.L + lw, box.T + lw, box.R - lw, band));
    g.DrawLine(p.border, box.L, band, box.R, band, lw);
    DrawFittedLabel(g, Style(20.f * sy, p.text), isInput ? "IN GAIN" : "OUT GAIN",
                    kit::IRECT(box.L, box.T, box.R, band), box.W() - 4.f * sx);
    value = kit::IRECT(box.L + 2.f * sx, band + lw, box.R - 2.f * sx, box.B - 2.f * sy);
    g.FillRect(p.insetFill, value);
  }
  const kit::IText style = Style(18.f * sy, p.text);
  const TextMeasurer measure = MeasurerFor(g, style);
  // Numeric entries share one index: 0 is the input trim, 1 the output trim, and section s is s +
  // 2. DrawStrip and CommitNumericEntry rely on the same numbering.
  const int entry = isInput ? 0 : 1;
  if (numericEntryIndex == entry) {
    g.DrawRect(AccentGold, value, lw + 1.5f * sy);
    const std::string full = numericEntryText + " dB";
    kit::IText s = style;
    s.size = ShrinkToWidth(full, s.size, value.W() - 2.f * sx, measure);
    DrawLabel(g, s, full, value);
    const float fullWidth = measure(full, s.size).width;
    const float entryWidth =
        numericEntryText.empty() ? 0.f : measure(numericEntryText, s.size).width;
    // The label is centred, so its left edge lies half its width left of the middle; adding the
    // typed part's width puts the caret between the number and " dB". With the middle at 100, a
    // label 60 wide and a number 30 wide, that is 100 - 30 + 30 = 100, plus the small offset. An
    // empty entry has width 0, so the caret stands near the start of the label.
    const float x = value.MW() - fullWidth / 2.f + entryWidth + 3.5f * sy;
    const float top = compact ? value.T + 2.f * sy : value.T + 4.f;
    const float bottom = compact ? value.B - 2.f * sy : value.B - 4.f;
    g.DrawLine(p.text, x, top, x, bottom, 2.f * lw);
  } else {
    // Shows the gain with the script applied, which can differ from the edited value in
    // model.inputGainDb or outputGainDb.
    const std::string text =
        FormatDecibels(isInput ? model.effectiveInputGainDb : model.effectiveOutputGainDb, false);
    DrawFittedLabel(g, style, text, value, value.W() - 2.f * sx);
  }
  (isInput ? inputTrimRect : outputTrimRect) = value;
  return value;
}

// Draws from back to front and refreshes the click areas on the way, so these match what is on
// screen only after a draw with the current bounds. Positions are given in header units and
// converted by HeaderFrame.
void HeaderView::DrawHeader(kit::IGraphics& g, const kit::IRECT& bounds, float headerHeight) {
  const HeaderFrame h(bounds);
  const ThemePalette& p = Palette();
  const float sx = h.sx, sy = h.sy, lw = h.lw;

  // Frame.
  const kit::IRECT bar(bounds.L, bounds.T, bounds.R, bounds.T + headerHeight);
  g.FillRect(p.headerFill, bar);
  g.DrawLine(p.border, bar.L, bar.B, bar.R, bar.B, lw);

  // Version and brand: the version shrinks to its box, the brand follows its width.
  const std::string version = VersionText();
  kit::IText versionStyle = Style(42.f * sy, p.headerText, kFontRegular, kit::EAlign::Near);
  const TextMeasurer measureVersion = MeasurerFor(g, versionStyle);
  // The version's size must be settled first: its measured width is what the brand is fitted to.
  versionStyle.size = FitVersionTextSize(version, h, measureVersion);
  const float versionWidth = measureVersion(version, versionStyle.size).width;
  kit::IText brandStyle = Style(31.f * sy, BrandTextColour, kFontRegular, kit::EAlign::Near);
  brandStyle.size = FitBrandTextSize("TARNWELL", versionWidth, h, MeasurerFor(g, brandStyle));
  // Matched to the version's width, the narrow monospaced brand would grow taller than the
  // version and the two lines would touch; it stays at the version's size at most.
  brandStyle.size = std::min(brandStyle.size, versionStyle.size);
  // The lines' middles lie 30 units apart and their capitals are about 0.74 of the size
  // high: both shrink alike when less than 2 px (or 3 units) would part them.
  const float apart = 30.f * sy - std::max(2.f, 3.f * sy);
  const float halfCapitals = 0.37f * (versionStyle.size + brandStyle.size);
  // With sy at 1 the lines have 27 to share. Two sizes of 42 need 0.37 * 84 = 31.08, so both
  // shrink by 27 / 31.08 to about 36.5. In a tiny header `apart` is zero or negative, and scaling
  // by it would give useless sizes, so the step is skipped.
  if (halfCapitals > apart && apart > 0.f) {
    versionStyle.size *= apart / halfCapitals;
    brandStyle.size *= apart / halfCapitals;
  }
  DrawLabel(g, versionStyle, version, h.Rect(105.f, 13.f, 342.f, 64.f));
  DrawLabel(g, brandStyle, "TARNWELL", h.Rect(105.f, 44.f, 342.f, 93.f));

  // Logo, fitted into its box when the bitmap is there.
  brandLinkRect = h.Rect(14.f, 4.f, 112.f, 95.f);
  const kit::IBitmap logo = g.LoadBitmap("Vorlex-Logo.png", 1);
  if (logo.IsValid() && logo.W() > 0 && logo.H() > 0) {
    const kit::IRECT box = brandLinkRect;
    const float a = static_cast<float>(logo.W()) / static_cast<float>(logo.H());
    // Keeps the bitmap's proportions within the full width and 78% of the height. In a box of 98
    // by 91 a logo twice as wide as high becomes 98 by 49, limited by the width; a square one
    // becomes about 71 by 71, limited by the height.
    const float lh = std::min(box.W() / a, box.H() * 0.78f), lwid = a * lh;
    const float cx = box.MW() - 5.f * sx, cy = box.MH() - 5.f * sy;
    const kit::IRECT fitted(cx - lwid / 2.f, cy - lh / 2.f, cx + lwid / 2.f, cy + lh / 2.f);
    g.DrawFittedBitmap(logo, fitted);
    // The link shrinks to the drawn logo; without a valid bitmap the whole box stays the click
    // area.
    brandLinkRect = fitted;
  }

  // The switch row.
  const auto unitsOf = [&](int which) {
    const kit::IRECT u = HeaderSwitchUnits(which);
    return h.Rect(u.L, u.T, u.R, u.B);
  };
  themeSwitchRect = unitsOf(kThemeSwitch);
  onOffSwitchRect = unitsOf(kOnOffSwitch);
  oversamplingRect = unitsOf(kOversamplingSwitch);
  playEditSwitchRect = unitsOf(kPlayEditSwitch);
  // The highlight is drawn over the panel, at a place that follows the fade, so it has to come
  // before the labels.
  const auto drawTwoRow = [&](const kit::IRECT& r, int which, float fade) {
    g.FillRect(p.panelFill, r);
    g.DrawRect(p.border, r, lw);
    g.FillRect(SwitchHighlightColour, SwitchHighlightRect(r, which, fade, h));
  };
  // The label colours follow the flag rather than the fade: they change at once, even while the
  // highlight still lies between the two rows.
  const auto drawRowLabels = [&](const kit::IRECT& r, const char* top, const char* bottom,
                                 bool topSelected) {
    const float mid = r.MH();
    const kit::IText on = Style(20.f * sy, p.textOnHighlight), off = Style(20.f * sy, p.textDim);
    DrawLabel(g, topSelected ? on : off, top, kit::IRECT(r.L + sx, r.T, r.R - sx, mid));
    DrawLabel(g, topSelected ? off : on, bottom, kit::IRECT(r.L + sx, mid, r.R - sx, r.B));
  };

  {  // Theme switch with a sun (light, upper half) and a moon (dark, lower half).
    const kit::IRECT& r = themeSwitchRect;
    drawTwoRow(r, kThemeSwitch, themeFade);
    const bool dark = ThemeFlag() != 0;
    // The rows share the height left after a margin of 1.5 units above and below. For a switch 87
    // high with sy at 1, `half` is 42, which puts the sun's centre at 22.5 and the moon's at 64.5
    // from the top.
    const float half = (r.H() - 3.f * sy) / 2.f;
    // The icons shrink with the switch, but not below 70%: a width of 24 would give 0.5 and is
    // raised to 0.7.
    const float u = std::clamp(r.W() / 48.f, 0.7f, 1.f);
    const float cx = r.MW();
    const float sunY = r.T + 1.5f * sy + half * 0.5f, moonY = r.T + 1.5f * sy + half * 1.5f;
    const kit::IColor sun = dark ? p.textDim : p.textOnHighlight;
    const kit::IColor moon = dark ? p.textOnHighlight : p.textDim;
    g.FillCircle(sun, cx, sunY, 4.2f * u);
    // Eight rays, one every 45 degrees, run from 6.2 to 8.5 times u and so leave a gap around the
    // disc of radius 4.2.
    for (int k = 0; k < 8; ++k) {
      const float angle = static_cast<float>(k) * 45.f * kPi / 180.f;
      const float c = std::cos(angle), s = std::sin(angle);
      g.DrawLine(sun, cx + 6.2f * u * c, sunY + 6.2f * u * s, cx + 8.5f * u * c,
                 sunY + 8.5f * u * s, 1.3f * u);
    }
    g.FillCircle(moon, cx, moonY, 7.f * u);
    // A second circle in the colour of the background cuts the disc to a crescent. It must follow
    // the moon and match what lies behind it: the highlight in the dark theme, the panel in the
    // light one.
    g.FillCircle(dark ? SwitchHighlightColour : p.panelFill, cx + 3.5f * u, moonY - 2.5f * u,
                 6.16f * u);
  }
  drawTwoRow(onOffSwitchRect, kOnOffSwitch, amplifierFade);
  drawRowLabels(onOffSwitchRect, "ON", "OFF", amplifierEnabled);
  drawTwoRow(playEditSwitchRect, kPlayEditSwitch, viewFade);
  drawRowLabels(playEditSwitchRect, "PLAY", "EDIT", model.playerView);

  {  // Oversampling selector.
    const kit::IRECT& r = oversamplingRect;
    g.FillRect(p.panelFill, r);
    g.DrawRect(p.border, r, lw);
    // The upper half holds the two words, split at q, and the lower half the factor. "OVER" sits 4
    // units lower than its quarter, which brings it closer to "SAMPLE".
    const float top = r.T + 2.f * sy, mid = r.MH(), q = top + (mid - top) / 2.f;
    DrawLabel(g, Style(20.f * sy, p.text, kFontBold), "OVER",
              kit::IRECT(r.L + sx, top + 4.f * sy, r.R - sx, q + 4.f * sy));
    DrawFittedLabel(g, Style(16.f * sy, p.text, kFontBold), "SAMPLE",
                    kit::IRECT(r.L + sx, q, r.R - sx, mid), r.W() - 2.f * sx);
    DrawLabel(g, Style(20.f * sy, p.text), OversamplingText(model.oversampling),
              kit::IRECT(r.L + sx, mid, r.R - sx, r.B));
  }

  {  // Cabinet toggle: upper half the cabinet on/off, lower half the composer view.
    cabSimToggleRect = h.Rect(2010.f, 9.f, 2056.f, 93.f);
    const kit::IRECT& r = cabSimToggleRect;
    // The fills keep at least one pixel away from the frame and the middle line, also where the
    // line width is thinner than that.
    const float mid = r.MH(), i = std::max(lw, 1.f);
    g.FillRect(cabSimEnabled ? SwitchHighlightColour : p.panelFill,
               kit::IRECT(r.L + i, r.T + i, r.R - i, mid - i));
    g.FillRect(model.cabSimView ? SwitchHighlightColour : p.panelFill,
               kit::IRECT(r.L + i, mid + i, r.R - i, r.B - i));
    g.DrawRect(p.border, r, lw);
    g.DrawLine(p.border, r.L, mid, r.R, mid, lw);
    const float cx = r.MW(), cy = r.T + r.H() / 4.f;
    // Takes offsets in units from the icon's centre, which lies in the middle of the toggle's
    // upper half. The six calls below trace a closed loudspeaker outline.
    const auto line = [&](float x1, float y1, float x2, float y2) {
      g.DrawLine(p.textOnHighlight, cx + x1 * sx, cy + y1 * sy, cx + x2 * sx, cy + y2 * sy,
                 2.f * lw);
    };
    line(-7, -5, -2, -5);
    line(-7, -5, -7, 5);
    line(-2, -5, 5, -10);
    line(5, -10, 5, 10);
    line(5, 10, -2, 5);
    line(-2, 5, -7, 5);
    // A diagonal stroke crosses the loudspeaker out while the cabinet is off.
    if (!cabSimEnabled) {
      g.DrawLine(p.textOnHighlight, cx - 12.f * sx, cy + 12.f * sy, cx + 12.f * sx, cy - 12.f * sy,
                 2.5f * lw);
    }
    DrawLabel(g, Style(17.f * sy, model.cabSimView ? p.textOnHighlight : p.text), "...",
              kit::IRECT(r.L, mid, r.R, r.B));
  }

  // Meter labels and the scale, each mark where the bar's linear scale puts its level.
  const kit::IText meterLabel = Style(19.f * sy, p.text, kFontRegular, kit::EAlign::Near);
  DrawLabel(g, meterLabel, "IN", h.Rect(1714.f, 18.f, 1741.f, 41.f));
  DrawLabel(g, meterLabel, "OUT", h.Rect(1714.f, 49.f, 1741.f, 72.f));
  // The scale's ends first; a label between them that would come within 3 units of one
  // already drawn is left out (its tick stays).
  const kit::IText scaleLabel = Style(17.f * sy, p.text);
  const auto& marks = MeterScaleMarks();
  AxisLabels scaleLabels(g, bar, 3.f * sx);
  // With five marks the order is 0, 4, 1, 2, 3; a single mark is visited once, as 0.
  for (std::size_t n = 0; n < marks.size(); ++n) {
    // 0, the last, then 1, 2, ...
    const std::size_t i = n == 0 ? 0 : n == 1 ? marks.size() - 1 : n - 1;
    const float x = MeterScaleX(marks[i].fraction);
    g.DrawLine(p.border, h.X(x), h.Y(72.f), h.X(x), h.Y(78.5f), lw);
    scaleLabels.Draw(scaleLabel, marks[i].label, h.Rect(x - 24.f, 73.f, x + 24.f, 102.f));
  }

  // Both views set the name and description rectangles, but at different places. PLAY shows one
  // title made of author and name, EDIT two separate fields and the section strip.
  if (model.playerView) {
    DrawTrimBox(g, h, h.Rect(1625.12f, 18.f, 1704.f, 41.f), true, true);
    DrawTrimBox(g, h, h.Rect(1625.12f, 49.f, 1704.f, 72.f), false, true);
    const kit::IRECT label = h.Rect(1625.12f, 75.f, 1704.f, 96.f);
    g.FillRect(p.trimFill, label);
    g.DrawRect(p.border, label, lw);
    DrawFittedLabel(g, Style(17.f * sy, p.text), "GAIN TRIM", label, label.W() - 2.f * sx);

    nameFieldRect = h.Rect(910.f, 5.f, 1519.f, 58.25f);
    // The PLAY view has no field to type in, so an edit still open ends here. Otherwise the flag
    // would last until the next EDIT view, which would show the caret again. No text is lost,
    // because NameFieldKey changes the text with each key.
    nameEditing = false;
    const std::string shownName = name.empty() ? std::string("<No title>") : name;
    // Author "A" and name "B" give "A: B"; with an empty name the placeholder follows the author,
    // and without an author the name stands alone.
    const std::string title = author.empty() ? shownName : author + ": " + shownName;
    kit::IText titleStyle = Style(20.f * sy, p.text, kFontBold);
    titleStyle.size = FitTitleTextSize(title, nameFieldRect, h, MeasurerFor(g, titleStyle));
    const kit::IRECT& t = nameFieldRect;
    DrawLabel(g, titleStyle, title, kit::IRECT(t.L + 5.f * sx, t.T, t.R - 5.f * sx, t.B));

    descriptionFieldRect = h.Rect(910.f, 63.25f, 1519.f, 96.f);
    descriptionEditing = false;
    DrawPlayDescription(g, Style(20.f * sy, p.text), 5.f * sx);
  } else {
    nameFieldRect = h.Rect(914.8f, 5.f, 1301.525f, 38.f);
    descriptionFieldRect = h.Rect(1306.525f, 5.f, 1688.25f, 38.f);
    const kit::IText fieldStyle = Style(20.f * sy, p.text, kFontRegular, kit::EAlign::Near);
    for (const kit::IRECT* field : {&nameFieldRect, &descriptionFieldRect}) {
      g.FillRect(p.panelFill, *field);
      g.DrawRect(p.border, *field, lw);
    }
    DrawNameField(g, fieldStyle, 5.f * sx);
    DrawDescriptionField(g, fieldStyle, 5.f * sx);
    // The strip is drawn in the EDIT view only. A draw of the PLAY view does not refresh its
    // stored rectangles, so they say nothing then about what is on screen.
    DrawStrip(g, h);
  }

  DrawPresetBar(g, h);
}

void HeaderView::DrawPlayDescription(kit::IGraphics& g, const kit::IText& style, float inset) {
  // The PLAY view's description: the field drawing without its placeholder.
  DrawTextField(g, descriptionFieldRect, description, false, 0, nullptr, style, inset);
}

// Draws the two large trim boxes and, between them, one item for each section in signal order. The
// order depends on where the tone stack stands.
void HeaderView::DrawStrip(kit::IGraphics& g, const HeaderFrame& h) {
  const ThemePalette& p = Palette();
  const float sx = h.sx, sy = h.sy, lw = h.lw;
  DrawTrimBox(g, h, h.Rect(914.8f, 45.f, kStripInGainRight, 95.f), true, false);
  DrawTrimBox(g, h, h.Rect(kStripOutGainLeft, 45.f, 1688.25f, 95.f), false, false);

  const int position = std::clamp(model.toneStackPosition, 1, 4);
  const std::array<int, kAmpSectionCount> slots = StripSlotSections(position);
  const float band = h.Y(70.f);
  for (int k = 0; k < kAmpSectionCount; ++k) {
    // k counts places on the strip, s is the section standing there. The layout functions take k;
    // the model's arrays, the stored rectangles and the titles go by s. Mixing them up would show
    // only once the tone stack is moved.
    const int s = slots[static_cast<std::size_t>(k)];
    const auto si = static_cast<std::size_t>(s);
    // Uses the effective state, so a section that the script switches shows as it currently is,
    // not as it was edited.
    const bool on = model.effectiveSections[si];
    const kit::IRECT unitsRect = StripSlotUnits(k);
    const kit::IRECT item = h.Rect(unitsRect.L, unitsRect.T, unitsRect.R, unitsRect.B);
    g.FillRect(p.panelFill, item);
    g.DrawRect(p.border, item, lw);
    g.FillRect(on ? SectionColour(p, s) : p.background,
               kit::IRECT(item.L + lw, item.T + lw, item.R - lw, band));
    g.DrawLine(p.border, item.L, band, item.R, band, lw);
    const kit::IRECT titleBand(item.L, item.T, item.R, band);
    // Only the four preamp stages, 0 to 3, store their title band as a click area.
    if (s < 4) stripStageRects[si] = titleBand;
    const kit::IText title = Style(20.f * sy, on ? kit::COLOR_WHITE : p.text);
    if (s == kSectionToneStack) {
      // The title leaves 40 units free on the right for the move buttons.
      const kit::IRECT titleRect(item.L + 5.f * sx, item.T, item.R - 40.f * sx, band);
      DrawFittedLabel(g, title, kSectionTitles[s], titleRect, titleRect.W());
      const ToneStackButtons buttons = ToneStackButtonRects(item, position, h);
      // Both rectangles are stored even when one is zero, meaning that button is not offered in
      // this position; the area of an earlier draw then no longer counts.
      toneStackDownRect = buttons.down;
      toneStackUpRect = buttons.up;
      const kit::IText buttonLabel = Style(20.f * sy, p.textOnHighlight);
      if (!buttons.down.IsZero()) {
        g.FillRect(AccentGold, buttons.down);
        DrawLabel(g, buttonLabel, "<", buttons.down);
      }
      if (!buttons.up.IsZero()) {
        g.FillRect(AccentGold, buttons.up);
        DrawLabel(g, buttonLabel, ">", buttons.up);
      }
    } else {
      DrawFittedLabel(g, title, kSectionTitles[s], titleBand, titleBand.W() - 2.f * sx);
    }

    // Switch band: the BYP toggle (lit while the section is bypassed) and its gain.
    const kit::IRECT toggle = SectionToggleRect(k, h);
    sectionToggleRects[si] = toggle;
    // The lit area reaches one unit further left and two further right than the stored toggle
    // rectangle. The colours are the reverse of the title band's: gold stands for a section that
    // is off.
    g.FillRect(on ? p.panelFill : AccentGold,
               kit::IRECT(toggle.L - sx, toggle.T, toggle.R + 2.f * sx, toggle.B));
    DrawFittedLabel(g, Style(20.f * sy, p.text), "BYP", toggle, toggle.W());
    const kit::IRECT box = BypassGainRect(k, h);
    bypassGainRects[si] = box;
    g.FillRect(p.panelFill, box);
    const kit::IText gainStyle = Style(15.f * sy, p.text);
    const TextMeasurer measure = MeasurerFor(g, gainStyle);
    // Section s is edited under entry index s + 2, since 0 and 1 belong to the trims.
    if (numericEntryIndex == s + 2) {
      g.DrawRect(AccentGold, box, 1.5f);
      const std::string full = numericEntryText + " dB";
      kit::IText style = gainStyle;
      style.size = ShrinkToWidth(full, style.size, box.W() - 2.f * sx, measure);
      DrawLabel(g, style, full, box);
      const float fullWidth = measure(full, style.size).width;
      const float entryWidth =
          numericEntryText.empty() ? 0.f : measure(numericEntryText, style.size).width;
      // The same caret rule as in DrawTrimBox: half the label back from the middle, then forward
      // by the typed part.
      const float x = box.MW() - fullWidth / 2.f + entryWidth + 2.f;
      g.DrawLine(p.text, x, box.T + 2.f, x, box.B - 2.f, 2.f);
    } else {
      // The box is narrow: when "+0.0 dB" would need a much smaller font, the unit goes
      // (the box sits under the section's BYP toggle and reads as decibels there).
      std::string text = FormatDecibels(model.bypassGainDb[si], true);
      // With sy at 1 the font is 15 and the limit 12: if the text would have to shrink to 11, the
      // last three characters, " dB", are dropped and "+0.0" remains.
      if (ShrinkToWidth(text, gainStyle.size, box.W() - 2.f * sx, measure) <
          0.8f * gainStyle.size) {
        text.resize(text.size() - 3);
      }
      DrawFittedLabel(g, gainStyle, text, box, box.W() - 2.f * sx);
    }
  }

  // Signal arrows over the items: runs of bypassed sections are spanned by one arrow.
  for (const auto& span : StripArrowSpans(slots, model.effectiveSections)) {
    DrawArrow(g, h, span[0], span[1], 57.f, p.border);
  }
}

// Draws the name box with its icons, the six buttons, the counter and the bank switch, storing the
// click areas as it goes. The name box is built from left to right, and each icon that appears
// pushes the name further right.
void HeaderView::DrawPresetBar(kit::IGraphics& g, const HeaderFrame& h) {
  const ThemePalette& p = Palette();
  const float sx = h.sx, sy = h.sy, lw = h.lw;
  const PresetBarFrame bar(h);

  presetNameRect = bar.Rect(663.f, 5.f, 895.f, 38.f);
  const kit::IRECT& box = presetNameRect;
  const float mid = box.MH();
  const float xL = box.L + sx, xR = box.L + 17.f * sx;
  const float y0 = mid - 7.f * sy, y1 = mid + 11.f * sy;
  // Five lines form a sheet of paper whose upper right corner is cut off by 4 units; the three
  // short lines after them are its text.
  g.DrawLine(p.text, xL, y0, xL, y1, lw);
  g.DrawLine(p.text, xL, y1, xR, y1, lw);
  g.DrawLine(p.text, xR, y0 + 4.f * sy, xR, y1, lw);
  g.DrawLine(p.text, xL, y0, xR - 4.f * sx, y0, lw);
  g.DrawLine(p.text, xR - 4.f * sx, y0, xR, y0 + 4.f * sy, lw);
  const float iconX = (xL + xR) / 2.f, iconY = (y0 + y1) / 2.f;
  for (float dy : {-3.f, 1.f, 5.f}) {
    g.DrawLine(p.text, xL + 3.f * sx, iconY + dy * sy, xR - 3.f * sx, iconY + dy * sy, lw);
  }
  // `textLeft` is where the name will start, `afterIcon` where the loudspeaker would go. The
  // modified mark moves both on, the loudspeaker only the name.
  float textLeft = xR + 6.f * sx;
  float afterIcon = xR + sx;
  if (presetModified) {
    const kit::IRECT square(iconX - 16.8f * sx, iconY - 16.8f * sy, iconX + 16.8f * sx,
                            iconY + 16.8f * sy);
    // The star is set in a large font over the sheet icon, so the clip keeps it within the name
    // box.
    g.PathClipRegion(box);
    DrawLabel(g, Style(39.2f * sy, AccentGold), "*", square);
    g.PathClipRegion();
    textLeft = square.R + 3.f * sx;
    afterIcon = square.R + 5.f * sx;
  }
  std::string summary;
  // The callback is optional and is asked only when a cabinet is present. The summary itself is
  // not drawn here: a non-empty one just makes the loudspeaker appear.
  if (cabSimPresent && host_.Callbacks().GetIRPoolSummary)
    summary = host_.Callbacks().GetIRPoolSummary();
  if (!summary.empty()) {
    // One scale for both directions, the smaller one, keeps the loudspeaker's shape in a stretched
    // header.
    const float cx = afterIcon + 8.f * sx, cy = iconY, u = std::min(sx, sy);
    const float xs[] = {cx - 4.f * u, cx - u, cx + 4.f * u, cx + 4.f * u, cx - u, cx - 4.f * u};
    const float ys[] = {cy - 2.16f * u, cy - 2.16f * u, cy - 6.f * u,
                        cy + 6.f * u,   cy + 2.16f * u, cy + 2.16f * u};
    for (int i = 0; i < 6; ++i) {
      // The last point joins the first again: for i = 5, j is 0, which closes the outline.
      const int j = (i + 1) % 6;
      g.DrawLine(p.text, xs[i], ys[i], xs[j], ys[j], lw);
    }
    textLeft = afterIcon + 16.f * sx + 2.f * sx;
  }
  const std::string full = PresetNameText(presetDisplayName, presetCount, presetFolderExists);
  const kit::IRECT textRect(textLeft, h.Y(9.f), box.R - 5.f * sx, h.Y(42.f));
  const kit::IText nameStyle = Style(18.15f * sy, p.text, kFontRegular, kit::EAlign::Near);
  // The name is shortened at the front, so its end stays readable in a narrow box.
  DrawLabel(g, nameStyle,
            ShortenTextFromFront(full, textRect.W(), nameStyle.size, MeasurerFor(g, nameStyle)),
            textRect);

  // The order here, in `enabled` and in PresetButtonShapes must be the same, because one index
  // runs through all three.
  kit::IRECT* const buttonRects[kPresetButtonCount] = {&openButtonRect,     &newButtonRect,
                                                       &saveButtonRect,     &saveAsButtonRect,
                                                       &previousPresetRect, &nextPresetRect};
  // Saving over a factory preset is not offered, only saving under another name; the previous and
  // next buttons need at least one preset in the list.
  const bool enabled[kPresetButtonCount] = {
      true, true, !activePresetFactory, true, presetCount > 0, presetCount > 0};
  for (int b = 0; b < kPresetButtonCount; ++b) {
    const PresetButtonShape& shape = PresetButtonShapes()[static_cast<std::size_t>(b)];
    *buttonRects[b] = bar.ButtonRect(shape.l, shape.t, shape.r, shape.b);
    DrawHeaderButton(g, *buttonRects[b], shape.label, enabled[b], sy, lw);
  }

  presetCounterRect = bar.Rect(691.8f, 67.f, 750.2f, 95.f);
  g.FillRect(p.panelFill, presetCounterRect);
  DrawFittedLabel(g, Style(16.f * sy, p.text), PresetCounterText(presetPosition, presetCount),
                  presetCounterRect, presetCounterRect.W() - 2.f * sx);

  const kit::IRECT bank = bar.Rect(783.48f, 67.f, 895.f, 95.f);
  g.FillRect(p.panelFill, bank);
  // For a bank 103 wide with sx at 1, `hw` is 50: the highlight runs from 1.5 to 51.5 for FACTORY
  // and from 51.5 to 101.5 for USER.
  const float hw = (bank.W() - 3.f * sx) / 2.f, o = factoryCollection ? 0.f : hw;
  g.FillRect(SwitchHighlightColour, kit::IRECT(bank.L + 1.5f * sx + o, bank.T + 1.5f * sy,
                                               bank.L + 1.5f * sx + o + hw, bank.B - 1.5f * sy));
  g.DrawRect(p.border, bank, lw);
  // The click areas ignore the highlight's margins and meet in the middle, so no part of the bank
  // is without an answer.
  factoryButtonRect = kit::IRECT(bank.L, bank.T, bank.MW(), bank.B);
  userButtonRect = kit::IRECT(bank.MW(), bank.T, bank.R, bank.B);
  const kit::IText lit = Style(16.f * sy, p.textOnHighlight), unlit = Style(16.f * sy, p.text);
  DrawFittedLabel(g, factoryCollection ? lit : unlit, "FACTORY", factoryButtonRect,
                  factoryButtonRect.W() - 2.f * sx);
  DrawFittedLabel(g, factoryCollection ? unlit : lit, "USER", userButtonRect,
                  userButtonRect.W() - 2.f * sx);
}

// ---- name and description ----------------------------------------------------------------------

bool HeaderView::NameFieldKey(const kit::IKeyPress& key, std::string& text, std::size_t& caret,
                              const std::function<void(const std::string&)>& changed) {
  // Text and caret are those of the field being edited, so one handler serves both fields. The
  // caret counts bytes and may come from a push that shortened the text, so it is brought to a
  // character boundary before any edit.
  caret = Utf8Floor(text, caret);
  const auto send = [&] {
    if (changed) changed(text);
  };
  switch (key.VK) {
    case kit::kVK_RETURN:
    case kit::kVK_ESCAPE:
      // Return and Escape both just end the edit. Escape restores nothing, as each change has
      // already been made and reported by then.
      nameEditing = descriptionEditing = false;
      host_.Control().SetDirty();
      return true;
    case kit::kVK_BACK:
      // At the start there is nothing to remove, so no change is reported either.
      if (caret == 0) return true;
      {
        // Removes a whole character, not a byte: in "aé", 3 bytes long, a caret at 3 goes back to
        // 1 and both bytes of "é" go.
        const std::size_t p = Utf8PreviousBoundary(text, caret);
        text.erase(p, caret - p);
        caret = p;
      }
      send();
      host_.Control().SetDirty();
      return true;
    case kit::kVK_DELETE:
      if (caret < text.size()) text.erase(caret, Utf8NextBoundary(text, caret) - caret);
      send();
      host_.Control().SetDirty();
      return true;
    case kit::kVK_LEFT:
      caret = Utf8PreviousBoundary(text, caret);
      host_.Control().SetDirty();
      return true;
    case kit::kVK_RIGHT:
      caret = Utf8NextBoundary(text, caret);
      host_.Control().SetDirty();
      return true;
    default:
      break;
  }
  // Other keys are swallowed: the text stays as it is, but the key still counts as handled.
  if (key.C || key.A || !IsPrintableAscii(key)) return true;
  const std::string typed(key.utf8);
  text.insert(caret, typed);
  caret += typed.size();
  send();
  host_.Control().SetDirty();
  return true;
}

// ---- numeric entry -----------------------------------------------------------------------------

bool HeaderView::NumericEntryKey(const kit::IKeyPress& key) {
  switch (key.VK) {
    case kit::kVK_RETURN:
      CommitNumericEntry();
      return true;
    case kit::kVK_ESCAPE:
      // Escape drops the entry without storing it, so the old value shows again.
      numericEntryIndex = -1;
      numericEntryText.clear();
      host_.Control().SetDirty();
      return true;
    case kit::kVK_BACK:
      // Removing one byte is enough, since the filter below lets in only single-byte characters.
      if (!numericEntryText.empty()) numericEntryText.pop_back();
      host_.Control().SetDirty();
      return true;
    default:
      break;
  }
  // Keys without text and characters of more than one byte are swallowed.
  if (key.C || key.A || key.utf8[0] == 0 || key.utf8[1] != 0) return true;
  const char c = key.utf8[0];
  const bool digit = c >= '0' && c <= '9';
  // At most one point, and a sign only as the first character: "-12.5" can be typed, while the
  // minus in "1-2" is ignored. Letters are not accepted, so neither is an exponent.
  const bool point = c == '.' && numericEntryText.find('.') == std::string::npos;
  const bool sign = (c == '-' || c == '+') && numericEntryText.empty();
  if (digit || point || sign) {
    numericEntryText += c;
    host_.Control().SetDirty();
  }
  return true;
}

void HeaderView::CommitNumericEntry() {
  // Without an open entry nothing happens.
  if (numericEntryIndex < 0) return;
  const std::string& text = numericEntryText;
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  double v = 0.0;
  // These pointers lead into numericEntryText itself, so it may be cleared only after the parsing.
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  if (first < last && *first == '+') ++first;  // from_chars takes no leading plus
  const auto parsed = std::from_chars(first, last, v);
  // The whole text has to be a finite number. A lone "-" or "." fails to parse, and anything left
  // over after the number makes `ptr` differ from `last`.
  const bool accepted = !text.empty() && parsed.ec == std::errc() && parsed.ptr == last &&
                        parsed.ptr != first && std::isfinite(v);
  if (accepted) {
    if (numericEntryIndex == 0 || numericEntryIndex == 1) {
      // The trims go through the host, which does the clamping, recomputing and reporting; the
      // bypass gains are handled here.
      host_.SetGainTrim(numericEntryIndex == 0, v);
    } else if (numericEntryIndex >= 2 && numericEntryIndex <= 7) {
      const int s = numericEntryIndex - 2;
      // Index 5 with "75" typed means section 3, and the stored gain is 60.
      v = std::clamp(v, -60.0, 60.0);
      double& stored = model.bypassGainDb[static_cast<std::size_t>(s)];
      if (!(stored == v)) {  // a NaN on either side counts as a change
        // Stored before the callback runs, so whoever reads the model from there finds the new
        // gain.
        stored = v;
        if (host_.Callbacks().OnBypassGainChanged) host_.Callbacks().OnBypassGainChanged(s, v);
        host_.Control().SetDirty();
      }
    }
  }
  // The entry closes whether or not the text was accepted; a refused one leaves the old value in
  // place without a message.
  numericEntryIndex = -1;
  numericEntryText.clear();
  host_.Control().SetDirty();
}

void HeaderView::OpenPresetsMenu(float x, float y) {
  // Checked here although OpenMenuAt checks too: otherwise presetsMenuOpen would be set with no
  // menu on screen.
  if (!host_.Control().GetUI()) return;
  // The menu is a member that is used again each time, so the entries of the last opening have to
  // go first.
  presetsMenu.Clear();
  // The heading is the first item, so counting from 0, presetNames[i] is item i + 1.
  presetsMenu.AddItem(factoryCollection ? "FACTORY PRESETS" : "USER PRESETS", true);
  for (const std::string& n : presetNames) presetsMenu.AddItem(n.c_str());
  // Set before the menu opens, so the flag already holds if a choice arrives during the call.
  presetsMenuOpen = true;
  OpenMenuAt(host_.Control(), presetsMenu, x, y);
}

}  // namespace vorlex
