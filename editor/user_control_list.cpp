/*
 * Draws the rows of the script's controls that fit in the list, with name, bar and value, and
 * turns a dragged scroll thumb into a new first row. The draw leaves the rectangles and script
 * indexes of its rows in three parallel vectors, which
 * VorlexGUIControl::SetUserControlFromPosition reads to turn a pointer position into a value. It
 * appends to them, so ClearDrawnRows has to run earlier in the same frame. Scrolling takes the
 * number of visible rows from the last draw.
 */
#include "editor/user_control_list.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/page_layout.h"
#include "ui/editor_geometry.h"
#include "ui/page_drawing.h"
#include "ui/theme_palette.h"

namespace vorlex {

void UserControlList::DrawUserControls(kit::IGraphics& g, const kit::IRECT& list,
                                       const kit::IText& style, float minRow, float maxRow,
                                       float gap) {
  userControlsRect = list;
  // Emptied before the early returns, so a script error or an empty list leaves no scroll bar of
  // an earlier frame behind.
  userControlsTrackRect = kit::IRECT();
  userControlsThumbRect = kit::IRECT();
  if (!parsedScript.error.empty()) return;
  const auto& controls = parsedScript.controls;
  const int n = static_cast<int>(controls.size());
  if (n == 0 || !(list.H() > 0.f)) return;
  const ThemePalette& p = Palette();
  const float sc = EditorScale(control_.GetRECT());
  const UserControlListLayout layout =
      ComputeUserControlList(list, n, minRow, maxRow, gap, userControlsFirstRow, sc);
  // The layout's first row replaces the requested one, so scrolling later compares with the row
  // really drawn.
  userControlsFirstRow = layout.first;
  if (layout.maxFirst > 0) {
    userControlsTrackRect = layout.track;
    userControlsThumbRect = layout.thumb;
    g.FillRect(p.panelFill, layout.track);
    g.DrawRect(p.border, layout.track, 1.f);
    g.FillRect(p.textDim, layout.thumb);
  }

  const kit::IText badgeStyle = Style(9.f * sc, kit::COLOR_WHITE);
  const kit::IText valueStyle = Style(12.f * sc, p.text);
  const TextMeasurer measureName = MeasurerFor(g, style);
  const TextMeasurer measureBadge = MeasurerFor(g, badgeStyle);
  // The end is cut at the control count: with 10 controls, first row 8 and 4 visible rows it is
  // min(12, 10), and rows 8 and 9 are drawn.
  const int last = std::min(layout.first + layout.visibleRows, n);
  for (int j = layout.first; j < last; ++j) {
    const UserControl& control = controls[static_cast<std::size_t>(j)];
    const kit::IRECT row = layout.Row(list, j - layout.first, gap);
    g.FillRect(p.panelFill, row);
    g.DrawRect(p.border, row, 1.f);
    const float rw = row.W(), cy = row.MH();
    const float nw = rw * (control.hasMidiCC ? 0.44f : 0.33f);

    kit::IRECT badge;
    std::string badgeText;
    if (control.hasMidiCC) {
      badgeText = "MIDI CC " + std::to_string(control.midiCC);
      // The badge takes at most 48% of the name column, so a long badge text cannot push the name
      // out.
      const float bw =
          std::min(0.48f * nw, measureBadge(badgeText, badgeStyle.size).width + 8.f * sc);
      badge = kit::IRECT(row.L + nw - bw - 5.f, cy - 7.f * sc, row.L + nw - 5.f, cy + 7.f * sc);
    }
    const float nameR = control.hasMidiCC ? badge.L - 4.f : row.L + nw;
    const kit::IRECT nameRect(row.L + 10.f, row.T + 3.f, nameR, row.B - 3.f);
    DrawLabel(g, style, ShortenNameFromEnd(control.name, nameRect.W(), style.size, measureName),
              nameRect);

    const float e = std::min(0.28f * layout.rowHeight, 7.f);
    const kit::IRECT bar(row.L + nw + 7.f, cy - e, row.R - 52.f, cy + e);
    g.FillRect(p.background, bar);
    // A control without a stored value is drawn as 0 instead of reading past the vector.
    const double value = static_cast<std::size_t>(j) < playerControlValues.size()
                             ? playerControlValues[static_cast<std::size_t>(j)]
                             : 0.0;
    std::string valueText;
    if (control.kind == kControlSwitch) {
      const int positions = std::max(control.positions, 1);
      // Names are used when there is exactly one per position; otherwise the segments show 1, 2,
      // 3.
      const bool named = static_cast<int>(control.positionNames.size()) == positions;
      const float segment = bar.W() / static_cast<float>(positions);
      // A value that is not finite has no defined conversion to int; -1 matches no segment, so
      // none is lit.
      const int selected = std::isfinite(value) ? static_cast<int>(value) : -1;
      for (int s = 0; s < positions; ++s) {
        const kit::IRECT seg(bar.L + static_cast<float>(s) * segment, bar.T,
                             bar.L + static_cast<float>(s + 1) * segment, bar.B);
        const bool lit = s == selected;
        if (lit) g.FillRect(AccentGold, seg);
        g.DrawRect(p.border, seg, 0.8f);
        const std::string text =
            named ? control.positionNames[static_cast<std::size_t>(s)] : std::to_string(s + 1);
        // A name wider than its segment stays inside it.
        g.PathClipRegion(seg.Empty() ? kit::IRECT(0, 0, 0.5f, 0.5f) : seg);
        DrawLabel(g, Recoloured(valueStyle, lit ? p.textOnHighlight : p.text), text, seg);
        g.PathClipRegion();
      }
      valueText = "SW";
    } else {
      const double f = std::isfinite(value) ? std::clamp(value, 0.0, 100.0) / 100.0 : 0.0;
      g.FillRect(AccentGold,
                 kit::IRECT(bar.L, bar.T, bar.L + bar.W() * static_cast<float>(f), bar.B));
      g.DrawRect(p.border, bar, 1.f);
      valueText = FormatSliderValue(value);
    }
    DrawLabel(g, valueStyle, valueText,
              kit::IRECT(bar.R + 3.f, row.T + 2.f, row.R - 3.f, row.B - 2.f));
    if (control.hasMidiCC) {
      g.FillRect(SwitchHighlightColour, badge);
      DrawLabel(g, badgeStyle, badgeText, badge);
    }
    // The three pushes belong together: with first row 3, entry 0 of each vector describes control
    // 3.
    userControlRowRects.push_back(row);
    userControlBarRects.push_back(bar);
    userControlRowIndexes.push_back(j);
  }
}

// Here y is the wanted top edge of the thumb. With 10 controls and 4 rows drawn there are 6 steps,
// so a thumb halfway down gives first row 3.
void UserControlList::ScrollUserControlsToThumb(float y) {
  const kit::IRECT& track = userControlsTrackRect;
  // The travel is at least one pixel, which keeps the division defined when the thumb fills the
  // track.
  const float span = std::max(1.f, track.H() - userControlsThumbRect.H());
  const double t = std::clamp(static_cast<double>((y - track.T) / span), 0.0, 1.0);
  const int controls = static_cast<int>(parsedScript.controls.size());
  const int drawn = std::max(1, static_cast<int>(userControlRowRects.size()));
  const int first = static_cast<int>(std::round(std::max(0, controls - drawn) * t));
  if (first == userControlsFirstRow) return;
  userControlsFirstRow = first;
  control_.SetDirty();
}

}  // namespace vorlex
