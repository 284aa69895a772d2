// Fuzzes the user-controls script parser and the application of what it parsed. The parser
// must return on any text with a result whose sizes stay in their bounds; applying a parsed
// script with controller-derived and arbitrary values must give settings in range.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "design/apply_controls_script.h"
#include "design/controls_script.h"

namespace vorlex {

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckParsed(const ControlsScript& script, bool ok, std::size_t lineCount) {
  Check(ok == script.error.empty());
  Check(ok == (script.errorLine == 0));
  Check(script.errorLine <= lineCount);
  for (const UserControl& c : script.controls) {
    Check(!c.name.empty());
    if (c.kind == kControlSwitch) {
      Check(c.positions >= 2 && c.positions <= kMaxSwitchPositions);
      Check(c.positionNames.empty() ||
            c.positionNames.size() == static_cast<std::size_t>(c.positions));
    } else {
      Check(c.kind == kControlSlider && c.positions == 0 && c.positionNames.empty());
    }
    Check(c.midiCC >= 0 && c.midiCC <= 127);
    Check(c.hasMidiCC || c.midiCC == 0);
    for (const ControlMapping& m : c.mappings) {
      Check(!m.formula.empty());
      Check(m.line >= 1 && m.line <= lineCount);
      switch (m.target) {
        case kTargetDNA:
          Check(m.index >= 0 && m.index < kAmpDNASize);
          break;
        case kTargetKnob:
          Check(m.index >= 0 && m.index < kAmpKnobCount);
          break;
        case kTargetSection:
          Check(m.index >= 0 && m.index < kAmpSectionCount);
          break;
        case kTargetInputGain:
        case kTargetOutputGain:
          Check(m.index == -1);
          break;
        default:
          Check(false);
      }
    }
  }
}

void CheckSettings(const AmpSettings& s) {
  for (double k : s.knobs) Check(k >= 0.0 && k <= 100.0);
  Check(s.inputGainDb >= -24.0 && s.inputGainDb <= 24.0);
  Check(s.outputGainDb >= -120.0 && s.outputGainDb <= 24.0);
}

}  // namespace

}  // namespace vorlex

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlex;
  if (size < 1) return 0;
  const std::uint8_t seed = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t lineCount = 1;
  for (char c : text) lineCount += c == '\n';

  ControlsScript script;
  const bool ok = ParseControlsScript(text, script);
  CheckParsed(script, ok, lineCount);

  ControlsScript again;
  Check(ParseControlsScript(text, again) == ok && again.error == script.error &&
        again.errorLine == script.errorLine && again.controls.size() == script.controls.size());

  AmpDNA dna{};
  dna.fill(seed);

  // Values a controller gives, then values a stored state may hold (not rounded).
  std::vector<double> values(script.controls.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int cc = static_cast<int>((seed * 31u + i * 17u) & 0x7F);
    values[i] = ControlValueFromMIDICC(script.controls[i], cc);
    const UserControl& c = script.controls[i];
    Check(values[i] >= 0.0 && values[i] <= (c.kind == kControlSwitch ? c.positions - 1.0 : 100.0));
  }
  AmpSettings design;
  design.dna = dna;
  AmpSettings out;
  std::string error;
  const bool applied = ApplyControlsScript(script, values, design, out, error);
  // The parser tried every value a controller can give, so a parsed script applies.
  Check(applied == ok);
  Check(applied ? error.empty() : error == script.error);
  if (applied) CheckSettings(out);

  static const double kOdd[] = {-1e300, -0.5, 0.49, 1.5, 50.5, 99.99, 1e300};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = kOdd[(seed + i) % 7];
  design.inputGainDb = 99.0;
  design.outputGainDb = -999.0;
  if (ApplyControlsScript(script, values, design, out)) CheckSettings(out);
  return 0;
}
