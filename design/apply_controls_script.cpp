/*
 * Applies a parsed user-controls script to amplifier settings, and converts MIDI controller values
 * to control values. The settings start as a copy of the design; then each control's value is
 * clamped, each of its mappings is evaluated as a formula, and the result is stored in the
 * mapping's target within that target's range. The first failure stops the run and is kept as
 * pointers and a line number. Only the overload with an error string turns it into text, so the
 * other one builds no message.
 */
#include "design/apply_controls_script.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "design/formula_evaluator.h"

namespace vorlex {

namespace {

constexpr const char* kValuesMismatch = "Player control values do not match the parsed script";
constexpr const char* kValueNotFinite = "Player control value must be finite";
constexpr const char* kMissingSwitchValue = "Missing switch value";
constexpr const char* kTargetOutOfRange = "Mapping target index is out of range";

// What went wrong, described without building a string.
struct ApplyFailure {
  // Points into the caller's script, so the record is used only while that script exists. When it
  // is set, message stays null.
  const std::string* scriptError = nullptr;  // the script's own parse message
  const char* message = nullptr;
  std::size_t line = 0;  // the mapping's line, when message belongs to a mapping
  bool hasLine = false;
};

// Clamps in double; NaN gives the lower bound, so that no conversion that follows can see
// a value outside the range.
double ClampToRange(double value, double low, double high) {
  // The negated comparison is what catches NaN; "value < low" would be false for it and let it
  // through to the integer casts.
  if (!(value >= low)) return low;
  if (value > high) return high;
  return value;
}

bool Fail(ApplyFailure& failure, const char* message) {
  failure.message = message;
  return false;
}

bool FailAtLine(ApplyFailure& failure, const char* message, std::size_t line) {
  failure.message = message;
  failure.line = line;
  failure.hasLine = true;
  return false;
}

// Returns false for an index outside the target's array or an unknown target, before anything is
// written. ApplyScript turns that into an error with the mapping's line.
bool Store(const ControlMapping& mapping, double result, AmpSettings& out) {
  switch (mapping.target) {
    case kTargetDNA: {
      if (mapping.index < 0 || mapping.index >= kAmpDNASize) return false;
      // A percentage of the byte range; std::round takes halves away from zero.
      const double percent = ClampToRange(result, 0.0, 100.0);
      // The clamp keeps the product within 0 to 255, so the cast is defined. 50 percent gives
      // 127.5, which is stored as 128.
      out.dna[mapping.index] = static_cast<std::uint8_t>(std::round((percent * 255.0) / 100.0));
      return true;
    }
    case kTargetKnob:
      if (mapping.index < 0 || mapping.index >= kAmpKnobCount) return false;
      out.knobs[mapping.index] = ClampToRange(result, kKnobMin, kKnobMax);
      return true;
    case kTargetSection:
      if (mapping.index < 0 || mapping.index >= kAmpSectionCount) return false;
      // Zero, negative results and NaN all switch the section off.
      out.sections[mapping.index] = result > 0.0;
      return true;
    case kTargetInputGain:
      out.inputGainDb = ClampToRange(result, -24.0, 24.0);
      return true;
    case kTargetOutputGain:
      out.outputGainDb = ClampToRange(result, -120.0, 24.0);
      return true;
  }
  return false;
}

bool ApplyScript(const ControlsScript& script, const std::vector<double>& values,
                 const AmpSettings& design, AmpSettings& out, ApplyFailure& failure) {
  if (!script.error.empty()) {
    failure.scriptError = &script.error;
    return false;
  }
  // Equal sizes are what allow values[i] to be read for each control below.
  if (values.size() != script.controls.size()) return Fail(failure, kValuesMismatch);

  // Settings that no mapping touches keep the design's values. After a later failure, out can
  // already hold the results of earlier mappings, so callers must not use it when false is
  // returned.
  out = design;
  // Clamped here as well as in Store, because a script may have no mapping for the trims.
  out.inputGainDb = ClampToRange(design.inputGainDb, -24.0, 24.0);
  out.outputGainDb = ClampToRange(design.outputGainDb, -120.0, 24.0);

  // One evaluator serves all mappings, so its text, bounds and xAllowed must be set again for each
  // of them. x is left alone for a switch, whose items may not use it.
  FormulaEvaluator evaluator;
  for (std::size_t i = 0; i < script.controls.size(); ++i) {
    const UserControl& control = script.controls[i];
    const double value = values[i];
    if (!std::isfinite(value)) return Fail(failure, kValueNotFinite);

    const bool isSwitch = control.kind == kControlSwitch;
    double x = 0.0;
    std::size_t position = 0;
    if (isSwitch) {
      // Positions count from 0. With 3 positions, 1.6 rounds to 2 and 7 is clamped to 2; with one
      // position or none, the result is 0.
      const double last = control.positions > 1 ? control.positions - 1.0 : 0.0;
      position = static_cast<std::size_t>(ClampToRange(std::round(value), 0.0, last));
    } else {
      x = ClampToRange(value, 0.0, 100.0);
    }

    // Mappings run in script order, so the last one writing to a target wins.
    for (const ControlMapping& mapping : control.mappings) {
      const std::string_view formula = mapping.formula;
      evaluator.text = formula;
      if (isSwitch) {
        // Item k starts just after the k-th comma and ends before the next one.
        std::size_t itemBegin = 0;
        // For "10,20,30" and position 2, itemBegin goes from 0 to 3 to 6. No further comma
        // follows, so the item runs to the end of the text and is "30". Too few commas is an
        // error, while surplus items are ignored.
        for (std::size_t k = 0; k < position; ++k) {
          const std::size_t comma = formula.find(',', itemBegin);
          if (comma == std::string_view::npos) {
            return FailAtLine(failure, kMissingSwitchValue, mapping.line);
          }
          itemBegin = comma + 1;
        }
        const std::size_t itemEnd = formula.find(',', itemBegin);
        evaluator.begin = itemBegin;
        evaluator.end = itemEnd == std::string_view::npos ? formula.size() : itemEnd;
        evaluator.xAllowed = false;
      } else {
        evaluator.begin = 0;
        evaluator.end = formula.size();
        evaluator.xAllowed = true;
        evaluator.x = x;
      }
      double result = 0.0;
      if (!evaluator.Evaluate(result)) return FailAtLine(failure, evaluator.error, mapping.line);
      if (!Store(mapping, result, out)) return FailAtLine(failure, kTargetOutOfRange, mapping.line);
    }
  }
  return true;
}

// Writes the failure's text; allocates only when errorText's capacity is too small.
void WriteFailureText(const ApplyFailure& failure, std::string& errorText) {
  // Must be tested first: in this case message is null, and assigning a null pointer to a string
  // is undefined.
  if (failure.scriptError != nullptr) {
    errorText.assign(*failure.scriptError);
    return;
  }
  if (!failure.hasLine) {
    errorText.assign(failure.message);
    return;
  }
  // 24 characters are enough for the 20 digits of the largest 64-bit number. to_chars adds no
  // terminating zero, hence the append by pointer range.
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, failure.line);
  errorText.assign("Line ");
  errorText.append(digits, written.ptr);
  errorText.append(": ");
  errorText.append(failure.message);
}

}  // namespace

