#pragma once
// The player controls of the user-controls script as the plug-in core uses them: values
// moved by MIDI controllers, values fitted to a script, and the design an edit plays.

#include <array>
#include <atomic>
#include <vector>

#include "design/amp_design.h"
#include "design/controls_script.h"
#include "plugin/midi_cc_word.h"

namespace vorlex {

using MIDICCSeenFlags = std::array<std::atomic<bool>, kMIDICCCount>;

// For each control i below both counts that is bound to a controller whose messages have
// driven it (`seen`), value i := the controller's position. Only for a script that parsed.
void ApplyMIDICCOverrides(const ControlsScript& script, std::vector<double>& values,
                          const MIDICCWords& words, const MIDICCSeenFlags& seen);

// Fits restored values to a script: emptied for a script with an error; otherwise one value
// per control, a new one 0 (switch) or 50 (slider), a switch rounded and clamped to its
// positions, a slider clamped to 0..100.
void FitPlayerControlValues(const ControlsScript& script, std::vector<double>& values);

// The design with the script's results in its DNA, knobs, sections and trims (the design's
// own values when the script fails), and the DNA byte `keepDnaIndex` (0..72) or knob
// `keepKnobIndex` (0..6) kept at the design's value.
AmpDesign MakeEffectiveDesign(const AmpDesign& design, const ControlsScript& script,
                              const std::vector<double>& values, int keepDnaIndex,
                              int keepKnobIndex);

}  // namespace vorlex
