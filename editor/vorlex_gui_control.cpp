/*
 * Sets up the editor's state, advances it on the idle tick, applies edits and draws the shown
 * page. The model holds edited values beside effective ones, and RecomputeEffectiveValues derives
 * the second from the first by running the script with the player's control values. The setters
 * for a single value clamp it, return early when it changes nothing, store it, recompute, call the
 * plug-in back and request a redraw. SetGainTrims and SetScript take values from the plug-in and
 * make no callback. Pointer positions on the script's controls are resolved against the bars that
 * the last draw recorded.
 */
#include "editor/vorlex_gui_control.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

#include "common/product_version.h"
#include "design/apply_controls_script.h"
#include "editor/page_layout.h"
#include "ui/editor_geometry.h"
#include "ui/page_drawing.h"
#include "ui/text_entry.h"
#include "ui/theme_palette.h"

namespace vorlex {

namespace {

// A full fade from 0 to 1 moves on eight ticks: seven steps of 0.14 reach 0.98 and the eighth
// covers the remaining 0.02.
constexpr double kFadeStep = 0.14;
constexpr double kFadeSnap = 0.002;

double ClampInputTrim(double dB) {
  return std::clamp(dB, -24.0, 24.0);
}
// The two trims differ in their lower limit: -30 becomes -24 as an input trim but stays -30 as an
// output trim.
double ClampOutputTrim(double dB) {
  return std::clamp(dB, -120.0, 24.0);
}

bool SameValue(double a, double b) {
  return a == b;  // a NaN on either side counts as a change
}

// One fade step toward its target; true when it moved (and the control should redraw).
bool StepFade(float& fade, float target) {
  const float distance = target - fade;
  if (std::fabs(distance) > kFadeSnap) {
    fade += static_cast<float>(std::clamp<double>(distance, -kFadeStep, kFadeStep));
    return true;
  }
  // The last correction, at most 0.002, counts as no move, so a finished fade stops asking for
  // redraws.
  fade = target;
  return false;
}

}  // namespace

VorlexGUIControl::VorlexGUIControl(const kit::IRECT& bounds, EditorCallbacks editorCallbacks,
                                   EditorInitialValues initial)
    : kit::IControl(bounds), callbacks(std::move(editorCallbacks)) {
  header.name = std::move(initial.name);
  header.author = std::move(initial.author);
  header.description = std::move(initial.description);
  model.oversampling = initial.oversampling;
  model.playerView = initial.playerView;
  header.cabSimEnabled = initial.cabSimEnabled;
  header.cabSimPresent = initial.cabSimPresent;
  composer.cabSimVolume = initial.cabSimVolume;

  // Both copies start equal, so the recompute inside SetScript finds as differences only what the
  // script itself changes.
  model.dna = model.effectiveDNA = initial.dna;
  model.knobs = model.effectiveKnobs = initial.knobs;
  model.effectiveInputGainDb = initial.inputGainDb;
  model.effectiveOutputGainDb = initial.outputGainDb;
  model.inputGainDb = ClampInputTrim(initial.inputGainDb);
  model.outputGainDb = ClampOutputTrim(initial.outputGainDb);

  // The palette follows the flag by construction (theme_palette.h); the generation seen
  // now is the one this editor's first layers are drawn in.
  seenThemeGeneration = ThemeGeneration();
  // The theme and view fades start at the targets that OnEditorIdle steps toward, so a newly
  // opened editor plays no transition for them.
  header.themeFade = ThemeFlag() ? 1.f : 0.f;
  header.viewFade = model.playerView ? 0.f : 1.f;
  header.amplifierFade = 1.f;

  // Has to follow the assignments above, because it recomputes the effective values from the DNA,
  // knobs and trims stored there.
  SetScript(initial.script, initial.playerControlValues);

  // A platform that cannot start the thread leaves the editor without analysis; the
  // failure must not leave the layout function and reach the host's editor-open call.
  try {
    // The hook runs inside the try, so an exception it throws takes the same path as a thread that
    // fails to start.
    if (beforeAnalysisThreadStartForTesting) beforeAnalysisThreadStartForTesting();
    analysis.Start();
  } catch (const std::exception&) {
  }
  RequestIRAnalysis();
}

VorlexGUIControl::~VorlexGUIControl() {
  analysis.Stop();  // before any member the worker's callbacks might reach goes
}

// ---- analysis worker -------------------------------------------------------------------------

void VorlexGUIControl::RequestIRAnalysis() {
  analysis.Request();
  SetDirty();
}

// ---- idle ----------------------------------------------------------------------------------

void VorlexGUIControl::FollowThemeGeneration() {
  const std::uint64_t generation = ThemeGeneration();
  // Both the idle tick and Draw come here. Whichever is first after a theme switch invalidates the
  // layers, and the stored generation makes the other return at once.
  if (generation == seenThemeGeneration) return;
  seenThemeGeneration = generation;
  for (kit::ILayerPtr& layer : designPlots.plotLayers) {
    if (layer) layer->Invalidate();
  }
  SetDirty();
}

void VorlexGUIControl::OnEditorIdle() {
  if (analysis.AdoptResult()) SetDirty();
  FollowThemeGeneration();
  PollMIDICC();

  bool moved = StepFade(header.themeFade, ThemeFlag() ? 1.f : 0.f);
  // StepFade stands to the left of the or, so it runs even when an earlier fade has moved; the
  // other way round, short-circuiting would let the fades run one after another.
  moved = StepFade(header.viewFade, model.playerView ? 0.f : 1.f) || moved;
  moved = StepFade(header.amplifierFade, header.amplifierEnabled ? 1.f : 0.f) || moved;
  if (moved) SetDirty();

  // Without a callback the scheduler is handed its own current rate.
  designPlots.plotScheduler.FollowRate(callbacks.GetDSPSampleRate
                                           ? callbacks.GetDSPSampleRate()
                                           : designPlots.plotScheduler.plotSampleRate,
                                       designPlots.plotCache);
  // The player view skips the plot work alone; analysis results, theme, MIDI, fades and the sample
  // rate have been handled by now.
  if (model.playerView) return;
  const int recomputed = designPlots.plotScheduler.Rotate(
      model.effectiveDNA, model.effectiveKnobs.data(), model.playerView, designPlots.plotCache);
  // A negative result means nothing was recomputed. Otherwise it is the index of the plot whose
  // layer is outdated, and that layer may not exist yet.
  if (recomputed >= 0) {
    if (designPlots.plotLayers[static_cast<std::size_t>(recomputed)]) {
      designPlots.plotLayers[static_cast<std::size_t>(recomputed)]->Invalidate();
    }
    SetDirty();
  }
}

// ---- setters -------------------------------------------------------------------------------

void VorlexGUIControl::SetGainTrims(double in, double out) {
  model.inputGainDb = ClampInputTrim(in);
  model.outputGainDb = ClampOutputTrim(out);
  RecomputeEffectiveValues();
  SetDirty();
}

void VorlexGUIControl::SetScript(const std::string& text, const std::vector<double>& values) {
  model.script = text;
  designPage.scriptEditor.scriptCaret = Utf8Floor(
      model.script, designPage.scriptEditor.scriptCaret);  // on a character of the new text
  // Assigned in place, since the control list holds a reference to this object; the fresh value
  // drops the former script's controls and error before parsing.
  model.parsedScript = ControlsScript();
  ParseControlsScript(model.script, model.parsedScript);
  model.playerControlValues = values;
  // The values are fitted to the controls, first in number and then in range. For a slider, a
  // three-position switch and a slider, the input {120} grows to {120, 0, 50} and ends as {100, 0,
  // 50}. After a parse error they stay as given.
  if (model.parsedScript.error.empty()) {
    const auto& controls = model.parsedScript.controls;
    if (model.playerControlValues.size() > controls.size())
      model.playerControlValues.resize(controls.size());
    for (std::size_t i = model.playerControlValues.size(); i < controls.size(); ++i) {
      model.playerControlValues.push_back(controls[i].kind == kControlSwitch ? 0.0 : 50.0);
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
      double& v = model.playerControlValues[i];
      if (controls[i].kind == kControlSwitch) {
        // Switch values are whole positions counted from 0, so three positions allow 0 to 2. The
        // inner max keeps the upper limit from falling below the lower one when there are no
        // positions.
        v = std::clamp(std::round(v), 0.0,
                       static_cast<double>(std::max(controls[i].positions - 1, 0)));
      } else {
        v = std::clamp(v, 0.0, 100.0);
      }
    }
  }
  RecomputeEffectiveValues();
  SetDirty();
}

void VorlexGUIControl::SetViewModes(bool pv, bool cv, bool notify, bool force) {
  // With force the rest runs for unchanged modes too, which closes open entries and sets the fade,
  // but the callbacks below still need a real change.
  if (pv == model.playerView && cv == model.cabSimView && !force) return;
  if (composer.rowTrimEntryActive) composer.CommitRowTrimEntry();
  if (header.numericEntryIndex >= 0) header.CommitNumericEntry();
  header.nameEditing = header.descriptionEditing = false;
  designPage.scriptEditor.scriptFocused = designPage.scriptEditor.scriptSelectAll = false;
  SetDirty();
  // Compared before the two assignments below overwrite the old modes.
  const bool playerChanged = pv != model.playerView, cabSimChanged = cv != model.cabSimView;
  model.playerView = pv;
  model.cabSimView = cv;
  // Set straight to its target, so a view switch made here is not animated by the idle tick.
  header.viewFade = pv ? 0.f : 1.f;
  // The callbacks come after the new modes are stored, so code they run reads the new view from
  // the model.
  if (notify) {
    if (playerChanged && callbacks.OnPlayerViewChanged) callbacks.OnPlayerViewChanged(pv);
    if (cabSimChanged && callbacks.OnCabSimViewChanged) callbacks.OnCabSimViewChanged(cv);
  }
  SetDirty();
}

void VorlexGUIControl::RecomputeEffectiveValues() {
  // Kept for the comparison at the end, which tells the plot scheduler what this recompute
  // changed.
  const AmpDNA previousDNA = model.effectiveDNA;
  const auto previousKnobs = model.effectiveKnobs;
  // Starting from the edited values makes them the fallback: they stay in effect when the script
  // has an error or cannot be applied.
  model.effectiveDNA = model.dna;
  model.effectiveKnobs = model.knobs;
  model.effectiveSections = model.sections;
  model.effectiveInputGainDb = model.inputGainDb;
  model.effectiveOutputGainDb = model.outputGainDb;
  model.scriptDrivenDNA.fill(false);
  model.scriptDrivenKnobs.fill(false);
  if (model.parsedScript.error.empty()) {
    for (const UserControl& control : model.parsedScript.controls) {
      for (const ControlMapping& mapping : control.mappings) {
        // The index comes from the script, so it is checked before it is used on the fixed-size
        // array.
        if (mapping.target == kTargetDNA && mapping.index >= 0 && mapping.index < kAmpDNASize) {
          model.scriptDrivenDNA[static_cast<std::size_t>(mapping.index)] = true;
        } else if (mapping.target == kTargetKnob && mapping.index >= 0 &&
                   mapping.index < kAmpKnobCount) {
          model.scriptDrivenKnobs[static_cast<std::size_t>(mapping.index)] = true;
        }
      }
    }
    AmpSettings edited;
    edited.dna = model.dna;
    edited.knobs = model.knobs;
    edited.sections = model.sections;
    edited.bypassGainDb = model.bypassGainDb;
    edited.toneStackPosition = model.toneStackPosition;
    edited.oversampling = model.oversampling;
    edited.inputGainDb = model.inputGainDb;
    edited.outputGainDb = model.outputGainDb;
    AmpSettings applied;
    // The result goes to a separate object and is copied on success, so a failed run leaves the
    // edited values in effect.
    if (ApplyControlsScript(model.parsedScript, model.playerControlValues, edited, applied)) {
      model.effectiveDNA = applied.dna;
      model.effectiveKnobs = applied.knobs;
      model.effectiveSections = applied.sections;
      model.effectiveInputGainDb = applied.inputGainDb;
      model.effectiveOutputGainDb = applied.outputGainDb;
    }
  }
  MarkPlotsForChangedValues(previousDNA, previousKnobs);
}

void VorlexGUIControl::MarkPlotsForChangedValues(
    const AmpDNA& previousDNA, const std::array<double, kAmpKnobCount>& previousKnobs) {
  designPlots.plotScheduler.MarkEdited(previousDNA, model.effectiveDNA, previousKnobs.data(),
                                       model.effectiveKnobs.data());
}

// ---- value editing -------------------------------------------------------------------------

void VorlexGUIControl::SetDNAPercent(int row, double percent) {
  if (row < 0 || static_cast<std::size_t>(row) >= designPage.dnaRowIndexes.size()) return;
  int i = designPage.dnaRowIndexes[static_cast<std::size_t>(row)];
  if (i < 0) return;
  // Indexes 0 to 43 are four stages of 11 bytes, and the row edits the selected one: index 15 with
  // stage 2 gives 15 % 11 + 22 = 26.
  if (i <= 43) i = (i % 11) + 11 * model.selectedPreampStage;
  if (i > 72) return;
  // A NaN would pass through the clamp, and converting it to a byte is undefined.
  if (std::isnan(percent)) return;
  // Percent maps to 0..255 with rounding: 50 gives 127.5, stored as 128.
  const auto byte =
      static_cast<std::uint8_t>(std::round(std::clamp(percent, 0.0, 100.0) * 255.0 / 100.0));
  const auto index = static_cast<std::size_t>(i);
  // Compared with the effective byte, the one the row shows, not with the edited byte.
  if (byte == model.effectiveDNA[index]) return;
  model.dna[index] = byte;
  RecomputeEffectiveValues();
  model.effectiveDNA[index] =
      byte;  // the row shows what was just set, even when the script drives it
  // The recompute compared the values before the byte was overwritten above, so for a byte the
  // script drives it may have seen no change; the plots are marked here for that case.
  designPlots.plotScheduler.MarkDirty(PlotsConcernedByDNAByte(i));
  if (callbacks.OnDNAByteChanged) callbacks.OnDNAByteChanged(i, byte);
  SetDirty();
}

void VorlexGUIControl::SetDNAFromPosition(int row, float x) {
  if (row < 0 || static_cast<std::size_t>(row) >= designPage.dnaRowRects.size()) return;
  const kit::IRECT& r = designPage.dnaRowRects[static_cast<std::size_t>(row)];
  if (!(r.W() > 0.f)) return;
  // For a row from 100 to 300, x = 150 gives 0.25, hence 25 percent; positions beyond either end
  // count as the end.
  const double t = std::clamp(static_cast<double>((x - r.L) / r.W()), 0.0, 1.0);
  SetDNAPercent(row, 100.0 * t);
}

void VorlexGUIControl::SetKnob(int k, double value) {
  if (k < 0 || k >= kAmpKnobCount || std::isnan(value)) return;
  value = std::clamp(value, 0.0, 100.0);
  const auto index = static_cast<std::size_t>(k);
  if (value == model.effectiveKnobs[index]) return;
  model.knobs[index] = value;
  RecomputeEffectiveValues();
  // Shows the knob where it was put even if the script drives it; the next recompute derives the
  // value afresh.
  model.effectiveKnobs[index] = value;
  if (callbacks.OnAmpKnobChanged) callbacks.OnAmpKnobChanged(k, value);
  SetDirty();
}

void VorlexGUIControl::SetUserControlValue(int index, double value) {
  if (index < 0 || static_cast<std::size_t>(index) >= model.playerControlValues.size()) return;
  if (std::isnan(value)) return;
  const auto i = static_cast<std::size_t>(index);
  // After a parse error there can be more values than controls, so the index is checked again; a
  // value without a control is treated as a slider.
  const bool isSwitch = i < model.parsedScript.controls.size() &&
                        model.parsedScript.controls[i].kind == kControlSwitch;
  const double top =
      isSwitch ? static_cast<double>(std::max(model.parsedScript.controls[i].positions - 1, 0))
               : 100.0;
  value = std::clamp(std::round(value), 0.0, top);
  // Compared after rounding and clamping, so a drag that stays within the same whole number makes
  // no callback.
  if (SameValue(model.playerControlValues[i], value)) return;
  model.playerControlValues[i] = value;
  if (callbacks.OnUserControlValueChanged) callbacks.OnUserControlValueChanged(index, value);
  RecomputeEffectiveValues();
  SetDirty();
}

void VorlexGUIControl::SetUserControlFromPosition(int drawnRow, float x) {
  if (drawnRow < 0 ||
      static_cast<std::size_t>(drawnRow) >= userControls.userControlBarRects.size() ||
      static_cast<std::size_t>(drawnRow) >= userControls.userControlRowIndexes.size()) {
    return;
  }
  // A drawn row is not a control index: in a list scrolled to first row 3, drawn row 0 is control
  // 3.
  const int c = userControls.userControlRowIndexes[static_cast<std::size_t>(drawnRow)];
  if (c < 0 || static_cast<std::size_t>(c) >= model.parsedScript.controls.size()) return;
  const kit::IRECT& bar = userControls.userControlBarRects[static_cast<std::size_t>(drawnRow)];
  if (!(bar.W() > 0.f)) return;
  const double t = std::clamp(static_cast<double>((x - bar.L) / bar.W()), 0.0, 1.0);
  const UserControl& control = model.parsedScript.controls[static_cast<std::size_t>(c)];
  double value = 0.0;
  if (control.kind == kControlSwitch) {
    const int n = control.positions;
    // The bar is split into n equal parts: with three positions, t = 0.5 gives floor(1.5) = 1. At
    // the right end floor gives 3, which the min brings back to 2.
    value = n <= 1 ? 0.0 : std::min(std::floor(n * t), static_cast<double>(n - 1));
  } else {
    value = std::round(100.0 * t);
  }
  SetUserControlValue(c, value);
}

void VorlexGUIControl::SetGainTrim(bool isInput, double dB) {
  if (std::isnan(dB)) return;
  dB = isInput ? ClampInputTrim(dB) : ClampOutputTrim(dB);
  double& stored = isInput ? model.inputGainDb : model.outputGainDb;
  // The test follows the clamp, so pushing an input trim of 24 up to 30 changes nothing and makes
  // no callback.
  if (dB == stored) return;
  stored = dB;
  RecomputeEffectiveValues();
  if (callbacks.OnTrimGainChanged) callbacks.OnTrimGainChanged(isInput, dB);
  SetDirty();
}

// ---- dialog --------------------------------------------------------------------------------

void VorlexGUIControl::ShowMessageDialog(std::string message, std::vector<DialogButton> buttons) {
  dialog.ShowMessageDialog(std::move(message), std::move(buttons));
}

void VorlexGUIControl::OnResize() {
  kit::IGraphics* g = GetUI();
  // Without a graphics context there are no bounds to take, and the control keeps its rectangles.
  if (!g) return;
  SetTargetAndDrawRECTs(g->GetBounds());
}

// ---- drawing ---------------------------------------------------------------------------------

void VorlexGUIControl::DrawFooter(kit::IGraphics& g, const kit::IRECT& b, float scale) {
  const float s16 = 16.f * scale, m = b.W() * 0.008f;
  const std::string text = std::string("v") + common::ProductVersionString;
  kit::IText style = Style(2.f * s16, Palette().textDim, kFontRegular, kit::EAlign::Far);
  // The size set above is a starting value for measuring; the fitted size replaces it before the
  // text is drawn.
  style.size = FitFooterTextSize(text, b, MeasurerFor(g, style));
  DrawLabel(g, style, text, kit::IRECT(b.R - m - 0.56f * b.W(), b.B - s16, b.R - m, b.B));
}

void VorlexGUIControl::Draw(kit::IGraphics& g) {
  FollowThemeGeneration();
  // The control list appends its rows while drawing. Without this, rows of earlier frames would
  // pile up, and the drawn-row numbers would no longer match what is on screen.
  userControls.ClearDrawnRows();
  const kit::IRECT bounds = mRECT;
  const ThemePalette& palette = Palette();
  g.FillRect(palette.background, bounds);

  const float scale = EditorScale(bounds);
  const HeaderFrame frame(bounds);
  header.DrawHeader(g, bounds, frame.height);
  const kit::IRECT page(bounds.L, bounds.T + frame.height, bounds.R,
                        bounds.B - FooterHeight(bounds));
  // The composer wins when both view flags are set, which agrees with PlayerPageShown.
  if (model.cabSimView) {
    composer.DrawIRComposer(g, bounds, frame.height, 16.f * scale, scale);
  } else if (model.playerView) {
    playerPage.DrawPlayerPage(g, page, scale);
  } else {
    designPage.DrawDesignPage(g, page, scale);
  }
  DrawFooter(g, bounds, scale);

  const kit::IText body(14.f * scale, palette.text, "MonoFont_Large", kit::EAlign::Near);
  // Drawn last so that an open dialog lies over the page, header and footer.
  dialog.DrawMessageDialog(g, bounds, scale, body);
}

}  // namespace vorlex
