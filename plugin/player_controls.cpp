/*
 * Derives the design that results from the player's control values. One function fits the value
 * list to the script, one overwrites entries from received MIDI controllers, and one runs the
 * script over a copy of the design. Value i belongs to control i throughout.
 */
#include "plugin/player_controls.h"

#include <algorithm>
#include <cmath>

#include "design/apply_controls_script.h"

namespace vorlex {

void ApplyMIDICCOverrides(const ControlsScript& script, std::vector<double>& values,
                          const MIDICCWords& words, const MIDICCSeenFlags& seen) {
  if (!script.error.empty()) return;
  // The value list may be shorter than the script if it has not been fitted yet.
  const std::size_t n = std::min(script.controls.size(), values.size());
  for (std::size_t i = 0; i < n; ++i) {
    const UserControl& control = script.controls[i];
    if (!control.hasMidiCC || control.midiCC < 0 || control.midiCC >= kMIDICCCount) continue;
    // Without a seen message the control keeps its current value.
    if (!seen[control.midiCC].load(std::memory_order_relaxed)) continue;
    const MIDICCWord word = words[control.midiCC].load(std::memory_order_acquire);
    values[i] = ControlValueFromMIDICC(control, MIDICCWordValue(word));
  }
}

void FitPlayerControlValues(const ControlsScript& script, std::vector<double>& values) {
  if (!script.error.empty()) {
    values.clear();
    return;
  }
  const std::size_t existing = values.size();
  values.resize(script.controls.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const UserControl& control = script.controls[i];
    const bool isSwitch = control.kind == kControlSwitch;
    if (i >= existing) {
      values[i] = isSwitch ? 0.0 : 50.0;
      continue;
    }
    double v = values[i];
    // Replaced before clamping, because std::clamp lets a NaN through.
    if (std::isnan(v)) v = isSwitch ? 0.0 : 50.0;
    if (isSwitch) {
      // With 3 positions the top is 2, so 2.6 rounds to 3 and clamps to 2. The lower bound of 0
      // keeps the clamp range valid.
      const double top = std::max(0, control.positions - 1);
      values[i] = std::clamp(std::round(v), 0.0, top);
    } else {
      values[i] = std::clamp(v, 0.0, 100.0);
    }
  }
}

AmpDesign MakeEffectiveDesign(const AmpDesign& design, const ControlsScript& script,
                              const std::vector<double>& values, int keepDnaIndex,
                              int keepKnobIndex) {
  AmpDesign effective = design;
  AmpSettings result;
  // If the script fails, the copy keeps the design's own settings.
  if (ApplyControlsScript(script, values, design, result)) effective.Amp() = result;
  // Restores one entry over the script's result; an index outside the range, such as -1, restores
  // nothing.
  if (keepDnaIndex >= 0 && keepDnaIndex < kAmpDNASize) {
    effective.dna[keepDnaIndex] = design.dna[keepDnaIndex];
  }
  if (keepKnobIndex >= 0 && keepKnobIndex < kAmpKnobCount) {
    effective.knobs[keepKnobIndex] = design.knobs[keepKnobIndex];
  }
  return effective;
}

}  // namespace vorlex
