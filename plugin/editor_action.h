#pragma once
// One editor action, run in the plug-in's fixed order: the change under the state lock,
// then, after unlocking, the follow-up steps it asked for. Every editor callback goes
// through RunEditorAction, so the order lives here once:
//   standard order:    edit transition, RequestRebuild, ToggleStateChangedParam,
//                      UpdateDirtyFlag (the transition goes first: a fast worker can hand
//                      the new engines to the audio thread before RequestRebuild returns,
//                      and they must not be heard before the mute)
//   rebuild last:      ToggleStateChangedParam, UpdateDirtyFlag, RequestRebuild (an IR pool
//                      row edit other than a drag; it posts no transition)
// The change decides which steps follow (a value that did not change takes none, a clamp
// may still rebuild), so it returns them.

#include <mutex>
#include <utility>

#include "plugin/vorlex.h"

namespace vorlex {

struct EditorFollowUps {
  enum class Order { kStandard, kRebuildLast };

  bool rebuild = false;
  int keepDnaIndex = -1;
  int keepKnobIndex = -1;
  bool transition = false;  // posts kEditTransitionRequest
  bool toggleStateChanged = false;
  bool updateDirty = false;
  Order order = Order::kStandard;
  // kAmplifierEdit for an edit that left every cabinet setting and sample alone (a knob,
  // DNA, section or trim): the dirty check and the rebuild request then skip reading the
  // IR samples.
  Vorlex::DirtyCheck dirtyCheck = Vorlex::DirtyCheck::kFull;

  // The same steps with the cheap dirty check of an amplifier edit.
  EditorFollowUps AmplifierEdit() const {
    EditorFollowUps steps = *this;
    steps.dirtyCheck = Vorlex::DirtyCheck::kAmplifierEdit;
    return steps;
  }

  // Nothing follows.
  static EditorFollowUps None() { return {}; }
  // R (keep indexes), T when `changed`, P, D.
  static EditorFollowUps RTPD(int keepDna, int keepKnob, bool changed) {
    return {true, keepDna, keepKnob, changed, true, true, Order::kStandard, {}};
  }
  // R (-1, -1), P, D: a rebuild without a transition.
  static EditorFollowUps RPD(int keepDna = -1, int keepKnob = -1) {
    return {true, keepDna, keepKnob, false, true, true, Order::kStandard, {}};
  }
  // P, D: a text or view change the sound does not hear.
  static EditorFollowUps PD() { return {false, -1, -1, false, true, true, Order::kStandard, {}}; }
  // P alone: a view change the design does not carry.
  static EditorFollowUps P() { return {false, -1, -1, false, true, false, Order::kStandard, {}}; }
};

// Runs the follow-ups in their order (the state lock must not be held).
void RunEditorFollowUps(Vorlex& plugin, const EditorFollowUps& steps);

// change(PluginState&) -> EditorFollowUps runs with Vorlex::stateMutex held; the lock is
// released before any follow-up step.
template <typename Change>
void RunEditorAction(Vorlex& plugin, Change&& change) {
  EditorFollowUps steps;
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    steps = std::forward<Change>(change)(plugin.state);
  }
  RunEditorFollowUps(plugin, steps);
}

}  // namespace vorlex