bool ApplyControlsScript(const ControlsScript& script, const std::vector<double>& values,
                         const AmpSettings& design, AmpSettings& out) {
  ApplyFailure failure;
  return ApplyScript(script, values, design, out, failure);
}

bool ApplyControlsScript(const ControlsScript& script, const std::vector<double>& values,
                         const AmpSettings& design, AmpSettings& out, std::string& errorText) {
  ApplyFailure failure;
  if (ApplyScript(script, values, design, out, failure)) {
    // Clears any message left from an earlier call, so an empty text goes with success.
    errorText.clear();
    return true;
  }
  WriteFailureText(failure, errorText);
  return false;
}

// A knob maps 0 to 127 onto whole percentages: 1 gives 327 / 254 = 1, 64 gives 12927 / 254 = 50
// and 127 gives 100.
double ControlValueFromMIDICC(const UserControl& control, int value) {
  const std::int64_t v = value < 0 ? 0 : (value > 127 ? 127 : value);
  if (control.kind == kControlSwitch) {
    const std::int64_t n = control.positions;
    if (n < 1) return 0.0;
    // Divides the controller range into nearly equal bands. With 3 positions, values 0 to 42 give
    // 0, 43 to 85 give 1 and 86 to 127 give 2. The 64-bit type leaves room for the product.
    const std::int64_t position = v * n / 128;
    return static_cast<double>(position < n - 1 ? position : n - 1);
  }
  // round(v * 100 / 127) with halves away from zero, for v >= 0.
  return static_cast<double>((v * 200 + 127) / 254);  // NOLINT(bugprone-integer-division)
}

}  // namespace vorlex
