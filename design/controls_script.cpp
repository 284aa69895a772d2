/*
 * Turns the text of a controls script into sliders and switches with their MIDI bindings and
 * mappings, one line at a time. ParseControlsScript trims a line, picks its kind from how it
 * begins and ends, and hands it to one line parser. A declaration adds a control, while the other
 * kinds change the control added last, so the order of lines matters. A line parser gives back an
 * empty text or a message, and the first message ends the parse. Formulas are evaluated here only
 * as a test; the mapping keeps them as text. Parsing works on views into the caller's script, so
 * whatever is stored is copied out first.
 */
#include "design/controls_script.h"

#include <cstdint>
#include <utility>

#include "design/formula_evaluator.h"
#include "dsp/amp_dna.h"

namespace vorlex {

namespace {

// Script target names, in AmpKnob and AmpSection order. The section names are the
// script's own lower-case spelling.
constexpr std::string_view kKnobTargets[kAmpKnobCount] = {
    "gain", "bass", "mid", "treble", "master", "resonance", "presence"};
// ResolveTarget stores a name's position in these tables as the mapping's index, so "tonestack"
// gives 4. Moving an entry would silently redirect scripts that use it.
constexpr std::string_view kSectionTargets[kAmpSectionCount] = {"preamp1", "preamp2",   "preamp3",
                                                                "preamp4", "tonestack", "poweramp"};

// A string literal, so ResolveTarget can return it as a plain pointer with nothing to free.
constexpr const char* kUnknownTarget =
    "Unknown target; use dna0\u2013dna72, an amp knob name, inputgain, outputgain, or a "
    "section name";

// Trimming removes spaces, tabs, carriage returns and line feeds.
bool IsTrimSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Skipping also passes vertical tabs and form feeds.
bool IsSkipSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The result is a view into `text` and lives only as long as those characters do. For blank text
// the first loop runs to the end, the second does nothing, and the view is empty.
std::string_view TrimView(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsTrimSpace(text[first])) ++first;
  while (last > first && IsTrimSpace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// `pos` may end up equal to text.size(), so callers test it before they read a character.
void SkipSpace(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && IsSkipSpace(text[pos])) ++pos;
}

// A decimal integer of the script: optional leading white space, an optional sign, then
// digits as far as they go. False when the text does not start so or the value does not
// fit 32 bits; `wholeText` tells whether the number used every character.
bool ReadScriptInteger(std::string_view text, std::int32_t& value, bool& wholeText) {
  std::size_t pos = 0;
  SkipSpace(text, pos);
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // The sign must touch the first digit: "-5" is read, while "- 5" and a lone "-" fail here.
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
  std::int64_t magnitude = 0;
  bool overflow = false;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // Once the value is too large it stops growing, so `magnitude` stays below about 2.2e10 and
    // the 64-bit arithmetic cannot overflow, however many digits follow.
    if (!overflow) {
      magnitude = magnitude * 10 + (text[pos] - '0');
      // The limit is 2147483648, one above INT32_MAX, because -2147483648 is a valid result. The
      // positive 2147483648 passes here and is refused by the range test after the loop.
      if (magnitude > std::int64_t{INT32_MAX} + 1) overflow = true;
    }
    ++pos;
  }
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  if (overflow || signedValue > INT32_MAX || signedValue < INT32_MIN) return false;
  value = static_cast<std::int32_t>(signedValue);
  // "12abc" still succeeds with the value 12, but `wholeText` is false. Callers use this to tell a
  // number with trailing text from no number at all.
  wholeText = pos == text.size();
  return true;
}

// Records the failing line and its message, hands the controls parsed so far to `out`.
bool SetScriptParseError(ControlsScript& out, std::vector<UserControl>& controls, std::size_t line,
                         std::string message) {
  out.controls = std::move(controls);
  out.errorLine = line;
  out.error = std::move(message);
  return false;
}

// The resolved left side of a mapping. The index stays -1 for the two trims, which have nothing to
// select.
struct Target {
  MappingTargetKind kind = kTargetDNA;
  std::int32_t index = -1;
};

// Resolves a mapping target; on failure returns the message.
const char* ResolveTarget(std::string_view text, Target& target) {
  // Text that begins with "dna" is judged as a DNA index and never reaches the name tables. So
  // "dnax" is reported as an invalid index, and "dna73" or "dna3x" as out of range.
  if (text.starts_with("dna")) {
    std::int32_t index = 0;
    bool whole = false;
    if (!ReadScriptInteger(text.substr(3), index, whole)) return "Invalid DNA target index";
    if (!whole || index < 0 || index >= kAmpDNASize) {
      return "DNA target index must be between 0 and 72";
    }
    target = {kTargetDNA, index};
    return nullptr;
  }
  if (text == "inputgain") {
    target = {kTargetInputGain, -1};
    return nullptr;
  }
  if (text == "outputgain") {
    target = {kTargetOutputGain, -1};
    return nullptr;
  }
  for (int i = 0; i < kAmpKnobCount; ++i) {
    if (text == kKnobTargets[i]) {
      target = {kTargetKnob, i};
      return nullptr;
    }
  }
  for (int i = 0; i < kAmpSectionCount; ++i) {
    if (text == kSectionTargets[i]) {
      target = {kTargetSection, i};
      return nullptr;
    }
  }
  return kUnknownTarget;
}

// The line kinds of a script. Each parser gives the empty text on success, else the
// line's message.

// The quoted control name and, for a switch, its optional position names.
std::string ParseControlNames(std::string_view nameText, bool isSwitch, UserControl& control) {
  std::size_t pos = 0;
  if (!ReadQuotedString(nameText, pos, control.name)) {
    return "Control name must be enclosed in double quotes";
  }
  SkipSpace(nameText, pos);
  // Position names are optional: a switch without them is valid and keeps an empty list.
  if (pos >= nameText.size()) return {};
  if (!isSwitch || nameText[pos] != ',') return "Unexpected text after control name";
  ++pos;
  for (;;) {
    // Each pass needs a quoted string first, so a trailing comma, as in "Warm", "Bright", with
    // nothing behind it, fails on the next pass.
    std::string positionName;
    if (!ReadQuotedString(nameText, pos, positionName)) {
      return "Switch position names must be non-empty quoted strings";
    }
    control.positionNames.push_back(std::move(positionName));
    SkipSpace(nameText, pos);
    if (pos >= nameText.size()) {
      if (control.positionNames.size() != static_cast<std::size_t>(control.positions)) {
        return "Switch must provide one position name per position";
      }
      return {};
    }
    if (nameText[pos] != ',') return "Switch position names must be comma-separated";
    ++pos;
  }
}

// `slider: "Name"` or `switch, N: "Name"[, "Position", ...]`.
std::string ParseControlDeclaration(std::string_view line, bool isSwitch, UserControl& control) {
  std::string_view nameText;
  if (!isSwitch) {
    // 6 is the length of "slider", which the caller has already matched. Trimming before the colon
    // test also allows a space in front of the colon.
    const std::string_view rest = TrimView(line.substr(6));
    if (rest.empty() || rest.front() != ':') return "Expected ':' after slider declaration";
    nameText = TrimView(rest.substr(1));
  } else {
    // The first colon ends the count, so colons inside the quoted names do no harm. The line
    // starts with "switch,", so the colon is at index 7 or later and the length below cannot wrap.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return "Expected ':' after switch declaration";
    const std::string_view countText = TrimView(line.substr(7, colon - 7));
    std::int32_t count = 0;
    bool whole = false;
    if (!ReadScriptInteger(countText, count, whole)) return "Invalid switch position count";
    if (!whole || count < 2) return "Switch must have at least two positions";
    if (count > kMaxSwitchPositions) return "Switch can have at most 128 positions";
    control.kind = kControlSwitch;
    control.positions = count;
    nameText = TrimView(line.substr(colon + 1));
  }
  return ParseControlNames(nameText, isSwitch, control);
}

// `[ccN]` for the control declared last.
std::string ParseMIDIAssignment(std::string_view line, UserControl& current) {
  // The caller has seen '[' in front and ']' at the back, which one character cannot satisfy both,
  // so the line has at least two and the subtraction cannot wrap.
  const std::string_view inner = line.substr(1, line.size() - 2);
  if (inner.size() <= 2 || !inner.starts_with("cc")) {
    return "Expected MIDI assignment in the form [ccN]";
  }
  std::int32_t cc = 0;
  bool whole = false;
  if (!ReadScriptInteger(inner.substr(2), cc, whole)) return "Invalid MIDI CC number";
  if (!whole || cc < 0 || cc > 127) return "MIDI CC must be between 0 and 127";
  // Repeating the same number for one control is refused too. Other controls are not compared, so
  // two controls may name the same controller.
  if (current.hasMidiCC) return "A control can have only one MIDI CC assignment";
  current.midiCC = cc;
  current.hasMidiCC = true;
  return {};
}

// A switch's comma-separated values: one per position, each a constant formula.
std::string CheckSwitchValues(std::string_view formula, std::int32_t positions) {
  FormulaEvaluator evaluator;
  double value = 0.0;
  std::size_t items = 0;
  std::size_t itemBegin = 0;
  for (bool moreItems = true; moreItems;) {
    // Every comma splits, even one inside parentheses. "0, 1, 1" gives three items, and a trailing
    // comma gives an empty last item, which is refused.
    std::size_t itemEnd = formula.find(',', itemBegin);
    if (itemEnd == std::string_view::npos) {
      itemEnd = formula.size();
      moreItems = false;
    }
    const std::string_view item = TrimView(formula.substr(itemBegin, itemEnd - itemBegin));
    // After the last item this is one past the end of the formula, but `moreItems` is already
    // false then, so it is not used for another substr.
    itemBegin = itemEnd + 1;
    ++items;
    if (item.empty()) return "Switch values must be non-empty and comma-separated";
    evaluator.text = item;
    evaluator.begin = 0;
    evaluator.end = item.size();
    evaluator.xAllowed = false;
    if (!evaluator.Evaluate(value)) return std::string("Invalid switch value: ") + evaluator.error;
  }
  if (items != static_cast<std::size_t>(positions)) {
    return "Switch mapping must provide one value per position";
  }
  return {};
}

// A slider's formula must evaluate at every whole slider position.
std::string CheckSliderFormula(std::string_view formula) {
  FormulaEvaluator evaluator;
  double value = 0.0;
  evaluator.text = formula;
  evaluator.begin = 0;
  evaluator.end = formula.size();
  evaluator.xAllowed = true;
  // The values are discarded; only success counts. "100 / x" is refused because of x = 0. A
  // position between whole numbers is not tried, so a formula accepted here may still fail when
  // applied.
  for (int x = 0; x <= 100; ++x) {
    evaluator.x = x;
    if (!evaluator.Evaluate(value)) {
      return std::string("Invalid slider formula: ") + evaluator.error;
    }
  }
  return {};
}

// `target = formula` for the control declared last.
std::string ParseMapping(std::string_view line, std::size_t lineNumber, UserControl& current) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return "Expected a target = formula mapping";
  const std::string_view targetText = TrimView(line.substr(0, equals));
  const std::string_view formula = TrimView(line.substr(equals + 1));
  if (targetText.empty() || formula.empty()) return "Mapping target and value are required";
  Target target;
  if (const char* message = ResolveTarget(targetText, target)) return message;
  std::string error = current.kind == kControlSwitch ? CheckSwitchValues(formula, current.positions)
                                                     : CheckSliderFormula(formula);
  if (!error.empty()) return error;

