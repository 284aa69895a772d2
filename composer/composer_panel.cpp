// The IR composer: its panel, toolbar and row table drawn from the pool's rows (fetched
// without samples at every draw), and its share of the mouse input.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "composer/composer_panel.h"
#include "composer/signal_flow.h"
#include "ui/page_drawing.h"
#include "ui/text_entry.h"
#include "ui/theme_palette.h"

namespace vorlex {

namespace {

// Draws the composer panel and turns mouse and key input into edits of the IR pool. DrawIRComposer
// lays everything out and stores the rects of buttons, sliders and row cells; the mouse methods
// test against those stored rects, so they act on what was last drawn. Edits leave through the
// host's callbacks as a row, an operation and a value, mostly followed by a request for a new
// analysis and a redraw. A slider drag lives from mouse down to mouse up, which reports the end of
// the gesture. Delete confirmations and source menus answer later, so they check that the row is
// still the same one before editing.
constexpr std::size_t kMaxRetiredIRInputMenus = 32;

// Lines scale with the panel but do not get thinner than 1: a scale of 0.5 still gives 1.
float Outline(float s) {
  return std::max(1.f, s);
}

// A zero rect marks a widget that is not shown, so it must not catch a click at the origin.
bool Holds(const kit::IRECT& r, float x, float y) {
  return !r.IsZero() && r.Contains(x, y);
}

void DrawComposerButton(kit::IGraphics& g, const ThemePalette& p, const kit::IRECT& r,
                        const char* label, float s) {
  g.FillRect(p.insetFill, r);
  g.DrawRect(p.border, r, Outline(s));
  g.DrawText(Style(13.6f * s, p.text), label, r);
}

// The value is the filled fraction of the rect. A NaN becomes 0 and values outside 0..1 are
// clamped, so the bar cannot leave its cell; `active` only changes the bar's colour, as for a
// filter that is switched off.
void DrawComposerSlider(kit::IGraphics& g, const ThemePalette& p, const kit::IRECT& r, double value,
                        bool active, bool outline, const std::string& label, float s) {
  g.FillRect(p.insetFill, r);
  // value == value is false only for NaN.
  const double v = std::clamp(value == value ? value : 0.0, 0.0, 1.0);
  if (v > 0.0) {
    g.FillRect(active ? SwitchHighlightColour : p.valueBarFill,
               kit::IRECT(r.L, r.T, r.L + static_cast<float>(v) * r.W(), r.B));
  }
  if (outline) g.DrawRect(p.border, r, Outline(s));
  DrawLabel(g, Style(13.6f * s, p.text), label, r);
}

void DrawRowButton(kit::IGraphics& g, const ThemePalette& p, const kit::IRECT& r, const char* label,
                   bool highlighted, float s) {
  g.FillRect(highlighted ? SwitchHighlightColour : p.insetFill, r);
  g.DrawText(Style(13.6f * s, p.text), label, r);
}

// The format must take exactly one double. Output beyond 63 characters is cut off by snprintf.
std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

float TextWidth(kit::IGraphics& g, const kit::IText& style, const std::string& text) {
  kit::IRECT box;
  return g.MeasureText(style, text.c_str(), box);
}

}  // namespace

// The analysis view keeps a reference to the worker, so the worker must outlive this panel.
ComposerPanel::ComposerPanel(ViewHost& host, const AnalysisWorker& worker)
    : irInputMenu(std::make_unique<kit::IPopupMenu>("IR Input")), analysis(worker), host_(host) {}

// Prefers the callback that leaves the samples out, since this runs at every draw. The fallback
// fetches full rows and drops their samples; with neither callback the pool counts as empty.
std::vector<VorlexCabSimIRRow> ComposerPanel::ComposerRows() const {
  if (host_.Callbacks().GetIRPoolRowsWithoutSamples)
    return host_.Callbacks().GetIRPoolRowsWithoutSamples();
  if (!host_.Callbacks().GetIRPoolRows) return {};
  std::vector<VorlexCabSimIRRow> rows = host_.Callbacks().GetIRPoolRows();
  for (VorlexCabSimIRRow& row : rows) row.samples.clear();
  return rows;
}

// Guards edits that were chosen earlier and arrive later. A row counts as the same when its index
// still exists and holds the same kind and name.
bool ComposerPanel::ComposerRowStillIs(int row, CabSimNodeType kind,
                                       const std::string& rowName) const {
  const std::vector<VorlexCabSimIRRow> rows = ComposerRows();
  if (row < 0 || row >= static_cast<int>(rows.size())) return false;
  const VorlexCabSimIRRow& r = rows[static_cast<std::size_t>(row)];
  return r.nodeType == kind && r.name == rowName;
}

// Fetches the rows once and uses that copy for the whole frame, so layout, graph and table agree
// with each other. Besides drawing, it refreshes the scroll state and the rects that the mouse
// methods use.
void ComposerPanel::DrawIRComposer(kit::IGraphics& g, const kit::IRECT& bounds, float headerHeight,
                                   float footerHeight, float s) {
  const ThemePalette& p = Palette();
  const std::vector<VorlexCabSimIRRow> rows = ComposerRows();
  const int n = static_cast<int>(rows.size());
  FlowLayout flow;
  // The graph is laid out before the panel because LayoutComposer needs its widest extent; the
  // same flow is passed to DrawSignalFlow below.
  if (n > 0) flow = LayoutFlowGraph(rows);
  const float consolidateWidth = TextWidth(g, Style(13.6f * s, p.text), "CONSOLIDATE IR DESIGN");
  const ComposerLayout l =
      LayoutComposer(bounds, headerHeight, footerHeight, s, n, flow.widest, composerFirstRow,
                     consolidateWidth, analysis.composerPlotMode);
  // The layout takes the stored scroll position and hands back the one it used, which is kept so
  // that later scrolling starts from what is on screen.
  composerFirstRow = l.firstRow;
  composerVisibleRows = l.visibleRows;
  composerRowCount = n;

  g.FillRect(p.background, l.area);
  g.FillRect(p.panelFill, l.panel);
  g.DrawRect(p.border, l.panel, Outline(s));
  g.FillRect(p.headerFill, l.titleBar);
  g.DrawLine(p.border, l.titleBar.L, l.titleBar.B, l.titleBar.R, l.titleBar.B, Outline(s));
  g.DrawText(
      Style(17.f * s, p.text, kFontRegular, kit::EAlign::Far), "IR COMPOSER",
      kit::IRECT(l.titleBar.L + 18.f * s, l.titleBar.T, l.titleBar.R - 18.f * s, l.titleBar.B));

  // Stored for ComposerMouseDown, which compares clicks with these rects.
  loadIRButtonRect = l.loadIR;
  addMixButtonRect = l.addMix;
  consolidateButtonRect = l.consolidate;
  exportButtonRect = l.exportIR;
  clearAllButtonRect = l.clearAll;
  DrawComposerButton(g, p, l.loadIR, "LOAD IR", s);
  DrawComposerButton(g, p, l.addMix, "ADD MIX", s);
  DrawComposerButton(g, p, l.consolidate, "CONSOLIDATE IR DESIGN", s);
  DrawComposerButton(g, p, l.exportIR, "EXPORT CONSOLIDATED IR", s);
  DrawComposerButton(g, p, l.clearAll, "CLEAR ALL", s);

  // Rebuilt on every draw, so a click cannot hit a cell of a row that has been scrolled away or
  // deleted.
  composerHitTargets.clear();
  rowTableRect = l.rowTable;
  if (n > 0) g.FillRect(p.panelFill, l.rowTable);

  analysisPlotRect = l.analysisPlot;
  g.FillRect(p.insetFill, l.analysisPlot);
  g.DrawRect(p.border, l.analysisPlot, Outline(s));
  analysis.logTimeToggleRect = kit::IRECT();
  analysis.spectrumViewToggleRect = kit::IRECT();
  analysis.DrawIRAnalysisViews(g, l.analysisPlot, s);

  plotModeToggleRect = l.plotModeToggle;
  g.FillRect(p.panelFill, l.plotModeToggle);
  g.DrawRect(p.border, l.plotModeToggle, Outline(s));
  g.DrawText(Style(13.5f * s, p.text), ComposerPlotModeText(analysis.composerPlotMode),
             l.plotModeToggle);

  if (n > 0) {
    // Stroking the wires is most of a frame's cost, and it changes only with the pool's shape.
    std::string key;
    // The key holds the raw bytes of everything the cached picture is redrawn for: position and
    // scale, colours, and each row's kind, connections, output switch and name. Gain, blend and
    // filter settings are not in it, so dragging those sliders reuses the picture. Anything new
    // that DrawSignalFlow comes to show must be added here, or the graph goes stale.
    key.reserve(64 + rows.size() * 48);
    const auto add = [&key](const void* data, std::size_t size) {
      key.append(static_cast<const char*>(data), size);
    };
    const float geometry[] = {l.graphBox.L, l.graphBox.T, l.graphBox.R, l.graphBox.B, s,
                              l.flowSquash};
    add(geometry, sizeof geometry);
    for (const kit::IColor& c :
         {p.panelFill, p.border, p.textDim, p.headerFill, p.insetFill, p.text}) {
      const int argb[] = {c.A, c.R, c.G, c.B};
      add(argb, sizeof argb);
    }
    for (const VorlexCabSimIRRow& row : rows) {
      // The length of the name goes in before the name itself, so that the end of one row's name
      // cannot be read as the start of the next row's fields.
      const std::int32_t fields[] = {static_cast<std::int32_t>(row.nodeType),
                                     row.inputIndex,
                                     row.mixInputA,
                                     row.mixInputB,
                                     row.outEnabled ? 1 : 0,
                                     static_cast<std::int32_t>(row.name.size())};
      add(fields, sizeof fields);
      key += row.name;
    }
    // Redraws when the layer is no longer usable or when the key differs. The new key is stored
    // only after a redraw, so it describes the picture that is in the layer.
    if (!g.CheckLayer(signalFlowLayer) || key != signalFlowLayerKey) {
      // Whole pixels, so the cached picture lands on the canvas unresampled.
      const kit::IRECT& b = l.graphBox;
      // Rounded outwards, with one more pixel on each side so that strokes along the edge of the
      // box are not cut off.
      g.StartLayer(&host_.Control(), kit::IRECT(std::floor(b.L) - 1.f, std::floor(b.T) - 1.f,
                                                std::ceil(b.R) + 1.f, std::ceil(b.B) + 1.f));
      DrawSignalFlow(g, rows, flow, l.graphBox, s, l.flowSquash);
      signalFlowLayer = g.EndLayer();
      signalFlowLayerKey = std::move(key);
    }
    g.DrawLayer(signalFlowLayer);
  }

  // The master volume is drawn and stored even when the pool is empty, unlike the signal flow and
  // the row widgets.
  masterVolumeRect = l.masterVolume;
  DrawComposerSlider(g, p, l.masterVolume, GainToSliderPosition(cabSimVolume), true, true,
                     MasterVolumeText(cabSimVolume), s);

  // Row widgets, only for the rows the table shows.
  const kit::IText nameStyle = Style(13.f * s, p.text, kFontRegular, kit::EAlign::Near);
  char frequency[28];
  for (int r = l.firstRow; r < l.firstRow + l.visibleRows; ++r) {
    const VorlexCabSimIRRow& row = rows[static_cast<std::size_t>(r)];
    const kit::IRECT rowRect = ComposerRowRect(l, r, s);
    g.FillRect(p.panelFill, rowRect);
    g.DrawRect(p.border, rowRect, std::max(1.f, 0.6f * s));
    const bool mix = row.nodeType == CabSimNodeType::MIX;
    // Rows are numbered per kind, counting those before this one: in a pool of IR, MIX, IR the
    // last row is "IR 2".
    const int number = 1 + CountRowsOfKind(rows.data(), rows.data() + r, row);
    // The operation stored in a cell decides both how it is drawn here and what a click on it does
    // later.
    for (const ComposerCell& cell : LayoutComposerRowCells(mix, rowRect, s)) {
      const kit::IRECT& c = cell.rect;
      switch (cell.op) {
        case kRowOpDeleteRow:
          DrawRowButton(g, p, c, "x", false, s);
          break;
        // In a row this operation marks the name cell, which shows the label and does not add
        // anything when clicked.
        case kRowOpAddMix: {
          std::string label = (mix ? "MIX " : "IR ") + std::to_string(number);
          if (!mix) {
            const std::string display = IRDisplayName(row.name);
            const std::string prefix = label + ": ";
            // The measuring callback gets its state through a void pointer, so its lambda captures
            // nothing. The context is a local object and is valid for the length of this call
            // only.
            struct Context {
              kit::IGraphics* g;
              kit::IText style;
            } context{&g, nameStyle};
            label = ShortenNodeLabel(
                prefix, display, c.W() - 5.f * s,
                [](void* ctx, std::string_view text) {
                  auto* k = static_cast<Context*>(ctx);
                  return TextWidth(*k->g, k->style, std::string(text));
                },
                &context);
          }
          DrawLabel(g, nameStyle, label, kit::IRECT(c.L + 5.f * s, c.T, c.R, c.B));
          break;
        }
        case kRowOpSetInputIndex:
          DrawRowButton(g, p, c, ("SOURCE: " + RowLabel(rows, row.inputIndex)).c_str(), false, s);
          break;
        case kRowOpTogglePhaseInverted:
          DrawRowButton(g, p, c, "\xC3\x98", row.phaseInverted, s);
          break;
        case kRowOpToggleMptEnabled:
          DrawRowButton(g, p, c, "MPT", row.mptEnabled, s);
          break;
        // Rounded before printing because printf rounds exact halves to even: 0.125 is 12.5
        // percent and shows as 13, not 12.
        case kRowOpSetBlend:
          DrawComposerSlider(g, p, c, row.blend, true, false,
                             Printf("BLEND %3.0f%%", std::round(100.0 * row.blend)), s);
          break;
        case kRowOpSetHpfHz:
          FormatFrequencyLabel(frequency, "HPF", row.hpfHz);
          // A logarithmic slider from 10 Hz to 10 kHz: 100 Hz sits at ln(10) / ln(1000), a third
          // of the way.
          DrawComposerSlider(g, p, c, std::log(row.hpfHz / 10.0) / std::log(1000.0), row.hpfEnabled,
                             false, frequency, s);
          break;
        case kRowOpToggleHpfEnabled:
          DrawRowButton(g, p, c, row.hpfEnabled ? "ON" : "OFF", row.hpfEnabled, s);
          break;
        case kRowOpSetLpfHz:
          FormatFrequencyLabel(frequency, "LPF", row.lpfHz);
          // The same kind of scale from 100 Hz to 18 kHz, whose middle is about 1342 Hz.
          DrawComposerSlider(g, p, c, std::log(row.lpfHz / 100.0) / std::log(180.0), row.lpfEnabled,
                             false, frequency, s);
          break;
        case kRowOpToggleLpfEnabled:
          DrawRowButton(g, p, c, row.lpfEnabled ? "ON" : "OFF", row.lpfEnabled, s);
          break;
        case kRowOpEditTrim: {
          g.FillRect(p.insetFill, c);
          const kit::IText style = Style(13.6f * s, p.text);
          const bool editing = rowTrimEntryActive && rowTrimEntryRow == r;
          // While this row is being edited the cell shows the typed text as it stands, not the
          // value in the pool, which changes only on commit.
          const std::string text =
              editing ? rowTrimEntryText : Printf("TRIM: %.3f s", row.truncationSeconds);
          if (editing && rowTrimEntrySelected) {
            // Selected: the text on the highlight, no caret.
            const float w = TextWidth(g, style, text) + 4.f * s;
            // The highlight is a little wider than the text but is kept inside the cell.
            g.FillRect(SwitchHighlightColour,
                       kit::IRECT(std::max(c.L, c.MW() - w / 2.f), c.T + 2.f * s,
                                  std::min(c.R, c.MW() + w / 2.f), c.B - 2.f * s));
            DrawLabel(g, Style(13.6f * s, p.textOnHighlight), text, c);
          } else {
            DrawLabel(g, style, text, c);
          }
          if (editing && !rowTrimEntrySelected) {
            const std::size_t caret = std::min(rowTrimEntryCursor, rowTrimEntryText.size());
            // The text is centred, so it starts half its width left of the middle; the caret
            // stands after the width of the characters before it. The clamp keeps it visible when
            // the text is wider than the cell.
            const float x = std::clamp(c.MW() - TextWidth(g, style, text) / 2.f +
                                           TextWidth(g, style, text.substr(0, caret)),
                                       c.L + 2.f * s, c.R - 2.f * s);
            g.DrawLine(p.text, x, c.T + 2.f * s, x, c.B - 2.f * s, 2.f * s);
          }
          break;
        }
        case kRowOpCycleTruncation:
          DrawRowButton(g, p, c, TruncationText(row).c_str(), row.truncationEnabled, s);
          break;
        case kRowOpSetGainDb:
          // The slider covers -24 to +24 dB, so 0 dB is the middle and +6 dB sits at 0.625.
          DrawComposerSlider(g, p, c, (row.gainDb + 24.0) / 48.0, true, false,
                             Printf("GAIN %+4.1f", row.gainDb), s);
          break;
        case kRowOpToggleOutEnabled:
          DrawRowButton(g, p, c, "OUT", row.outEnabled, s);
          break;
        case kRowOpSetMixInputA:
          DrawRowButton(g, p, c, ("A: " + RowLabel(rows, row.mixInputA)).c_str(), false, s);
          break;
        case kRowOpSetMixInputB:
          DrawRowButton(g, p, c, ("B: " + RowLabel(rows, row.mixInputB)).c_str(), false, s);
          break;
        case kRowOpSetMixPosition:
          DrawComposerSlider(g, p, c, row.mixPosition, true, false,
                             Printf("MIX %3.0f%%", std::round(100.0 * row.mixPosition)), s);
          break;
        default:
          break;
      }
      // Records every cell drawn, with the row's index in the pool and not its place on screen, so
      // scrolling does not shift edits to another row.
      composerHitTargets.push_back({c, r, cell.op});
    }
  }

  // The table's scroll bar, when the pool holds more rows than fit.
  composerScrollTrackRect = l.scrollTrack;
  // Stored even when there is no scroll bar; a zero track is then ignored by the mouse methods.
  composerScrollThumbRect = l.scrollThumb;
  if (!l.scrollTrack.IsZero()) {
    g.FillRect(p.insetFill, l.scrollTrack);
    g.FillRect(SwitchHighlightColour, l.scrollThumb);
    char more[48];
    std::snprintf(more, sizeof more, "ROWS %d-%d OF %d", l.firstRow + 1, l.firstRow + l.visibleRows,
                  n);
    g.DrawText(
        Style(12.f * s, p.textDim, kFontRegular, kit::EAlign::Far), more,
        kit::IRECT(l.rowTable.L, l.rowTable.B + 6.f * s, l.rowTable.R, l.rowTable.B + 24.f * s));
  }
}

// ---- input -------------------------------------------------------------------------------

bool ComposerPanel::ComposerMouseDown(float x, float y, const kit::IMouseMod& mod) {
  // False tells the caller that the click was not used. An open dialog blocks the composer
  // underneath it.
  if (!host_.ComposerShown() || host_.DialogOpen()) return false;
  if (Holds(loadIRButtonRect, x, y)) {
    if (host_.Callbacks().OnLoadIRFile) host_.Callbacks().OnLoadIRFile();
    return true;
  }
  if (Holds(addMixButtonRect, x, y)) {
    // Row -1 stands for an edit that belongs to no existing row.
    if (host_.Callbacks().OnIRPoolRowEdit) host_.Callbacks().OnIRPoolRowEdit(-1, kRowOpAddMix, 0.0);
    host_.RequestIRAnalysis();
    host_.Control().SetDirty();
    return true;
  }
  if (Holds(clearAllButtonRect, x, y)) {
    // Nothing is cleared until the dialog's second button runs the callback, which is looked up
    // again at that moment.
    host_.ShowMessageDialog("Clear the entire IR pool?",
                            {DialogButton("CANCEL"), DialogButton("CLEAR ALL", [this] {
                               if (host_.Callbacks().OnClearIRPool)
                                 host_.Callbacks().OnClearIRPool();
                             })});
    return true;
  }
  if (Holds(consolidateButtonRect, x, y)) {
    host_.ShowMessageDialog("Replace the current IR design with the consolidated convolution IR?",
                            {DialogButton("CANCEL"), DialogButton("CONSOLIDATE", [this] {
                               if (host_.Callbacks().OnConsolidateIRPool)
                                 host_.Callbacks().OnConsolidateIRPool();
                             })});
    return true;
  }
  if (Holds(exportButtonRect, x, y)) {
    if (host_.Callbacks().OnExportCombinedIR) host_.Callbacks().OnExportCombinedIR();
    return true;
  }
  if (Holds(plotModeToggleRect, x, y)) {
    // Steps through the three modes and wraps around.
    analysis.composerPlotMode = (analysis.composerPlotMode + 1) % 3;
    host_.Control().SetDirty();
    return true;
  }
  if (Holds(analysis.logTimeToggleRect, x, y)) {
    analysis.composerLogTime = !analysis.composerLogTime;
    host_.Control().SetDirty();
    return true;
  }
  if (Holds(analysis.spectrumViewToggleRect, x, y)) {
    analysis.spectrumViewMode = (analysis.spectrumViewMode + 1) % 3;
    host_.Control().SetDirty();
    return true;
  }
  if (Holds(composerScrollTrackRect, x, y)) {
    // A click on the track centres the thumb there.
    const float t = (y - composerScrollTrackRect.T) / std::max(1.f, composerScrollTrackRect.H());
    const int maxFirst = std::max(0, composerRowCount - composerVisibleRows);
    // With 40 rows of which 10 are visible, a click halfway down gives 20 - 5 = 15 as the first
    // row. A click at the very top gives -5, which becomes 0, and one at the bottom gives 35,
    // which becomes 30.
    composerFirstRow =
        std::clamp(static_cast<int>(std::lround(t * composerRowCount - 0.5 * composerVisibleRows)),
                   0, maxFirst);
    host_.Control().SetDirty();
    return true;
  }
  // Without an edit callback the cells do not react, and the click goes on to the master volume
  // test.
  if (host_.Callbacks().OnIRPoolRowEdit) {
    for (const ComposerHitTarget& target : composerHitTargets) {
      if (!Holds(target.rect, x, y)) continue;
      const int row = target.row, op = target.op;
      // Swallowed here, because passing the operation on would add a mix.
      if (op == kRowOpAddMix) return true;  // the name cell
      if (op == kRowOpSetInputIndex || op == kRowOpSetMixInputA || op == kRowOpSetMixInputB) {
        // Sources are picked from a menu, so the edit is sent later, by
        // ComposerPopupMenuSelection.
        OpenRowSourceMenu(row, op, x, y);
        return true;
      }
      if (op == kRowOpDeleteRow) {
        const std::vector<VorlexCabSimIRRow> rows = ComposerRows();
        // The rows are fetched anew and may no longer contain this index. Name and kind are copied
        // into the dialog's action, which compares them with the pool when DELETE is pressed.
        const bool valid = row >= 0 && row < static_cast<int>(rows.size());
        const std::string rowName = valid ? rows[static_cast<std::size_t>(row)].name : "row";
        const CabSimNodeType kind =
            valid ? rows[static_cast<std::size_t>(row)].nodeType : CabSimNodeType::IR;
        host_.ShowMessageDialog(
            "Delete '" + rowName + "'?",
            {DialogButton("CANCEL"), DialogButton("DELETE", [this, row, kind, rowName, valid] {
               // A restore may have replaced the pool while the dialog was open.
               if (!valid || !ComposerRowStillIs(row, kind, rowName)) return;
               if (host_.Callbacks().OnIRPoolRowEdit) {
                 host_.Callbacks().OnIRPoolRowEdit(row, kRowOpDeleteRow, 0.0);
               }
               host_.RequestIRAnalysis();
             })});
        return true;
      }
      // Opens the entry without touching the pool. The keys then go through RowTrimEntryKey, and
      // CommitRowTrimEntry sends the value.
      if (op == kRowOpEditTrim) {
        rowTrimEntryActive = true;
        rowTrimEntryRow = row;
        rowTrimEntryRect = target.rect;
        const std::vector<VorlexCabSimIRRow> rows = ComposerRows();
        if (row >= 0 && row < static_cast<int>(rows.size())) {
          rowTrimEntryText = Printf("%.3f", rows[static_cast<std::size_t>(row)].truncationSeconds);
          rowTrimEntryCursor = rowTrimEntryText.size();
          rowTrimEntrySelected = true;  // typing replaces the value shown
        }
        host_.Control().SetDirty();
        return true;
      }
      // A right click resets the gain to 0 dB or the mix position to the middle. No drag follows,
      // so the end of the gesture is reported at once.
      if (mod.R && (op == kRowOpSetGainDb || op == kRowOpSetMixPosition)) {
        host_.Callbacks().OnIRPoolRowEdit(row, op, op == kRowOpSetGainDb ? 0.0 : 0.5);
        host_.Callbacks().OnIRPoolRowEdit(-1, kRowOpEndGesture, 0.0);
        host_.RequestIRAnalysis();
        host_.Control().SetDirty();
        return true;
      }
      // A slider jumps to the clicked position and starts a drag; a button sends its operation
      // once, with 0.0 as the value.
      const bool slider = IsRowOpDrag(op);
      host_.Callbacks().OnIRPoolRowEdit(row, op,
                                        slider ? SliderValueForRowOp(op, x, target.rect) : 0.0);
      if (slider) {
        // The drag keeps its own copy of the rect, because composerHitTargets is rebuilt by each
        // redraw during the drag.
        rowDragRect = target.rect;
        rowDragRow = row;
        rowDragOp = op;
      }
      host_.RequestIRAnalysis();
      host_.Control().SetDirty();
      return true;
    }
  }
  if (Holds(masterVolumeRect, x, y)) {
    // A right click sets the volume to 1.0 and starts no drag.
    cabSimVolume = mod.R ? 1.0 : MasterVolumeForPosition(x, masterVolumeRect);
    masterVolumeDragging = !mod.R;
    if (host_.Callbacks().OnCabSimVolumeChanged)
      host_.Callbacks().OnCabSimVolumeChanged(cabSimVolume);
    host_.Control().SetDirty();
    return true;
  }
  return false;
}

// Only x counts, so the pointer may leave the slider vertically and the drag goes on. At most one
// drag is live: the master volume, or the row slider remembered by ComposerMouseDown.
bool ComposerPanel::ComposerMouseDrag(float x, float y) {
  (void)y;
  if (host_.DialogOpen()) return false;
  if (masterVolumeDragging) {
    cabSimVolume = MasterVolumeForPosition(x, masterVolumeRect);
    if (host_.Callbacks().OnCabSimVolumeChanged)
      host_.Callbacks().OnCabSimVolumeChanged(cabSimVolume);
    host_.Control().SetDirty();
    return true;
  }
  if (rowDragOp >= 0) {
    if (host_.Callbacks().OnIRPoolRowEdit) {
      // Sends an edit for each movement, all of them belonging to the gesture that ComposerMouseUp
      // ends.
      host_.Callbacks().OnIRPoolRowEdit(rowDragRow, rowDragOp,
                                        SliderValueForRowOp(rowDragOp, x, rowDragRect));
    }
    host_.RequestIRAnalysis();
    host_.Control().SetDirty();
    return true;
  }
  return false;
}

// Ends whichever drag is live and tells the caller whether there was one. It does not look at open
// dialogs, so a drag is cleaned up even when one has appeared meanwhile.
bool ComposerPanel::ComposerMouseUp() {
  const bool used = masterVolumeDragging || rowDragOp >= 0;
  masterVolumeDragging = false;
  // Sent for row sliders only; the master volume has its own callback and no closing message.
  if (rowDragOp >= 0 && host_.Callbacks().OnIRPoolRowEdit) {
    host_.Callbacks().OnIRPoolRowEdit(-1, kRowOpEndGesture, 0.0);
  }
  rowDragRect = kit::IRECT();
  // -1 means that no row drag is live, which the tests for rowDragOp >= 0 rely on.
  rowDragRow = rowDragOp = -1;
  return used;
}

// Moves one row per event, whatever the size of d. Returns false when all rows fit, so the event
// stays free for others.
bool ComposerPanel::ComposerMouseWheel(float x, float y, float d) {
  if (!host_.ComposerShown() || host_.DialogOpen() || d == 0.f) return false;
  const bool overTable = Holds(rowTableRect, x, y) || Holds(composerScrollTrackRect, x, y);
  if (!overTable || composerVisibleRows >= composerRowCount) return false;
  const int step = d > 0.f ? -1 : 1;  // wheel up shows earlier rows
  composerFirstRow =
      std::clamp(composerFirstRow + step, 0, std::max(0, composerRowCount - composerVisibleRows));
  host_.Control().SetDirty();
  return true;
}

// Builds the menu anew from the current rows and remembers which row and operation it is for. The
// answer arrives through ComposerPopupMenuSelection.
void ComposerPanel::OpenRowSourceMenu(int row, int op, float x, float y) {
  kit::IGraphics* ui = host_.Control().GetUI();
  if (!ui || (!host_.Callbacks().GetIRPoolRows && !host_.Callbacks().GetIRPoolRowsWithoutSamples))
    return;
  const std::vector<VorlexCabSimIRRow> rows = ComposerRows();
  const int n = static_cast<int>(rows.size());
  if (row < 0 || row >= n) return;
  // The platform may still report a choice of an earlier popup, so it stays alive a while.
  if (irInputMenu) retiredIRInputMenus.push_back(std::move(irInputMenu));
  // Beyond the limit the oldest menu is destroyed, so repeated opening cannot pile up menus
  // without end.
  if (retiredIRInputMenus.size() > kMaxRetiredIRInputMenus) {
    retiredIRInputMenus.erase(retiredIRInputMenus.begin());
  }
  irInputMenu = std::make_unique<kit::IPopupMenu>("IR Input");
  // Runs parallel to the menu's items and turns an item's index into a row index, with -1 for the
  // input. For row 1 of 3 the items are INPUT, row 0 and row 2, so the values are -1, 0 and 2.
  irInputMenuValues.clear();
  irInputMenuRow = row;
  irInputMenuOp = op;
  // Kind and name are kept so that the choice can be checked against the pool when it arrives.
  irInputMenuKind = rows[static_cast<std::size_t>(row)].nodeType;
  irInputMenuRowName = rows[static_cast<std::size_t>(row)].name;
  irInputMenu->AddItem("INPUT");
  irInputMenuValues.push_back(-1);
  for (int i = 0; i < n; ++i) {
    // A row cannot be its own source.
    if (i == row) continue;
    const VorlexCabSimIRRow& r = rows[static_cast<std::size_t>(i)];
    std::string label = RowLabel(rows, i);
    if (r.nodeType == CabSimNodeType::IR) label += ": " + IRDisplayName(r.name);
    irInputMenu->AddItem(label.c_str());
    irInputMenuValues.push_back(i);
  }
  // Set before the popup is created, so that a choice reported during that call is already
  // accepted.
  irInputMenuOpen = true;
  ui->CreatePopupMenu(host_.Control(), *irInputMenu, kit::IRECT(x, y, x, y));
}

// Returns true when the event belonged to the composer's menu. A null menu counts as a dismissal
// of the open one; any other menu, including a retired one, is refused.
bool ComposerPanel::ComposerPopupMenuSelection(kit::IPopupMenu* menu, int index) {
  if (!irInputMenuOpen || !menu || menu != irInputMenu.get()) {
    if (!menu && irInputMenuOpen) {
      irInputMenuOpen = false;  // dismissed
      return true;
    }
    return false;
  }
  irInputMenuOpen = false;
  // An index without an entry closes the menu and changes nothing.
  if (index < 0 || index >= static_cast<int>(irInputMenuValues.size())) return true;
  // The pool may have changed while the popup was open (checked whenever the rows can be
  // read: without them no composer popup is opened).
  const bool canCheck =
      host_.Callbacks().GetIRPoolRows || host_.Callbacks().GetIRPoolRowsWithoutSamples;
  // When the row has been replaced the choice is dropped and the table is redrawn to show the
  // current pool.
  if (canCheck && !ComposerRowStillIs(irInputMenuRow, irInputMenuKind, irInputMenuRowName)) {
    host_.Control().SetDirty();
    return true;
  }
  if (host_.Callbacks().OnIRPoolRowEdit) {
    host_.Callbacks().OnIRPoolRowEdit(irInputMenuRow, irInputMenuOp,
                                      irInputMenuValues[static_cast<std::size_t>(index)]);
  }
  host_.RequestIRAnalysis();
  host_.Control().SetDirty();
  return true;
}

// ---- TRIM entry --------------------------------------------------------------------------------

bool ComposerPanel::RowTrimEntryKey(const kit::IKeyPress& key) {
  // Every path returns true, so no key gets past the entry while this method handles it. The two
  // references let the steps below change the stored text and caret directly.
  std::string& t = rowTrimEntryText;
  std::size_t& cursor = rowTrimEntryCursor;
  // Brings the caret back inside the text before it is used as an index for insert or erase.
  cursor = std::min(cursor, t.size());
  // The text as opened is selected: an arrow ends the selection at its side, an erasing
  // key or a typed character replaces it; a refused key leaves it selected.
  if (rowTrimEntrySelected) {
    const char c = key.utf8[0];
    // Accepts a single one-byte character only: a digit or a point, with neither C nor A held.
    const bool typesANumber =
        !key.C && !key.A && c != 0 && key.utf8[1] == 0 && ((c >= '0' && c <= '9') || c == '.');
    const bool erases = key.VK == kit::kVK_BACK || key.VK == kit::kVK_DELETE;
    if (key.VK == kit::kVK_LEFT || key.VK == kit::kVK_RIGHT || erases || typesANumber) {
      rowTrimEntrySelected = false;
      host_.Control().SetDirty();
    }
    if (key.VK == kit::kVK_LEFT || key.VK == kit::kVK_RIGHT) {
      // Left goes to the start and right to the end of the text, without the usual step of one
      // character.
      cursor = key.VK == kit::kVK_LEFT ? 0 : t.size();
      return true;
    }
    if (erases || typesANumber) {
      // The old text goes first and a typed character is inserted further down: with "0.250"
      // selected, typing 1 leaves "1". A point is accepted too, since the old one is already gone.
      t.clear();
      cursor = 0;
      if (erases) return true;
    }
  }
  switch (key.VK) {
    case kit::kVK_RETURN:
      CommitRowTrimEntry();
      host_.Control().SetDirty();
      return true;
    // Drops the text without sending an edit, so the pool keeps its value.
    case kit::kVK_ESCAPE:
      rowTrimEntryActive = false;
      rowTrimEntryRow = -1;
      rowTrimEntrySelected = false;
      t.clear();
      cursor = 0;
      host_.Control().SetDirty();
      return true;
    case kit::kVK_LEFT:
      if (cursor > 0) --cursor;
      host_.Control().SetDirty();
      return true;
    case kit::kVK_RIGHT:
      if (cursor < t.size()) ++cursor;
      host_.Control().SetDirty();
      return true;
    case kit::kVK_BACK:
      // The caret moves back first, so the character before it is the one erased.
      if (cursor > 0) t.erase(--cursor, 1);
      host_.Control().SetDirty();
      return true;
    case kit::kVK_DELETE:
      if (cursor < t.size()) t.erase(cursor, 1);
      host_.Control().SetDirty();
      return true;
    default:
      break;
  }
  // Keys that do not produce one plain character are swallowed without any effect.
  if (key.C || key.A || key.utf8[0] == 0 || key.utf8[1] != 0) return true;
  const char c = key.utf8[0];
  // Digits are taken at any position, but only one decimal point is.
  if ((c >= '0' && c <= '9') || (c == '.' && t.find('.') == std::string::npos)) {
    t.insert(cursor, 1, c);
    ++cursor;
    host_.Control().SetDirty();
  }
  return true;
}

// Sends the typed length as an edit and closes the entry. Text that is empty or does not parse
// sends nothing, and the entry closes all the same.
void ComposerPanel::CommitRowTrimEntry() {
  constexpr int kRowOpSetTruncationSeconds = 9;
  if (!rowTrimEntryText.empty() && rowTrimEntryRow >= 0) {
    if (const std::optional<double> v = ParseDecimal(rowTrimEntryText)) {
      // The length is held between 1 ms and 4 s: typing 9 gives 4.0 and typing 0 gives 0.001.
      const double seconds = std::clamp(*v, 0.001, 4.0);
      if (host_.Callbacks().OnIRPoolRowEdit) {
        host_.Callbacks().OnIRPoolRowEdit(rowTrimEntryRow, kRowOpSetTruncationSeconds, seconds);
      }
      host_.RequestIRAnalysis();
    }
  }
  // The row index is cleared only here, after the edit above has used it.
  rowTrimEntryActive = false;
  rowTrimEntryRow = -1;
  rowTrimEntryText.clear();
  rowTrimEntryCursor = 0;
  rowTrimEntrySelected = false;
  host_.Control().SetDirty();
}

// Closes the entry without an edit, an analysis request or a redraw request, unlike
// CommitRowTrimEntry.
void ComposerPanel::DiscardRowTrimEntry() {
  rowTrimEntryActive = false;
  rowTrimEntryRow = -1;
  rowTrimEntryText.clear();
  rowTrimEntryCursor = 0;
}

}  // namespace vorlex
