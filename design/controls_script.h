#pragma once
// The user-controls script: a line-oriented text that declares the controls a player sees
// (sliders and switches), binds them to MIDI controllers and maps their values onto DNA
// bytes, amp knobs, section switches and the trims.
//
//   # comment
//   slider: "Drive"
//   [cc74]
//   gain = x
//   dna3 = 20 + x * 0.6
//   switch, 3: "Voice", "Warm", "Bright", "Hot"
//   preamp2 = 0, 1, 1
//
// The parser runs on the editor's thread and on the thread that restores a state, never
// on the audio thread. Scripts come from design files and host projects, so every size
// that later code iterates over is bounded here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlex {

enum UserControlKind : std::int32_t {
  kControlSlider = 0,  // value 0 to 100
  kControlSwitch = 1,  // value = position index
};

enum MappingTargetKind : std::int32_t {
  kTargetDNA = 0,         // index: the DNA byte 0 to 72
  kTargetKnob = 1,        // index: the AmpKnob
  kTargetSection = 2,     // index: the AmpSection
  kTargetInputGain = 3,   // index -1
  kTargetOutputGain = 4,  // index -1
};

// A switch has at least two and at most this many positions: a MIDI controller has 128
// values, and the player page draws one segment per position.
constexpr std::int32_t kMaxSwitchPositions = 128;

struct ControlMapping {
  MappingTargetKind target = kTargetDNA;
  std::int32_t index = -1;
  std::string formula;   // the text right of "=", trimmed
  std::size_t line = 0;  // 1-based script line
};

struct UserControl {
  UserControlKind kind = kControlSlider;
  std::string name;                        // as written between the quotes, escapes resolved
  std::int32_t positions = 0;              // switch: 2 to kMaxSwitchPositions; slider: 0
  std::vector<std::string> positionNames;  // empty, or exactly `positions` names
  std::int32_t midiCC = 0;                 // 0 to 127
  bool hasMidiCC = false;
  std::vector<ControlMapping> mappings;  // in script order
};

struct ControlsScript {
  std::vector<UserControl> controls;  // in script order
  std::size_t errorLine = 0;          // 1-based line of the first error; 0 when valid
  std::string error;                  // the first error's message; empty when valid
};

// Parses `script` into `out` (replaced in both cases). True when the whole script is
// valid. On false, `out` holds the controls declared before the failing line (the last
// with the mappings and MIDI binding read before it), `errorLine` and `error`.
bool ParseControlsScript(std::string_view script, ControlsScript& out);

// A copy of `text` without leading and trailing spaces, tabs, carriage returns and line
// feeds.
std::string TrimWhitespace(std::string_view text);

// Reads a double-quoted string at text[pos] after skipping white space. Inside, a
// backslash followed by n is a line feed and a backslash followed by any other character
// is that character. True only for a closed string whose content is not blank; then `pos`
// is just past the closing quote and `value` holds the content untrimmed.
bool ReadQuotedString(std::string_view text, std::size_t& pos, std::string& value);

}  // namespace vorlex
