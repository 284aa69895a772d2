#pragma once
// Applying the user-controls script: what the amplifier actually plays, given the design's
// DNA, knobs, sections and trims and the value of every player control.
//
// ApplyControlsScript runs on the audio thread whenever a bound MIDI controller moves, so it
// never allocates and never locks: not on success and not on a run-time failure of a
// formula (a stored value need not be an integer, so a formula the parser accepted can still
// fail). Failure texts are built only when the caller passes a string for them, and even
// then without allocating when that string has kApplyScriptErrorCapacity reserved.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "design/controls_script.h"
#include "dsp/amp_dna.h"
#include "dsp/amp_settings.h"

namespace vorlex {

// Every failure text of ApplyControlsScript fits in this many bytes, provided the script's
// own parse message does (the parser's messages do).
constexpr std::size_t kApplyScriptErrorCapacity = 256;

// `values` holds one value per control in script order (slider 0 to 100, switch position).
// True with `out` holding the result: `design` with its trims clamped (input -24..+24 dB,
// output -120..+24 dB) and the script's mappings applied to the DNA, knobs, sections and
// trims (bypass gains, tone-stack position and oversampling stay the design's). False when the
// script has a parse error, the value count differs from the control count, a value is not finite,
// or a mapping fails for the current value; `out` is then unusable (untouched or partly written).
// Any thread; never allocates.
bool ApplyControlsScript(const ControlsScript& script, const std::vector<double>& values,
                         const AmpSettings& design, AmpSettings& out);

// As above; `errorText` is emptied on success and holds the one message on failure
// ("Line 4: Division by zero in formula"). Allocates only when `errorText` has less
// capacity than the message needs; reserve kApplyScriptErrorCapacity for the audio thread.
bool ApplyControlsScript(const ControlsScript& script, const std::vector<double>& values,
                         const AmpSettings& design, AmpSettings& out, std::string& errorText);

// The value a MIDI controller value 0..127 gives a control: a slider takes
// round(v * 100 / 127) (0 to 100), a switch of n positions min(floor(v * n / 128), n - 1).
// Values outside 0..127 are clamped first. Any thread; 64-bit integer arithmetic.
double ControlValueFromMIDICC(const UserControl& control, int value);

}  // namespace vorlex