  // Reached only after target and formula have passed, so a bad line leaves the control's mappings
  // unchanged. A target mapped twice is kept twice, in script order.
  ControlMapping mapping;
  mapping.target = target.kind;
  mapping.index = target.index;
  mapping.formula = std::string(formula);
  mapping.line = lineNumber;
  current.mappings.push_back(std::move(mapping));
  return {};
}

}  // namespace

std::string TrimWhitespace(std::string_view text) {
  return std::string(TrimView(text));
}

bool ReadQuotedString(std::string_view text, std::size_t& pos, std::string& value) {
  // Works on a copy of `pos`, so a failed read leaves both `pos` and `value` unchanged.
  std::size_t p = pos;
  SkipSpace(text, p);
  if (p >= text.size() || text[p] != '"') return false;
  ++p;
  std::string content;
  bool closed = false;
  while (p < text.size()) {
    const char c = text[p];
    if (c == '"') {
      closed = true;
      ++p;
      break;
    }
    if (c == '\\') {
      if (p + 1 >= text.size()) break;  // a backslash cannot escape the end
      const char escaped = text[p + 1];
      // An escaped quote becomes content and does not close the string: "A\"B" yields A"B, while
      // "A\" stays open and fails.
      content.push_back(escaped == 'n' ? '\n' : escaped);
      p += 2;
      continue;
    }
    content.push_back(c);
    ++p;
  }
  // The blank test sees resolved escapes, so a string holding only an escaped line feed is refused
  // as well.
  if (!closed || TrimView(content).empty()) return false;
  value = std::move(content);
  pos = p;
  return true;
}

