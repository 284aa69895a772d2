// The design (EDIT) page: the DNA panels and amp knobs on the left, the script editor and the
// controls preview in the middle, the plot tabs and plot cells on the right. Every row, tab
// and button stores its rectangle while it is drawn.

#include <algorithm>
#include <cmath>
#include <string>

#include "design/amp_design.h"
#include "editor/design_page.h"
#include "editor/page_layout.h"
#include "ui/page_drawing.h"
#include "ui/theme_palette.h"

namespace vorlex {

namespace {

// Paints the whole page from the model in one pass led by DrawDesignPage, which computes the
// layout, draws panels and tabs, then the rows, the script, the controls preview and the plots.
// Rows show the effective values, with script-driven ones in a different bar colour. The pass also
// leaves state behind: the row lists are rebuilt, and the script editor gets its text style,
// rectangles and line metrics. Order matters, because the character width measured before the rows
// decides how far DrawDNARow shrinks long names.
constexpr const char* kPanelTitles[4] = {"PREAMP DNA", "TONE STACK DNA", "POWER AMP DNA",
                                         "AMP KNOBS"};
constexpr const char* kKnobNames[kAmpKnobCount] = {"Gain",   "Bass",      "Mid",     "Treble",
                                                   "Master", "Resonance", "Presence"};
constexpr const char* kPlotTabLabels[kPlotCount] = {"PRE LIN", "PRE NON-LIN", "TONE", "PWR LIN",
                                                    "PWR NON-LIN"};

// Stages count from 0; the fourth accent also serves any value outside 0..2.
kit::IColor StageAccent(const ThemePalette& p, int stage) {
  switch (stage) {
    case 0:
      return p.stage1Accent;
    case 1:
      return p.stage2Accent;
    case 2:
      return p.stage3Accent;
    default:
      return p.stage4Accent;
  }
}

// The bar of a DNA or knob row, filled to `fraction`; returns the bar rectangle.
kit::IRECT DrawValueBar(kit::IGraphics& g, const kit::IRECT& row, float k, double fraction,
                        bool scriptDriven) {
  const ThemePalette& p = Palette();
  const float rw = row.W();
  const kit::IRECT bar(row.L + 0.56f * rw, row.T + 1.5f, row.R - 32.f * k, row.B - 1.5f);
  g.FillRect(p.background, bar);
  // std::clamp hands NaN back unchanged, so a value that is not finite is turned into an empty bar
  // before it can reach the rectangle.
  const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  g.FillRect(scriptDriven ? ScriptDrivenColour : p.valueBarFill,
             kit::IRECT(bar.L, bar.T, bar.L + bar.W() * static_cast<float>(f), bar.B));
  return bar;
}

}  // namespace

// The title runs vertically, turned by 270 degrees, in a strip 27k wide at the panel's left edge.
// The rows are drawn separately, after the panels, since the fill would cover them.
void DesignPage::DrawDNAPanel(kit::IGraphics& g, const kit::IRECT& r, const char* title, float k) {
  const ThemePalette& p = Palette();
  g.FillRect(p.panelFill, r);
  g.DrawRect(p.border, r, 1.f);
  kit::IText style = Style(17.f * EditorScale(host_.Control().GetRECT()), p.text);
  style.angle = 270.f;
  DrawLabel(g, style, title,
            kit::IRECT(r.L + 2.f * k, r.T + 4.f * k, r.L + 29.f * k, r.B - 4.f * k));
}

// The title takes the band from 5k to 27k below the top edge and the divider lies at 31k, so
// content belongs below that. The fill covers the whole rectangle, so this has to run before the
// content is drawn.
void DesignPage::DrawTitledPanel(kit::IGraphics& g, const kit::IRECT& r, const char* title,
                                 const kit::IText& style, float k) {
  const ThemePalette& p = Palette();
  g.FillRect(p.panelFill, r);
  g.DrawRect(p.border, r, 1.f);
  DrawLabel(g, style, title,
            kit::IRECT(r.L + 8.f * k, r.T + 5.f * k, r.R - 6.f * k, r.T + 27.f * k));
  g.DrawLine(p.border, r.L + 7.f * k, r.T + 31.f * k, r.R - 7.f * k, r.T + 31.f * k, 0.8f);
}

// Draws name, optional value with unit, bar and percentage from left to right. An index outside
// the DNA draws nothing and stores nothing, so dnaRowRects and dnaRowIndexes stay the same length
// and entry n of one belongs to entry n of the other.
void DesignPage::DrawDNARow(kit::IGraphics& g, const kit::IRECT& row, int i,
                            const kit::IText& rowStyle) {
  if (i < 0 || i >= kAmpDNASize) return;
  // The brackets reach from the font's ascent to its descent: the text keeps at least a
  // pixel from the next row's.
  kit::IText style = rowStyle;
  {
    kit::IRECT bounds = row;
    g.MeasureText(style, "[", bounds);
    const float room = row.H() - 1.5f;
    // Scales the font by the ratio of free height to measured height. With a row 18 high and
    // brackets 20 high, the room is 16.5 and a size of 14 becomes 11.55.
    if (bounds.H() > room && room > 0.f) style.size *= room / bounds.H();
  }
  const auto index = static_cast<std::size_t>(i);
  const float rw = row.W(), k = std::max(1.f, EditorScale(host_.Control().GetRECT()));
  const std::string_view unit = DNAParameterTable[index].unit;
  char text[kDNAValueTextSize] = {0};
  // Percent parameters get no value text, as the percentage column already shows theirs; the name
  // may then use 54 % of the row instead of 38 %.
  const bool hasValue = !unit.empty() && unit != "%" &&
                        FormatDNAValue(i, model.effectiveDNA[index], text) && text[0] != '\0';
  // A long name would run into the value: it shrinks to its column (the row font is
  // monospaced and the names are ASCII, so the width is the byte count times "M").
  const std::string label = DNARowLabel(i);
  kit::IText nameStyle = style;
  const float room = (hasValue ? 0.38f : 0.54f) * rw;
  // The character width was measured at the unshrunk row size, so it is scaled by the shrink
  // applied above. For example, 12 characters of width 8 need 96; in a room of 76 the name's size
  // is multiplied by 76 / 96, about 0.79.
  const float needed = static_cast<float>(label.size()) * scriptEditor.scriptCharWidthAtBody *
                       (style.size / rowStyle.size);
  if (needed > room && room > 0.f) nameStyle.size *= room / needed;
  DrawLabel(g, nameStyle, label, kit::IRECT(row.L, row.T, row.L + room, row.B));
  if (hasValue) {
    kit::IText right = style;
    right.align = kit::EAlign::Far;
    g.DrawText(right, text, kit::IRECT(row.L + 0.39f * rw, row.T, row.L + 0.54f * rw, row.B));
  }
  // The fraction comes down to byte / 255: 0 leaves the bar empty, 128 fills about half and 255
  // fills it.
  const kit::IRECT bar = DrawValueBar(
      g, row, k, (model.effectiveDNA[index] * 100.0 / 255.0) / 100.0, model.scriptDrivenDNA[index]);
  kit::IText right = style;
  right.align = kit::EAlign::Far;
  DrawLabel(g, right, FormatPercent3(DNABytePercent(model.effectiveDNA[index])),
            kit::IRECT(row.R - 30.f * k, row.T, row.R, row.B));
  // The stored rectangle is the bar alone, not the full row, and it is paired with the DNA index
  // because the preamp rows change their index with the selected stage.
  dnaRowRects.push_back(bar);
  dnaRowIndexes.push_back(i);
}

// Knob values run from 0 to 100, hence the division for the bar. No index list is kept:
// DrawDesignPage draws the knobs in order from 0 after clearing knobRowRects, so the position in
// that list is the knob number.
void DesignPage::DrawKnobRow(kit::IGraphics& g, const kit::IRECT& row, const char* knobName,
                             int knob, const kit::IText& style) {
  if (knob < 0 || knob >= kAmpKnobCount) return;
  const auto index = static_cast<std::size_t>(knob);
  const float k = std::max(1.f, EditorScale(host_.Control().GetRECT()));
  DrawLabel(g, style, knobName, kit::IRECT(row.L, row.T, row.L + 0.5f * row.W(), row.B));
  const double value = model.effectiveKnobs[index];
  const kit::IRECT bar = DrawValueBar(g, row, k, value / 100.0, model.scriptDrivenKnobs[index]);
  kit::IText right = style;
  right.align = kit::EAlign::Far;
  DrawLabel(g, right, FormatPercent3(value), kit::IRECT(row.R - 30.f * k, row.T, row.R, row.B));
  knobRowRects.push_back(bar);
}

// The layout comes from the control's own rectangle, not from the page argument. Plots come last
// because the function returns early when none is visible; anything that must be drawn in every
// case has to stand before that point.
void DesignPage::DrawDesignPage(kit::IGraphics& g, const kit::IRECT& page, float scale) {
  (void)page;
  const DesignPageLayout l = ComputeDesignPageLayout(host_.Control().GetRECT());
  const ThemePalette& p = Palette();
  const float k = l.k;
  const kit::IText bodyA = Style(14.f * scale, p.text, kFontRegular, kit::EAlign::Near);
  const kit::IText bodyB = bodyA;
  const kit::IText small = Style(12.f * scale, p.textDim, kFontRegular, kit::EAlign::Near);
  const kit::IText label = Style(13.f * scale, p.text);

  // Emptied first so that a hidden plot does not keep the rectangle of an earlier draw, also when
  // the early return below is taken.
  for (kit::IRECT& r : designPlots.plotRects) r = kit::IRECT();

  // DNA panels, their menu buttons and the stage tabs.
  for (int panel = 0; panel < 4; ++panel) {
    DrawDNAPanel(g, l.panels[static_cast<std::size_t>(panel)], kPanelTitles[panel], k);
  }
  kit::IRECT* const menuRects[3] = {&preampMenuButtonRect, &toneStackMenuButtonRect,
                                    &powerAmpMenuButtonRect};
  for (int b = 0; b < 3; ++b) {
    const kit::IRECT& r = l.menuButtons[static_cast<std::size_t>(b)];
    *menuRects[b] = r;
    g.FillRect(p.menuButtonFill, r);
    DrawLabel(g, Recoloured(label, p.textDim), "...", r);
  }
  const kit::IText tabLabel = label;
  const TextMeasurer measureTab = MeasurerFor(g, tabLabel);
  for (int t = 0; t < 4; ++t) {
    const kit::IRECT& r = l.stageTabs[static_cast<std::size_t>(t)];
    stageTabRects[static_cast<std::size_t>(t)] = r;
    const bool selected = t == model.selectedPreampStage;
    g.FillRect(selected ? StageAccent(p, t) : p.panelFill, r);
    g.DrawRect(p.border, r, 1.f);
    const std::string text = "STAGE " + std::to_string(t + 1);
    DrawLabel(g, selected ? Recoloured(tabLabel, kit::COLOR_WHITE) : tabLabel, text, r);
    // A stage whose section is off gets a line through its label. The line is as long as the text,
    // but at most the tab's width less 8, and is centred on the tab.
    if (!model.effectiveSections[static_cast<std::size_t>(t)]) {
      const float half = std::min(r.W() - 8.f, measureTab(text, tabLabel.size).width) / 2.f;
      g.DrawLine(tabLabel.FGColor, r.MW() - half, r.MH(), r.MW() + half, r.MH(), 1.1f);
    }
  }

  // Rows.
  {
    kit::IRECT box;
    // Has to precede the rows, since DrawDNARow multiplies this width by the label length.
    scriptEditor.scriptCharWidthAtBody = g.MeasureText(bodyB, "M", box);
  }
  // The row functions only append, so without clearing, each draw would add another full set of
  // rectangles.
  dnaRowRects.clear();
  dnaRowIndexes.clear();
  knobRowRects.clear();
  // The selected stage is limited to 0..3 to keep the row indexes within the four stage blocks.
  const int stage = std::clamp(model.selectedPreampStage, 0, 3);
  // Each stage owns 11 consecutive bytes: with the third stage selected (index 2), row 3 shows
  // byte 3 + 22 = 25.
  for (int r = 0; r < 11; ++r) DrawDNARow(g, DesignRowRect(l, 0, r), r + 11 * stage, bodyB);
  for (int r = 0; r < 16; ++r) DrawDNARow(g, DesignRowRect(l, 1, r), kToneStackOffset + r, bodyB);
  for (int r = 0; r < 13; ++r) DrawDNARow(g, DesignRowRect(l, 2, r), kPowerAmpOffset + r, bodyB);
  for (int r = 0; r < kAmpKnobCount; ++r)
    DrawKnobRow(g, DesignRowRect(l, 3, r), kKnobNames[r], r, bodyB);

  DrawScriptPanel(g, l, bodyA, bodyB, small);

  // Controls preview.
  DrawTitledPanel(g, l.previewPanel, "USER CONTROLS", bodyA, k);
  userControls.DrawUserControls(g, l.previewList, bodyB, 18.f * k, 28.f * k, 4.f * k);

  // Plot tabs and cells.
  for (int t = 0; t < kPlotCount; ++t) {
    const kit::IRECT& r = l.plotTabs[static_cast<std::size_t>(t)];
    plotTabRects[static_cast<std::size_t>(t)] = r;
    g.FillRect(designPlots.plotScheduler.plotVisible[static_cast<std::size_t>(t)]
                   ? p.tabFillActive
                   : p.tabFillInactive,
               r);
    g.DrawRect(p.border, r, 1.f);
    DrawFittedLabel(g, label, kPlotTabLabels[t], r, r.W() - 4.f);
  }
  const int visible =
      static_cast<int>(std::count(designPlots.plotScheduler.plotVisible.begin(),
                                  designPlots.plotScheduler.plotVisible.end(), true));
  // With nothing to show, the message fills the plot area and PlotCellRect is not asked to divide
  // it among zero cells.
  if (visible == 0) {
    const kit::IRECT area(l.rightL, l.plotTop, l.rightR, l.bottom);
    g.FillRect(p.panelFill, area);
    DrawLabel(g, Recoloured(label, p.textDim), "(All plots are hidden)", area);
    return;
  }
  int j = 0;
  for (int kind = 0; kind < kPlotCount; ++kind) {
    if (!designPlots.plotScheduler.plotVisible[static_cast<std::size_t>(kind)]) continue;
    // j counts visible plots only, so the cells close up: if just kinds 0 and 3 are visible, kind
    // 3 gets cell 1 of 2.
    const kit::IRECT cell = PlotCellRect(l, j++, visible);
    designPlots.plotRects[static_cast<std::size_t>(kind)] = cell;
    designPlots.DrawPlotCell(g, kind, cell, bodyB);
  }
}

// Sets the script editor's geometry first, then wraps and scrolls, and only then draws, because
// the lines and the first visible line are read from the editor below. The caret and the status
// line are drawn for an empty script too.
void DesignPage::DrawScriptPanel(kit::IGraphics& g, const DesignPageLayout& l,
                                 const kit::IText& bodyA, const kit::IText& bodyB,
                                 const kit::IText& small) {
  const ThemePalette& p = Palette();
  DrawTitledPanel(g, l.scriptPanel, "USER CONTROLS SCRIPT", bodyA, l.k);

  scriptEditor.scriptRect = l.scriptRect;
  scriptEditor.scriptTextStyle = bodyB;
  scriptEditor.scriptTextStyle.align = kit::EAlign::Near;
  scriptEditor.scriptTextStyle.valign = kit::EVAlign::Top;
  {
    kit::IRECT box;
    scriptEditor.scriptCharWidth = g.MeasureText(scriptEditor.scriptTextStyle, "M", box);
  }
  // The lower limit of 1 keeps the division that gives the visible line count away from zero.
  scriptEditor.scriptLineHeight = std::max(1.3f * scriptEditor.scriptTextStyle.size, 1.f);
  const int digits = ScriptGutterDigits(model.script);
  scriptEditor.scriptTextRect = scriptEditor.scriptRect;
  // The gutter is one character wider than the line numbers. With 3 digits and a character width
  // of 8 the text starts 32 to the right, and the numbers end 6.4 before it.
  scriptEditor.scriptTextRect.L += static_cast<float>(digits + 1) * scriptEditor.scriptCharWidth;
  scriptEditor.WrapScriptLines();
  scriptEditor.ScrollScriptToCaret();

  const kit::IRECT& text = scriptEditor.scriptTextRect;
  const int visible =
      std::max(1, static_cast<int>(std::floor(text.H() / scriptEditor.scriptLineHeight)));
  if (model.script.empty()) {
    kit::IText hint = small;
    hint.valign = kit::EVAlign::Top;
    DrawLabel(g, hint, "TYPE SCRIPT HERE", text);
  } else {
    const bool hasError = !model.parsedScript.error.empty();
    const kit::IText numbers = Recoloured(
        [&] {
          kit::IText s = scriptEditor.scriptTextStyle;
          s.align = kit::EAlign::Far;
          return s;
        }(),
        p.textDim);
    for (int j = 0; j < visible; ++j) {
      const int index = scriptEditor.scriptFirstLine + j;
      if (index < 0 || index >= static_cast<int>(scriptEditor.scriptLines.size())) break;
      const ScriptLine& line = scriptEditor.scriptLines[static_cast<std::size_t>(index)];
      const float y = text.T + static_cast<float>(j) * scriptEditor.scriptLineHeight;
      // Compares the source line, not the wrapped one, so every visible piece of a wrapped line
      // with the error is highlighted. The fill comes before the text, which would otherwise be
      // covered.
      if (hasError && static_cast<std::size_t>(line.line) == model.parsedScript.errorLine) {
        g.FillRect(p.errorFill, kit::IRECT(text.L, y, text.R, y + scriptEditor.scriptLineHeight));
      }
      // Only the first piece of a wrapped line carries the number. The previous entry is looked up
      // even when it is scrolled out of view, so a continuation at the top stays unnumbered.
      const bool firstPiece =
          index == 0 ||
          scriptEditor.scriptLines[static_cast<std::size_t>(index - 1)].line != line.line;
      if (firstPiece) {
        DrawLabel(
            g, numbers, std::to_string(line.line),
            kit::IRECT(scriptEditor.scriptRect.L, y, text.L - 0.8f * scriptEditor.scriptCharWidth,
                       y + scriptEditor.scriptLineHeight));
      }
      if (line.length > 0) {
        DrawLabel(g, scriptEditor.scriptTextStyle, model.script.substr(line.start, line.length),
                  kit::IRECT(text.L, y, text.R, y + scriptEditor.scriptLineHeight));
      }
    }
  }

  if (scriptEditor.scriptFocused) {
    const int c = scriptEditor.CaretLineIndex();
    if (c >= scriptEditor.scriptFirstLine && c < scriptEditor.scriptFirstLine + visible) {
      float x = text.L;
      if (c >= 0 && c < static_cast<int>(scriptEditor.scriptLines.size())) {
        const ScriptLine& line = scriptEditor.scriptLines[static_cast<std::size_t>(c)];
        // Limits the caret to the script's length, so that the substring length below stays within
        // the text.
        const std::size_t caret = std::min(scriptEditor.scriptCaret, model.script.size());
        const std::string before = caret > line.start
                                       ? model.script.substr(line.start, caret - line.start)
                                       : std::string();
        // Trailing blanks are counted apart and added at the fixed character width, so the caret's
        // place does not depend on whether MeasureText includes them. For "ab" and two blanks, x
        // is the width of "ab" plus two character widths.
        std::size_t blanks = 0;
        while (blanks < before.size() && before[before.size() - 1 - blanks] == ' ') ++blanks;
        const std::string rest = before.substr(0, before.size() - blanks);
        kit::IRECT box;
        const float w =
            rest.empty() ? 0.f : g.MeasureText(scriptEditor.scriptTextStyle, rest.c_str(), box);
        x = text.L + static_cast<float>(blanks) * scriptEditor.scriptCharWidth + w;
      }
      x = std::min(x, text.R - 2.f);
      const float size = scriptEditor.scriptTextStyle.size;
      // Keeps the caret's lower end inside the text area, also when the panel is shorter than the
      // one line that is always counted as visible.
      const float y = std::min(text.T + static_cast<float>(c - scriptEditor.scriptFirstLine) *
                                            scriptEditor.scriptLineHeight,
                               text.B - size);
      g.DrawLine(p.text, x, y, x, y + size, 1.f);
    }
  }

  DrawLabel(g, small,
            ScriptStatusText(model.parsedScript.controls.size(), model.parsedScript.errorLine,
                             model.parsedScript.error),
            l.statusRect);
}

}  // namespace vorlex
