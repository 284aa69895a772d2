// The editor's callbacks with the plug-in captured, and the plug-in's actions behind the
// DNA-block, script and player callbacks. Every change goes through RunEditorAction, so the
// lock and the order of the follow-up steps are the helper's; a value that cannot be
// stored (an index out of range, a non-finite number) changes nothing and takes no step.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/controls_script.h"
#include "editor/level_meter_control.h"
#include "editor/vorlex_gui_control.h"
#include "plugin/analysis_ir.h"
#include "plugin/editor_action.h"
#include "plugin/editor_attachment.h"
#include "plugin/player_controls.h"
#include "plugin/transition_gain.h"
#include "settings/settings_file.h"
#include "ui/theme_palette.h"

namespace vorlex {

namespace {

// The three blocks lie end to end in the DNA: four stages of 11 bytes fill bytes 0 to 43, the tone
// stack's 16 bytes fill 44 to 59, and the power amplifier's 13 bytes start at 60 and end at 72.
// Changing one size means moving each block after it.
constexpr int kPreampStageBytes = 11;
constexpr int kToneStackFirstByte = 44;
constexpr int kPowerAmpFirstByte = 60;
// 10^(-24/20) and 10^(24/20): the master volume's -24..+24 dB as linear gains.
constexpr double kCabSimGainMin = 0.06309573444801933;
constexpr double kCabSimGainMax = 15.848931924611133;

// Replaces DNA bytes first.. with `bytes` under the lock; rebuilds with a transition only
// when a byte changed.
template <std::size_t N>
void ReplaceDNABytes(Vorlex& plugin, int first, const std::array<std::uint8_t, N>& bytes) {
  RunEditorAction(plugin, [&](PluginState& state) {
    // Nothing here checks the range: the caller must make sure that first and the N bytes after it
    // lie inside the DNA. The callers do so with a checked stage number or a fixed offset.
    std::uint8_t* target = state.design.dna.data() + first;
    if (std::memcmp(target, bytes.data(), N) == 0) return EditorFollowUps::None();
    std::memcpy(target, bytes.data(), N);
    return EditorFollowUps::RTPD(-1, -1, true).AmplifierEdit();
  });
}

}  // namespace

void RunEditorFollowUps(Vorlex& plugin, const EditorFollowUps& steps) {
  // An amplifier edit left the cabinet alone: neither step needs to read its samples.
  const bool amplifierEdit = steps.dirtyCheck == Vorlex::DirtyCheck::kAmplifierEdit;
  // Shared by both orders, so they pass the same keep indexes and the same amplifier-edit flag.
  auto rebuild = [&] {
    plugin.RequestRebuild(steps.keepDnaIndex, steps.keepKnobIndex, amplifierEdit);
  };
  // This branch never looks at steps.transition, so a record that combines this order with a
  // transition gets no mute.
  if (steps.order == EditorFollowUps::Order::kRebuildLast) {
    if (steps.toggleStateChanged) plugin.ToggleStateChangedParam();
    if (steps.updateDirty) plugin.UpdateDirtyFlag(steps.dirtyCheck);
    if (steps.rebuild) rebuild();
    return;
  }
  // The mute is in place before the job exists, however fast the worker prepares it.
  if (steps.transition) plugin.PostTransition(kEditTransitionRequest);
  if (steps.rebuild) rebuild();
  if (steps.toggleStateChanged) plugin.ToggleStateChangedParam();
  if (steps.updateDirty) plugin.UpdateDirtyFlag(steps.dirtyCheck);
}

// ---- actions behind the DNA-block, script and player callbacks -----------------------------

void Vorlex::CopyPreampStage(int toStage, int fromStage) {
  // Copying a stage onto itself would change nothing, so it is turned away along with stage
  // numbers outside 0 to 3. For toStage 2 and fromStage 0, bytes 0 to 10 are read and bytes 22 to
  // 32 are written.
  if (toStage < 0 || toStage > 3 || fromStage < 0 || fromStage > 3 || toStage == fromStage) return;
  std::array<std::uint8_t, kPreampStageBytes> bytes;
  {
    // The bytes go through a local array because ReplaceDNABytes takes stateMutex itself. The
    // mutex is not recursive, so this block has to end before that call.
    std::lock_guard<std::mutex> lock(stateMutex);
    std::memcpy(bytes.data(), state.design.dna.data() + kPreampStageBytes * fromStage,
                bytes.size());
  }
  ReplaceDNABytes(*this, kPreampStageBytes * toStage, bytes);
}

void Vorlex::SetPreampStageDNA(int stage, const std::array<std::uint8_t, 11>& bytes) {
  // The range check keeps the write inside the stage area: stage 3 starts at byte 33 and ends at
  // 43, just below the tone stack.
  if (stage < 0 || stage > 3) return;
  ReplaceDNABytes(*this, kPreampStageBytes * stage, bytes);
}

void Vorlex::SetToneStackDNA(const std::array<std::uint8_t, 16>& bytes) {
  ReplaceDNABytes(*this, kToneStackFirstByte, bytes);
}

void Vorlex::SetPowerAmpDNA(const std::array<std::uint8_t, 13>& bytes) {
  ReplaceDNABytes(*this, kPowerAmpFirstByte, bytes);
}

void Vorlex::SetScriptText(const std::string& script) {
  // A new script ends every controller takeover: its controls start at their set values.
  core.ClearMIDICCSeen();
  // Declared outside the change so that the editor can be given the same fitted list once the lock
  // is released.
  std::vector<double> values;
  RunEditorAction(*this, [&](PluginState& s) {
    s.design.script = script;
    ControlsScript parsed;
    values = s.workspace.playerControlValues;
    // When the script does not parse, the list stays as it was, so a half-typed script does not
    // cost the player their values.
    if (ParseControlsScript(script, parsed)) FitPlayerControlValues(parsed, values);
    // The workspace and the design each hold a copy of the list; both are written under one lock
    // so that they stay equal.
    s.workspace.playerControlValues = values;
    s.design.playerControlValues = values;
    return EditorFollowUps::None();  // the editor hears of the script first
  });
  if (editor) editor->SetScript(script, values);
  // Run by hand because the change above returned no steps. The rebuild is requested without a
  // transition.
  RunEditorFollowUps(*this, EditorFollowUps::RPD());
}

void Vorlex::SetUserControlValue(int index, double value) {
  if (!std::isfinite(value)) return;
  RunEditorAction(*this, [&](PluginState& s) {
    std::vector<double>& values = s.workspace.playerControlValues;
    // The bound is the length of the stored list, not the number of controls in the script.
    if (index < 0 || static_cast<std::size_t>(index) >= values.size()) {
      return EditorFollowUps::None();
    }
    const auto i = static_cast<std::size_t>(index);
    ControlsScript parsed;
    const bool parsedOk = ParseControlsScript(s.design.script, parsed);
    const bool changed = !(values[i] == value);  // a stored NaN counts as a change
    values[i] = value;
    s.design.playerControlValues = values;
    // The list can be longer than the parsed controls, so the index is checked again before the
    // control is read. Only this control's own CC is cleared, while a new script clears them all.
    if (parsedOk && i < parsed.controls.size() && parsed.controls[i].hasMidiCC) {
      core.ClearMIDICCSeen(parsed.controls[i].midiCC);
    }
    // An equal value still asks for a rebuild; only the transition depends on the change.
    return EditorFollowUps::RTPD(-1, -1, changed);
  });
}

// ---- the callbacks record ----------------------------------------------------------------

EditorCallbacks MakeEditorCallbacks(Vorlex& plugin) {
  // The callbacks hold this bare pointer, so the plug-in must outlive the record and every copy of
  // it.
  Vorlex* p = &plugin;
  EditorCallbacks c;

  // Design files and presets.
  c.OnOpenDesignFile = [p] { p->OnOpenDesignFile(); };
  c.OnSaveDesign = [p] { p->OnSaveDesign(); };
  c.OnSaveDesignAs = [p] { p->OnSaveDesignAs(); };
  c.OnNewDesign = [p] { p->OnNewDesign(); };
  c.OnPreviousPreset = [p] { p->StepPreset(-1); };
  c.OnNextPreset = [p] { p->StepPreset(+1); };
  c.OnPresetSelected = [p](int index) { p->OnPresetSelected(index); };
  c.OnFactoryPresetsSelected = [p] { p->OnFactoryPresetsSelected(); };
  c.OnUserPresetsSelected = [p] { p->OnUserPresetsSelected(); };

  // Sound of the amplifier.
  c.OnDNAByteChanged = [p](int index, std::uint8_t value) {
    if (index < 0 || index >= kAmpDNASize) return;
    RunEditorAction(*p, [&](PluginState& state) {
      state.design.dna[static_cast<std::size_t>(index)] = value;
      // The edited byte's index goes along as the keep index, unlike the block edits, which pass
      // -1. The rebuild is requested even for an equal value, and without a transition.
      return EditorFollowUps::RPD(index, -1).AmplifierEdit();
    });
  };
  c.OnPreampStageCopied = [p](int toStage, int fromStage) {
    p->CopyPreampStage(toStage, fromStage);
  };
  c.OnPreampStageDNASet = [p](int stage, const std::array<std::uint8_t, 11>& bytes) {
    p->SetPreampStageDNA(stage, bytes);
  };
  c.OnToneStackDNASet = [p](const std::array<std::uint8_t, 16>& bytes) {
    p->SetToneStackDNA(bytes);
  };
  c.OnPowerAmpDNASet = [p](const std::array<std::uint8_t, 13>& bytes) { p->SetPowerAmpDNA(bytes); };
  c.OnAmpKnobChanged = [p](int knob, double value) {
    // The finite check has to come before the clamp, because std::clamp hands a NaN back
    // unchanged.
    if (knob < 0 || knob >= kAmpKnobCount || !std::isfinite(value)) return;
    RunEditorAction(*p, [&](PluginState& state) {
      state.design.knobs[static_cast<std::size_t>(knob)] = std::clamp(value, 0.0, 100.0);
      return EditorFollowUps::RPD(-1, knob).AmplifierEdit();
    });
  };
  c.OnSectionEnabledChanged = [p](int section, bool on) {
    if (section < 0 || section >= kAmpSectionCount) return;
    RunEditorAction(*p, [&](PluginState& state) {
      bool& stored = state.design.sections[static_cast<std::size_t>(section)];
      // Compared before the store, since afterwards the two would always be equal.
      const bool changed = stored != on;
      stored = on;
      return EditorFollowUps::RTPD(-1, -1, changed).AmplifierEdit();
    });
  };
  c.OnBypassGainChanged = [p](int section, double dB) {
    if (section < 0 || section >= kAmpSectionCount || !std::isfinite(dB)) return;
    RunEditorAction(*p, [&](PluginState& state) {
      state.design.bypassGainDb[static_cast<std::size_t>(section)] = std::clamp(dB, -60.0, 60.0);
      return EditorFollowUps::RPD().AmplifierEdit();
    });
  };
  c.OnToneStackPositionChanged = [p](int position) {
    RunEditorAction(*p, [&](PluginState& state) {
      // An out-of-range position is pulled to the nearest end instead of being refused: 0 becomes
      // 1 and 9 becomes 4.
      state.design.toneStackPosition = std::clamp(position, 1, 4);
      return EditorFollowUps::RPD().AmplifierEdit();
    });
  };
  c.OnOversamplingChanged = [p](int factor) {
    if (factor != 1 && factor != 2 && factor != 4 && factor != 8) return;
    RunEditorAction(*p, [&](PluginState& state) {
      // Choosing the current factor again takes no step at all, so it causes neither a mute nor a
      // rebuild.
      if (state.design.oversampling == factor) return EditorFollowUps::None();
      state.design.oversampling = factor;
      return EditorFollowUps::RTPD(-1, -1, true).AmplifierEdit();
    });
  };
  c.OnTrimGainChanged = [p](bool isInput, double dB) {
    if (!std::isfinite(dB)) return;
    RunEditorAction(*p, [&](PluginState& state) {
      if (isInput) {
        state.design.inputGainDb = std::clamp(dB, -24.0, 24.0);
      } else {
        // The output trim reaches much lower than the input trim: -60 dB is stored as -60 here but
        // as -24 for the input.
        state.design.outputGainDb = std::clamp(dB, -120.0, 24.0);
      }
      return EditorFollowUps::RPD().AmplifierEdit();
    });
  };
  c.OnAmplifierEnabledChanged = [p](bool on) {
    // The transition goes before the switch: the first block that sees the new switch has
    // already taken the mute.
    if (p->core.AmplifierEnabled() != on) p->PostTransition(kEditTransitionRequest);
    // The core keeps its own copy of the switch, set here directly; the design's copy below is
    // followed by no rebuild request.
    p->core.ExchangeAmplifierEnabled(on);
    RunEditorAction(*p, [&](PluginState& state) {
      state.design.amplifierEnabled = on;
      return EditorFollowUps::PD().AmplifierEdit();
    });
  };

  // User controls and MIDI.
  c.OnScriptChanged = [p](const std::string& script) { p->SetScriptText(script); };
  c.OnUserControlValueChanged = [p](int index, double value) {
    p->SetUserControlValue(index, value);
  };
  c.GetMIDICCWord = [p](int cc) { return p->core.MIDICCWordOf(cc); };

  // Design text and views.
  c.OnDesignNameChanged = [p](const std::string& name) {
    RunEditorAction(*p, [&](PluginState& state) {
      state.design.name = name;
      return EditorFollowUps::PD();
    });
  };
  c.OnDesignDescriptionChanged = [p](const std::string& text) {
    RunEditorAction(*p, [&](PluginState& state) {
      state.design.description = text;
      return EditorFollowUps::PD();
    });
  };
  c.OnPlayerViewChanged = [p](bool playerView) {
    RunEditorAction(*p, [&](PluginState& state) {
      state.workspace.playerView = playerView;
      return EditorFollowUps::P();
    });
    // Runs after the action has returned, so stateMutex is already released and the new view is
    // stored.
    SaveSettings(ThemeFlag());
    for (VorlexLevelMeterControl* meter : p->levelMeters) {
      // The meter pointers are null while no editor is open.
      if (meter) meter->SetDirty();
    }
  };
  c.OnCabSimViewChanged = [p](bool cabSimView) {
    RunEditorAction(*p, [&](PluginState& state) {
      state.workspace.cabSimView = cabSimView;
      return EditorFollowUps::P();
    });
    // The player view is read back from the editor and passed on, so switching the cabinet view
    // leaves it as it is.
    if (p->editor) p->editor->SetViewModes(p->editor->PlayerView(), cabSimView, false, false);
  };

  // Cabinet switch and master volume: the audio-side value first, then the design.
  c.OnCabSimEnabledChanged = [p](bool on) {
    p->core.SetCabSimEnabled(on);
    RunEditorAction(*p, [&](PluginState& state) {
      state.design.cabSimEnabled = on;
      return EditorFollowUps::PD();
    });
  };
  c.OnCabSimVolumeChanged = [p](double gain) {
    // A non-finite gain becomes 1.0, which is 0 dB, rather than being ignored. A finite one is
    // limited, so 20.0 becomes about 15.85. The core and the design both get this adjusted value
    // and so agree.
    gain = std::isfinite(gain) ? std::clamp(gain, kCabSimGainMin, kCabSimGainMax) : 1.0;
    p->core.SetCabSimLevel(gain);
    RunEditorAction(*p, [&](PluginState& state) {
      state.design.cabSimVolume = gain;
      return EditorFollowUps::PD();
    });
  };

  // IR pool.
  c.OnLoadIRFile = [p] { p->OnLoadIRFile(); };
  c.OnClearIRPool = [p] { p->OnClearIRPool(); };
  c.OnConsolidateIRPool = [p] { p->ConsolidateIRPool(); };
  c.OnExportCombinedIR = [p] { p->ExportCombinedIR(); };
  c.OnIRPoolRowEdit = [p](int row, int op, double value) { p->EditIRPoolRow(row, op, value); };
  c.GetIRPoolRows = [p] {
    std::lock_guard<std::mutex> lock(p->stateMutex);
    // The returned copy is made before the lock is released, so the caller owns rows that later
    // edits cannot touch. It includes the samples, which makes it costly for large pools.
    return p->state.design.cabSimPool;
  };
  c.GetIRPoolRowsWithoutSamples = [p] {
    std::vector<VorlexCabSimIRRow> rows;
    std::lock_guard<std::mutex> lock(p->stateMutex);
    rows.reserve(p->state.design.cabSimPool.size());
    for (const VorlexCabSimIRRow& row : p->state.design.cabSimPool) {
      VorlexCabSimIRRow copy;
      // Assigns only the settings part of the row, so the samples are never copied. Rows keep the
      // pool's order, and an index into this list therefore names the same row in the pool.
      static_cast<VorlexCabSimIRRowSettings&>(copy) = row.Settings();
      rows.push_back(std::move(copy));
    }
    return rows;
  };
  c.GetIRPoolSummary = [p] { return p->BuildIRPoolSummary(); };
  c.GetIRForAnalysis = [p] { return p->BuildIRForAnalysis(); };

  // Sample rates.
  c.GetDSPSampleRate = [p] { return p->core.DSPSampleRate(); };
  c.GetHostSampleRate = [p] {
    const double rate = p->GetSampleRate();
    // Gives callers a usable rate of 48000 Hz whenever the reported one is zero or negative.
    return rate > 0.0 ? rate : 48000.0;
  };
  c.GetAnalysisIR = [p](const std::function<bool()>& giveUp) {
    return BuildAnalysisIR(*p, giveUp);
  };
  return c;
}

LevelMeterHooks MakeLevelMeterHooks(Vorlex& plugin) {
  Vorlex* p = &plugin;
  LevelMeterHooks hooks;
  hooks.GetMeterLevels = [p] {
    // The input level comes first in the pair, the output level second.
    return std::make_pair(p->core.InputMeterDb(), p->core.OutputMeterDb());
  };
  // The editor pointer is null once the editor has closed, so it is tested before the dialog is
  // asked about.
  hooks.IsEditorDialogOpen = [p] { return p->editor != nullptr && p->editor->DialogOpen(); };
  return hooks;
}

}  // namespace vorlex
