// Mouse and keyboard input of the editor: presses tested against the rectangles the views
// stored in the last frame, drags, wheel steps, the hover cursor and the order in which keys
// reach the text editors. The order of the tests is the editor's behaviour; the text editors
// themselves are in header_view.cpp, script_editor.cpp and composer_panel.cpp, the menus'
// choices in menus.cpp.

#include <algorithm>
#include <cmath>

#include "editor/vorlex_gui_control.h"
#include "ui/theme_palette.h"

namespace vorlex {

namespace {

// Half-open, and an all-zero rectangle (a widget not shown) holds nothing.
bool Holds(const kit::IRECT& r, float x, float y) {
  // Without this test, the half-open comparison below would decide for an all-zero rectangle too;
  // the explicit return keeps the rule for hidden widgets independent of it.
  if (r.L == 0.f && r.T == 0.f && r.R == 0.f && r.B == 0.f) return false;
  // The right and bottom edges are excluded so that neighbours never both claim a point: with
  // boxes spanning 0 to 10 and 10 to 20, x = 10 belongs to the second alone.
  return r.L <= x && x < r.R && r.T <= y && y < r.B;
}

// Splits the two-position switches. The midline counts as the lower half: for T = 10 and B = 30 it
// lies at 20, so y = 19.9 is upper and y = 20 is lower.
bool UpperHalf(const kit::IRECT& r, float y) {
  return y < 0.5f * (r.T + r.B);
}

// Returns the index of the first rectangle that holds the point, or -1. Where rectangles overlap
// the lower index wins. Callers use the result directly as a row, stage or section number, so the
// order of the stored rectangles matters.
template <typename Rects>
int FirstHolding(const Rects& rects, float x, float y) {
  int i = 0;
  for (const kit::IRECT& r : rects) {
    if (Holds(r, x, y)) return i;
    ++i;
  }
  return -1;
}

}  // namespace

// The two numeric entries go through their own commit methods, while the name, description and
// script editors merely lose their focus here. It runs before the view changes, so no entry stays
// open on a page that is no longer shown.
void VorlexGUIControl::CommitOpenEntries() {
  if (composer.rowTrimEntryActive) composer.CommitRowTrimEntry();
  if (header.numericEntryIndex >= 0) header.CommitNumericEntry();
  header.nameEditing = header.descriptionEditing = false;
  designPage.scriptEditor.scriptFocused = designPage.scriptEditor.scriptSelectAll = false;
  SetDirty();
}

void VorlexGUIControl::OnMouseDown(float x, float y, const kit::IMouseMod& mod) {
  // Each test that claims a press returns, so the order of the tests is their priority. A visible
  // dialog comes first and takes the press even when it misses the dialog's buttons.
  if (dialog.dialogVisible) {
    dialog.HandleDialogClick(x, y);
    return;
  }
  // Read once for the whole press. This holds because the branches below that switch the view
  // return at once.
  const bool design = DesignPageShown();
  // A press outside the open trim entry commits it and is then handled as an ordinary press; a
  // press inside leaves the entry open.
  if (composer.rowTrimEntryActive && !Holds(composer.rowTrimEntryRect, x, y))
    composer.CommitRowTrimEntry();

  if (Holds(header.cabSimToggleRect, x, y)) {
    // The upper half turns the cabinet simulation on or off without leaving the current view; the
    // lower half shows or hides the composer.
    if (UpperHalf(header.cabSimToggleRect, y)) {
      header.cabSimEnabled = !header.cabSimEnabled;
      if (callbacks.OnCabSimEnabledChanged) callbacks.OnCabSimEnabledChanged(header.cabSimEnabled);
      SetDirty();
    } else {
      CommitOpenEntries();
      model.cabSimView = !model.cabSimView;
      // The fade follows the play or edit state, not the composer: 0 for play and 1 for edit, the
      // same values the play/edit switch sets.
      header.viewFade = model.playerView ? 0.f : 1.f;
      if (callbacks.OnCabSimViewChanged) callbacks.OnCabSimViewChanged(model.cabSimView);
      SetDirty();
    }
    return;
  }
  // While the composer is shown its toolbar, toggles, rows and master volume come here.
  if (model.cabSimView && composer.ComposerMouseDown(x, y, mod)) return;

  if (Holds(header.brandLinkRect, x, y)) {
    // The press is used up even when there is no graphics context or no address, so it never
    // reaches the tests below.
    if (kit::IGraphics* g = GetUI(); g && !header.productWebsiteURL.empty()) {
      g->OpenURL(header.productWebsiteURL.c_str());
    }
    return;
  }
  if (!model.cabSimView && Holds(userControls.userControlsTrackRect, x, y)) {
    // A press on the thumb keeps the distance to its top edge: with the top at 100 and a press at
    // 112 the offset is 12, and a drag to 150 asks for a top of 138. A press elsewhere on the
    // track centres the thumb on the pointer and scrolls at once, so a following drag continues
    // without a jump.
    if (Holds(userControls.userControlsThumbRect, x, y)) {
      userControls.userControlsGrabOffset = y - userControls.userControlsThumbRect.T;
    } else {
      userControls.userControlsGrabOffset = 0.5f * userControls.userControlsThumbRect.H();
      userControls.ScrollUserControlsToThumb(y - userControls.userControlsGrabOffset);
    }
    userControls.userControlsScrollDragging = true;
    return;
  }

  // Uses the numbering of numericEntryIndex, so the two can be compared: a press on the bypass
  // gain of section 3 gives 5, and -1 means no numeric box was hit. Bypass gains are not tested in
  // the play view.
  int numericHit = -1;
  if (Holds(header.inputTrimRect, x, y)) {
    numericHit = 0;
  } else if (Holds(header.outputTrimRect, x, y)) {
    numericHit = 1;
  } else if (!model.playerView) {
    const int s = FirstHolding(header.bypassGainRects, x, y);
    if (s >= 0) numericHit = 2 + s;
  }
  // Done before the buttons below are tested, so their callbacks run with the entry already
  // committed. A press on the box being edited skips this and restarts the entry further down.
  if (header.numericEntryIndex >= 0 && numericHit != header.numericEntryIndex)
    header.CommitNumericEntry();

  // A right press that hits neither the script nor a plot is not used up here; it goes on to the
  // later tests, where rows and bars take it as a reset.
  if (mod.R && design) {
    if (Holds(designPage.scriptEditor.scriptRect, x, y)) {
      designPage.scriptEditor.OpenScriptMenu(x, y);
      return;
    }
    const int k = FirstHolding(designPlots.plotRects, x, y);
    if (k >= 0) {
      designPlots.OpenPlotMenu(k, x, y);
      return;
    }
  }
  if (design) {
    if (Holds(designPage.preampMenuButtonRect, x, y)) return designPage.OpenPreampDNAMenu(x, y);
    if (Holds(designPage.toneStackMenuButtonRect, x, y))
      return designPage.OpenToneStackDNAMenu(x, y);
    if (Holds(designPage.powerAmpMenuButtonRect, x, y)) return designPage.OpenPowerAmpDNAMenu(x, y);
  }
  // A press outside a field ends its editing before any button callback below is called.
  if (!Holds(header.nameFieldRect, x, y)) header.nameEditing = false;
  if (!Holds(header.descriptionFieldRect, x, y)) header.descriptionEditing = false;

  if (Holds(header.playEditSwitchRect, x, y)) {
    const bool wanted = UpperHalf(header.playEditSwitchRect, y);
    // Pressing the half that is already active does nothing, unless the composer is shown; then
    // the same press closes the composer and returns to that page.
    if (wanted == model.playerView && !model.cabSimView) return;
    CommitOpenEntries();
    // Both facts are taken before the model is overwritten, since each callback is sent only for a
    // state that really changed. With the composer open over the play view, a press on the upper
    // half reports the composer alone.
    const bool playerChanged = wanted != model.playerView, composerShown = model.cabSimView;
    model.playerView = wanted;
    model.cabSimView = false;
    header.viewFade = wanted ? 0.f : 1.f;
    if (playerChanged && callbacks.OnPlayerViewChanged) callbacks.OnPlayerViewChanged(wanted);
    if (composerShown && callbacks.OnCabSimViewChanged) callbacks.OnCabSimViewChanged(false);
    SetDirty();
    return;
  }
  if (Holds(header.themeSwitchRect, x, y)) {
    ApplyThemePalette(UpperHalf(header.themeSwitchRect, y) ? 0 : 1);
    // The layers cache finished drawings, which would keep the old palette's colours until
    // something else invalidated them. Slots without a layer are skipped.
    for (kit::ILayerPtr& layer : designPlots.plotLayers) {
      if (layer) layer->Invalidate();
    }
    if (callbacks.OnPlayerViewChanged) callbacks.OnPlayerViewChanged(model.playerView);
    SetDirty();
    return;
  }
  if (Holds(header.onOffSwitchRect, x, y)) {
    // The half pressed sets the state instead of flipping it, so pressing the same half twice
    // leaves the value alone but still notifies.
    header.amplifierEnabled = UpperHalf(header.onOffSwitchRect, y);
    if (callbacks.OnAmplifierEnabledChanged)
      callbacks.OnAmplifierEnabledChanged(header.amplifierEnabled);
    SetDirty();
    return;
  }

  // Calling an empty std::function throws, so callbacks that were not set are skipped.
  const auto call = [](const std::function<void()>& f) {
    if (f) f();
  };
  if (Holds(header.openButtonRect, x, y)) return call(callbacks.OnOpenDesignFile);
  if (Holds(header.presetNameRect, x, y)) return header.OpenPresetsMenu(x, y);
  if (Holds(header.newButtonRect, x, y)) return call(callbacks.OnNewDesign);
  if (Holds(header.saveButtonRect, x, y)) {
    // With a factory preset active the press is used up without saving; Save As has no such
    // condition.
    if (!header.activePresetFactory) call(callbacks.OnSaveDesign);
    return;
  }
  if (Holds(header.saveAsButtonRect, x, y)) return call(callbacks.OnSaveDesignAs);
  if (Holds(header.previousPresetRect, x, y)) return call(callbacks.OnPreviousPreset);
  if (Holds(header.nextPresetRect, x, y)) return call(callbacks.OnNextPreset);
  if (Holds(header.presetCounterRect, x, y)) return header.OpenPresetsMenu(x, y);
  if (Holds(header.factoryButtonRect, x, y)) return call(callbacks.OnFactoryPresetsSelected);
  if (Holds(header.userButtonRect, x, y)) return call(callbacks.OnUserPresetsSelected);

  const bool onName = Holds(header.nameFieldRect, x, y);
  if (onName || Holds(header.descriptionFieldRect, x, y)) {
    // Both flags are cleared first, so the two fields are never edited together. In the play view
    // the press ends here and no editor opens.
    header.nameEditing = header.descriptionEditing = false;
    if (model.playerView) return;
    if (onName) {
      header.nameEditing = true;
      header.nameCaret = header.name.size();
    } else {
      header.descriptionEditing = true;
      header.descriptionCaret = header.description.size();
    }
    // OnKeyDown asks the name and description fields before the script, so the script gives up its
    // focus and selection rather than appear active without receiving keys.
    designPage.scriptEditor.scriptFocused = designPage.scriptEditor.scriptSelectAll = false;
    SetDirty();
    return;
  }
  if (numericHit >= 0) {
    // The entry starts with empty text, so typing replaces the shown value instead of editing it.
    header.numericEntryIndex = numericHit;
    header.numericEntryText.clear();
    header.nameEditing = header.descriptionEditing = false;
    designPage.scriptEditor.scriptFocused = designPage.scriptEditor.scriptSelectAll = false;
    SetDirty();
    return;
  }
  if (design && Holds(designPage.scriptEditor.scriptRect, x, y)) {
    designPage.scriptEditor.PlaceScriptCaret(x, y);
    return;
  }

  // A press that got this far belongs to no text editor, so all of them lose focus before the
  // remaining controls are tested.
  designPage.scriptEditor.scriptFocused = designPage.scriptEditor.scriptSelectAll = false;
  header.nameEditing = header.descriptionEditing = false;
  if (!model.cabSimView) {
    // The three vectors run in parallel, one entry per drawn row; the shortest one bounds the loop
    // so that i is valid in all of them.
    const std::size_t n =
        std::min({userControls.userControlRowRects.size(), userControls.userControlBarRects.size(),
                  userControls.userControlRowIndexes.size()});
    for (std::size_t i = 0; i < n; ++i) {
      if (!Holds(userControls.userControlRowRects[i], x, y) ||
          !Holds(userControls.userControlBarRects[i], x, y))
        continue;
      // Here i is the drawn row and c the control it shows; they differ once the list is scrolled.
      // SetUserControlValue takes the control, SetUserControlFromPosition the row.
      const int c = userControls.userControlRowIndexes[i];
      if (mod.R) {
        // A right press resets a control to 50, except a switch, where the press is used up
        // without a change.
        if (c >= 0 && static_cast<std::size_t>(c) < model.parsedScript.controls.size() &&
            model.parsedScript.controls[static_cast<std::size_t>(c)].kind != kControlSwitch) {
          SetUserControlValue(c, 50.0);
        }
      } else {
        userControls.userControlDragIndex = c;
        SetUserControlFromPosition(static_cast<int>(i), x);
      }
      return;
    }
  }
  if (Holds(header.oversamplingRect, x, y)) {
    static constexpr int kFactors[] = {1, 2, 4, 8};
    // Steps through 1, 2, 4, 8 and back to 1. Starting at 3 covers both 8 and a value outside the
    // list: 4 is at position 2 and gives 8, while 8 stays at 3 and gives kFactors[4 % 4] = 1.
    int position = 3;
    for (int i = 0; i < 3; ++i) {
      if (model.oversampling == kFactors[i]) position = i;
    }
    model.oversampling = kFactors[(position + 1) % 4];
    if (callbacks.OnOversamplingChanged) callbacks.OnOversamplingChanged(model.oversampling);
    SetDirty();
    return;
  }
  // Everything below edits the design, so the play view stops here.
  if (model.playerView) return;

  if (Holds(header.toneStackDownRect, x, y) || Holds(header.toneStackUpRect, x, y)) {
    // The arrows stop at 1 and 4 without wrapping. At either end the position stays, but the
    // callback and the redraw still happen.
    if (Holds(header.toneStackDownRect, x, y)) {
      if (model.toneStackPosition > 1) --model.toneStackPosition;
    } else if (model.toneStackPosition < 4) {
      ++model.toneStackPosition;
    }
    if (callbacks.OnToneStackPositionChanged) {
      callbacks.OnToneStackPositionChanged(model.toneStackPosition);
    }
    SetDirty();
    return;
  }
  if (design) {
    const std::pair<int, const std::array<kit::IRECT, 4>*> legends[] = {
        {kPlotPreampMagnitude, &designPlots.preampMagnitudeLegendRects},
        {kPlotPreampTransfer, &designPlots.preampTransferLegendRects}};
    for (std::size_t p = 0; p < 2; ++p) {
      const int kind = legends[p].first;
      // The legend rectangles count only while their plot is switched on and has valid cached
      // data. A miss on one legend moves on to the other plot.
      if (!designPlots.plotScheduler.plotVisible[static_cast<std::size_t>(kind)] ||
          !designPlots.plotCache.Valid(kind))
        continue;
      const int s = FirstHolding(*legends[p].second, x, y);
      if (s < 0) continue;
      bool& v = designPlots.preampStageVisible[p][static_cast<std::size_t>(s)];
      v = !v;
      if (designPlots.plotLayers[static_cast<std::size_t>(kind)]) {
        designPlots.plotLayers[static_cast<std::size_t>(kind)]->Invalidate();
      }
      SetDirty();
      return;
    }
  }
  // Shared by the strip and the stage tabs. Both preamp plots are invalidated, so their cached
  // drawings are renewed for the new selection.
  const auto selectStage = [&](int stage) {
    model.selectedPreampStage = stage;
    for (int kind : {kPlotPreampMagnitude, kPlotPreampTransfer}) {
      if (designPlots.plotLayers[static_cast<std::size_t>(kind)]) {
        designPlots.plotLayers[static_cast<std::size_t>(kind)]->Invalidate();
      }
    }
    SetDirty();
  };
  if (const int s = FirstHolding(header.stripStageRects, x, y); s >= 0) return selectStage(s);
  if (const int s = FirstHolding(header.sectionToggleRects, x, y); s >= 0) {
    const auto i = static_cast<std::size_t>(s);
    model.sections[i] = !model.sections[i];
    // The effective state is set before the callback, so a listener that reads the model finds the
    // new value; the recomputation follows.
    model.effectiveSections[i] = model.sections[i];
    if (callbacks.OnSectionEnabledChanged) callbacks.OnSectionEnabledChanged(s, model.sections[i]);
    RecomputeEffectiveValues();
    SetDirty();
    return;
  }
  if (!design) return;
  if (const int s = FirstHolding(designPage.stageTabRects, x, y); s >= 0) return selectStage(s);
  if (const int row = FirstHolding(designPage.dnaRowRects, x, y); row >= 0) {
    // A left press keeps the row for OnMouseDrag. A right press sets 50 percent and clears the row
    // again, so moving the mouse afterwards does not change the value.
    designPage.dnaDragRow = row;
    if (mod.R) {
      SetDNAPercent(row, 50.0);
      designPage.dnaDragRow = -1;
    } else {
      SetDNAFromPosition(row, x);
    }
    return;
  }
  if (const int k = FirstHolding(designPage.knobRowRects, x, y); k >= 0) {
    const kit::IRECT& r = designPage.knobRowRects[static_cast<std::size_t>(k)];
    if (mod.R) {
      SetKnob(k, 50.0);
    } else {
      designPage.knobDragRow = k;
      // The position along the row becomes a percentage: with L = 200 and a width of 400, x = 300
      // gives 25. The width test prevents a division by zero.
      if (r.W() > 0.f) SetKnob(k, 100.0 * (x - r.L) / r.W());
    }
    return;
  }
  if (const int k = FirstHolding(designPage.plotTabRects, x, y); k >= 0) {
    bool& v = designPlots.plotScheduler.plotVisible[static_cast<std::size_t>(k)];
    v = !v;
    SetDirty();
  }
}

// Continues what OnMouseDown started, using the stored drag state instead of a new hit test, so
// the pointer may leave the row or thumb while dragging.
void VorlexGUIControl::OnMouseDrag(float x, float y, float dX, float dY,
                                   const kit::IMouseMod& mod) {
  (void)dX, (void)dY, (void)mod;
  if (dialog.dialogVisible) return;
  if (composer.ComposerMouseDrag(x, y)) return;
  if (userControls.userControlsScrollDragging) {
    userControls.ScrollUserControlsToThumb(y - userControls.userControlsGrabOffset);
    return;
  }
  if (userControls.userControlDragIndex >= 0) {
    // The drag remembers the control, so its row is looked up each time. If the control is no
    // longer among the drawn rows, the movement is used up without effect.
    for (std::size_t i = 0; i < userControls.userControlRowIndexes.size(); ++i) {
      if (userControls.userControlRowIndexes[i] == userControls.userControlDragIndex) {
        SetUserControlFromPosition(static_cast<int>(i), x);
        break;
      }
    }
    return;
  }
  if (!DesignPageShown()) return;
  if (designPage.dnaDragRow >= 0) {
    SetDNAFromPosition(designPage.dnaDragRow, x);
  } else if (designPage.knobDragRow >= 0 &&
             static_cast<std::size_t>(designPage.knobDragRow) < designPage.knobRowRects.size()) {
    const kit::IRECT& r = designPage.knobRowRects[static_cast<std::size_t>(designPage.knobDragRow)];
    if (r.W() > 0.f) SetKnob(designPage.knobDragRow, 100.0 * (x - r.L) / r.W());
  }
}

// Ends every kind of drag wherever the button is released. The dialog is not checked, so a drag
// cannot outlive the press when a dialog appears meanwhile.
void VorlexGUIControl::OnMouseUp(float x, float y, const kit::IMouseMod& mod) {
  (void)x, (void)y, (void)mod;
  composer.ComposerMouseUp();
  designPage.dnaDragRow = designPage.knobDragRow = userControls.userControlDragIndex = -1;
  userControls.userControlsScrollDragging = false;
}

void VorlexGUIControl::OnMouseWheel(float x, float y, const kit::IMouseMod& mod, float d) {
  // Zero, NaN and infinite steps are dropped before they can enter the values computed below.
  if (dialog.dialogVisible || d == 0.f || !std::isfinite(d)) return;
  if (model.cabSimView && composer.ComposerMouseWheel(x, y, d)) return;
  const double delta = d;
  // One wheel unit is 0.5 dB, counted from the effective gain.
  if (Holds(header.inputTrimRect, x, y))
    return SetGainTrim(true, model.effectiveInputGainDb + 0.5 * delta);
  if (Holds(header.outputTrimRect, x, y))
    return SetGainTrim(false, model.effectiveOutputGainDb + 0.5 * delta);
  const bool design = DesignPageShown();
  if (design && Holds(designPage.scriptEditor.scriptRect, x, y)) {
    // The lines are wrapped again first, because the scroll limit below depends on their current
    // number.
    designPage.scriptEditor.WrapScriptLines();
    // Whole lines that fit: a height of 205 with 20 per line gives 10, so 50 lines allow a first
    // line of 0 to 40. Both minimums of 1 keep the division and the count valid before a layout
    // exists.
    const int visible = std::max(
        1, static_cast<int>(std::floor(designPage.scriptEditor.scriptRect.H() /
                                       std::max(designPage.scriptEditor.scriptLineHeight, 1.f))));
    const int maxFirst =
        std::max(0, static_cast<int>(designPage.scriptEditor.scriptLines.size()) - visible);
    designPage.scriptEditor.scriptFirstLine =
        std::clamp(designPage.scriptEditor.scriptFirstLine + (delta > 0 ? -3 : 3), 0, maxFirst);
    SetDirty();
    return;
  }
  // The list scrolls only when the pointer is in its area but not over a row; over a row the wheel
  // is left to the value step below.
  if (!model.cabSimView && Holds(userControls.userControlsRect, x, y) &&
      FirstHolding(userControls.userControlRowRects, x, y) < 0) {
    const int controls = static_cast<int>(model.parsedScript.controls.size());
    // With 12 controls and 5 drawn rows the first row ranges from 0 to 7. Each event moves one
    // row, however large its delta.
    const int drawn = std::max(1, static_cast<int>(userControls.userControlRowRects.size()));
    const int first = std::clamp(userControls.userControlsFirstRow + (delta > 0 ? -1 : 1), 0,
                                 std::max(0, controls - drawn));
    if (first != userControls.userControlsFirstRow) {
      userControls.userControlsFirstRow = first;
      SetDirty();
    }
    return;
  }
  if (PlayerPageShown()) {
    const int i = FirstHolding(userControls.userControlBarRects, x, y);
    if (i >= 0 && static_cast<std::size_t>(i) < userControls.userControlRowIndexes.size()) {
      const int c = userControls.userControlRowIndexes[static_cast<std::size_t>(i)];
      if (c >= 0 && static_cast<std::size_t>(c) < model.playerControlValues.size()) {
        // Only the sign of the wheel step counts here, so each event changes the value by one.
        SetUserControlValue(
            c, model.playerControlValues[static_cast<std::size_t>(c)] + (delta > 0 ? 1.0 : -1.0));
      }
    }
    return;
  }
  if (!design) return;
  const double step = (mod.S || mod.C) ? 0.1 : 1.0;
  if (const int r = FirstHolding(designPage.dnaRowRects, x, y);
      r >= 0 && static_cast<std::size_t>(r) < designPage.dnaRowIndexes.size()) {
    int i = designPage.dnaRowIndexes[static_cast<std::size_t>(r)];
    // The first 44 values are four stages of 11, and the rows edit the selected stage. For i = 14
    // and stage 2 this gives 14 % 11 + 22 = 25. Higher indexes are shared by all stages and stay
    // as they are.
    if (i >= 0 && i <= 43) i = (i % 11) + 11 * model.selectedPreampStage;
    if (i < 0 || i >= kAmpDNASize) return;
    // The fine step is one byte: 0.1 % of 255 would round back to the same byte.
    const double byte = model.effectiveDNA[static_cast<std::size_t>(i)];
    const bool fine = mod.S || mod.C;
    // From byte 128 and one wheel unit, the coarse step gives 50.2 + 1 = 51.2 percent, and the
    // fine step gives 129 * 100 / 255 = 50.6. The row is passed on, not the index i.
    SetDNAPercent(r, fine ? (byte + delta) * 100.0 / 255.0 : byte * 100.0 / 255.0 + delta * step);
    return;
  }
  if (const int k = FirstHolding(designPage.knobRowRects, x, y); k >= 0 && k < kAmpKnobCount) {
    SetKnob(k, model.effectiveKnobs[static_cast<std::size_t>(k)] + delta * step);
  }
}

// The first active editor in this order gets the key, and its answer is final: a key it does not
// use is not offered to the next one.
bool VorlexGUIControl::OnKeyDown(float x, float y, const kit::IKeyPress& key) {
  (void)x, (void)y;
  if (dialog.dialogVisible) return true;  // consumed; Enter and Escape do not close it
  if (composer.rowTrimEntryActive) return composer.RowTrimEntryKey(key);
  if (header.numericEntryIndex >= 0) return header.NumericEntryKey(key);
  if (header.nameEditing)
    return header.NameFieldKey(key, header.name, header.nameCaret, callbacks.OnDesignNameChanged);
  if (header.descriptionEditing) {
    return header.NameFieldKey(key, header.description, header.descriptionCaret,
                               callbacks.OnDesignDescriptionChanged);
  }
  if (DesignPageShown() && designPage.scriptEditor.scriptFocused)
    return designPage.scriptEditor.ScriptKey(key);
  return false;
}

void VorlexGUIControl::OnMouseOver(float x, float y, const kit::IMouseMod& mod) {
  kit::IControl::OnMouseOver(x, y, mod);
  kit::IGraphics* g = GetUI();
  if (!g) return;
  // The preset name and counter show the hand only in the edit view; the brand link shows it in
  // both.
  bool hand = Holds(header.brandLinkRect, x, y) ||
              (!model.playerView &&
               (Holds(header.presetNameRect, x, y) || Holds(header.presetCounterRect, x, y)));
  if (dialog.dialogVisible) {
    for (const kit::IRECT& r : dialog.dialogButtonRects) hand = hand || Holds(r, x, y);
  }
  g->SetMouseCursor(hand ? kit::ECursor::HAND : kit::ECursor::ARROW);
}

void VorlexGUIControl::OnMouseOut() {
  // Restores the arrow, since a hand set by the last hover would otherwise stay after the pointer
  // has left.
  if (kit::IGraphics* g = GetUI()) g->SetMouseCursor(kit::ECursor::ARROW);
  kit::IControl::OnMouseOut();
}

}  // namespace vorlex
