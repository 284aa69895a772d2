// The editor's callbacks with the plug-in captured. Each runs through RunEditorAction, so
// the lock and the order of the follow-up steps are the helper's. Members left empty here
// are skipped by the editor until their actions are built.

#include <algorithm>
#include <cmath>

#include "editor/level_meter_control.h"
#include "editor/theme_palette.h"
#include "editor/vorlex_gui_control.h"
#include "plugin/editor_action.h"
#include "plugin/editor_attachment.h"
#include "plugin/transition_gain.h"
#include "settings/settings_file.h"

namespace vorlex {

void RunEditorFollowUps(Vorlex& plugin, const EditorFollowUps& steps) {
  const bool rebuildLast = steps.order == EditorFollowUps::Order::kRebuildLast;
  if (steps.rebuild && !rebuildLast) plugin.RequestRebuild(steps.keepDnaIndex, steps.keepKnobIndex);
  if (steps.transition && !rebuildLast) plugin.PostTransition(kEditTransitionRequest);
  if (steps.toggleStateChanged) plugin.ToggleStateChangedParam();
  if (steps.updateDirty) plugin.UpdateDirtyFlag();
  if (steps.rebuild && rebuildLast) plugin.RequestRebuild(steps.keepDnaIndex, steps.keepKnobIndex);
}

EditorCallbacks MakeEditorCallbacks(Vorlex& plugin) {
  Vorlex* p = &plugin;
  EditorCallbacks c;

  c.OnAmpKnobChanged = [p](int knob, double value) {
    if (knob < 0 || knob >= kAmpKnobCount || !std::isfinite(value)) return;
    RunEditorAction(*p, [&](PluginState& state) {
      state.design.knobs[static_cast<std::size_t>(knob)] = std::clamp(value, 0.0, 100.0);
      return EditorFollowUps::RPD(-1, knob);
    });
  };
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
    {
      std::lock_guard<std::mutex> lock(p->stateMutex);
      p->state.workspace.playerView = playerView;
    }
    p->ToggleStateChangedParam();
    SaveSettings(ThemeFlag());
    for (VorlexLevelMeterControl* meter : p->levelMeters) {
      if (meter) meter->SetDirty();
    }
  };
  c.OnCabSimViewChanged = [p](bool cabSimView) {
    {
      std::lock_guard<std::mutex> lock(p->stateMutex);
      p->state.workspace.cabSimView = cabSimView;
    }
    p->ToggleStateChangedParam();
    if (p->editor) p->editor->SetViewModes(p->editor->playerView, cabSimView, false, false);
  };

  c.GetMIDICCWord = [p](int cc) { return p->core.MIDICCWordOf(cc); };
  c.GetDSPSampleRate = [p] { return p->core.DSPSampleRate(); };
  c.GetHostSampleRate = [p] {
    const double rate = p->GetSampleRate();
    return rate > 0.0 ? rate : 48000.0;
  };
  c.GetIRPoolRows = [p] {
    std::lock_guard<std::mutex> lock(p->stateMutex);
    return p->state.design.cabSimPool;
  };
  // Until the IR pool actions build the combined IR for analysis: the design's single IR.
  c.GetIRForAnalysis = [p] {
    std::lock_guard<std::mutex> lock(p->stateMutex);
    return p->state.design.irSamples;
  };
  return c;
}

LevelMeterHooks MakeLevelMeterHooks(Vorlex& plugin) {
  Vorlex* p = &plugin;
  LevelMeterHooks hooks;
  hooks.GetMeterLevels = [p] {
    return std::make_pair(p->core.InputMeterDb(), p->core.OutputMeterDb());
  };
  hooks.IsEditorDialogOpen = [p] { return p->editor != nullptr && p->editor->dialogVisible; };
  return hooks;
}

}  // namespace vorlex
