// The editor's share of MIDI controllers: it shows where a controller moved a player control.
// The audio thread already plays the controller's value (the words and their takeover flags,
// plugin/player_controls.h), with the editor open as with it closed; reporting the value back
// as an edit would post a rebuild and a muting transition at every controller message and
// mark the project modified, so a pedal sweep would silence the output.

#include <cstddef>
#include <cstdint>

#include "design/apply_controls_script.h"
#include "editor/vorlex_gui_control.h"

namespace vorlex {

void VorlexGUIControl::PollMIDICC() {
  // A script with an error keeps the controls read before it, but shows none: no message is
  // applied or consumed until the script is mended.
  if (!callbacks.GetMIDICCWord || !model.parsedScript.error.empty()) return;
  bool moved = false;
  for (int cc = 0; cc < static_cast<int>(ccLastSequence.size()); ++cc) {
    const std::uint64_t word = callbacks.GetMIDICCWord(cc);
    if (word < 256) continue;  // no message yet
    const auto sequence = static_cast<std::int64_t>(word >> 8);
    std::int64_t& last = ccLastSequence[static_cast<std::size_t>(cc)];
    if (sequence == last) continue;
    last = sequence;
    const int position = static_cast<int>(word & 0x7F);
    for (std::size_t j = 0;
         j < model.parsedScript.controls.size() && j < model.playerControlValues.size(); ++j) {
      const UserControl& control = model.parsedScript.controls[j];
      if (!control.hasMidiCC || control.midiCC != cc) continue;
      const double value = ControlValueFromMIDICC(control, position);
      double& stored = model.playerControlValues[j];
      if (stored == value) continue;  // a stored NaN takes the value
      stored = value;
      moved = true;
    }
  }
  if (!moved) return;
  RecomputeEffectiveValues();
  SetDirty();
}

}  // namespace vorlex