bool ParseControlsScript(std::string_view script, ControlsScript& out) {
  std::vector<UserControl> controls;
  std::size_t lineNumber = 0;
  std::size_t lineBegin = 0;
  for (bool more = true; more;) {
    std::size_t lineEnd = script.find('\n', lineBegin);
    if (lineEnd == std::string_view::npos) {
      lineEnd = script.size();
      more = false;
    }
    // Counted before blank lines and comments are skipped, so error lines and ControlMapping::line
    // match the script as the user sees it.
    ++lineNumber;
    const std::string_view line = TrimView(script.substr(lineBegin, lineEnd - lineBegin));
    lineBegin = lineEnd + 1;
    if (line.empty() || line.front() == '#') continue;

    std::string error;
    const bool isSlider = line.starts_with("slider");
    // The comma is part of the test, so "switch: ..." is not taken for a declaration and gets a
    // mapping error instead.
    const bool isSwitch = line.starts_with("switch,");
    if (isSlider || isSwitch) {
      UserControl control;
      error = ParseControlDeclaration(line, isSwitch, control);
      // A control is added only when its whole declaration is valid, so a failing declaration
      // leaves nothing behind in the partial result.
      if (error.empty()) controls.push_back(std::move(control));
    } else if (line.front() == '[' && line.back() == ']') {
      error = controls.empty() ? "MIDI CC assignment must follow a control declaration"
                               : ParseMIDIAssignment(line, controls.back());
    } else {
      error = controls.empty() ? "Mapping must follow a control declaration"
                               : ParseMapping(line, lineNumber, controls.back());
    }
    if (!error.empty()) return SetScriptParseError(out, controls, lineNumber, std::move(error));
  }

  out.controls = std::move(controls);
  out.errorLine = 0;
  out.error.clear();
  return true;
}

}  // namespace vorlex
