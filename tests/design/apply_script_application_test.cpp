/*
 * Checks how a parsed script and a list of player values become amp settings, and how MIDI
 * controller values become control values. The table tests parse a short script, apply it to the
 * default design and compare the whole result with the design's own settings after a small change,
 * so a stray write to another field shows up too. Failing rows check the message and, where
 * promised, that the output was left alone. The overload without a failure text runs on the same
 * inputs and must agree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "design/amp_design.h"
#include "design/apply_controls_script.h"
#include "design/controls_script.h"

namespace vorlex {

namespace {

// The design is rebuilt for each test, so a test may change it without affecting the others.
class ApplyControlsScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeDefaultAmpDesign(design); }

  // The settings the design plays without a script.
  AmpSettings DesignSettings() const { return design.Amp(); }

  bool Apply(const ControlsScript& script, const std::vector<double>& values, AmpSettings& out,
             std::string& error) const {
    return ApplyControlsScript(script, values, design, out, error);
  }

  static ControlsScript Parse(const char* text) {
    ControlsScript script;
    // This has to be EXPECT, because ASSERT returns without a value and cannot be used in a
    // function that returns a script. A failed parse is recorded and the test goes on with the
    // script as it is.
    EXPECT_TRUE(ParseControlsScript(text, script)) << script.errorLine << ": " << script.error;
    return script;
  }

  static void ExpectEqual(const AmpSettings& actual, const AmpSettings& expected) {
    // The unary plus promotes the byte to int, so a mismatch prints as a number and not as a
    // character.
    for (int i = 0; i < kAmpDNASize; ++i) EXPECT_EQ(+actual.dna[i], +expected.dna[i]) << "dna" << i;
    for (int i = 0; i < kAmpKnobCount; ++i)
      EXPECT_EQ(actual.knobs[i], expected.knobs[i]) << "knob " << i;
    for (int i = 0; i < kAmpSectionCount; ++i) {
      EXPECT_EQ(actual.sections[i], expected.sections[i]) << "section " << i;
    }
    EXPECT_EQ(actual.inputGainDb, expected.inputGainDb);
    EXPECT_EQ(actual.outputGainDb, expected.outputGainDb);
  }

  AmpDesign design;
};

// A row names only what differs from the design's settings, so its expectation holds whatever the
// default design contains.
struct PlayerCase {
  const char* what;
  const char* script;
  std::vector<double> values;
  std::function<void(AmpSettings&)> change;  // from the design's own settings
};

TEST_F(ApplyControlsScriptTest, AppliesPlayerValuesToTheDefaultDesign) {
  const char* dnaSlider = "slider: \"A\"\ndna3 = x";
  // The items are percentages of a byte: 20 gives 0.2 * 255 = 51, and 30 gives 76.5, which rounds
  // to 77.
  const char* dnaSwitch = "switch, 4: \"S\"\ndna0 = 0, 10, 20, 30";
  // Halves round up in the positive rows: 50 percent is 127.5 and becomes 128, and switch value
  // 1.5 becomes position 2. A slider value is clamped to 0..100 before the formula sees it, and
  // the formula's result is clamped again to the range of its target.
  const PlayerCase cases[] = {
      {"empty script", "", {}, [](AmpSettings&) {}},
      {"script without mappings", "slider: \"A\"\nswitch, 2: \"B\"", {50, 1}, [](AmpSettings&) {}},
      {"dna 50 percent is byte 128", dnaSlider, {50}, [](auto& s) { s.dna[3] = 128; }},
      {"dna 0.2 percent is byte 1", dnaSlider, {0.2}, [](auto& s) { s.dna[3] = 1; }},
      {"dna 100 percent is byte 255", dnaSlider, {100}, [](auto& s) { s.dna[3] = 255; }},
      {"dna 0 percent is byte 0", dnaSlider, {0}, [](auto& s) { s.dna[3] = 0; }},
      {"dna above 100 percent",
       "slider: \"A\"\ndna3 = x * 2",
       {60},
       [](auto& s) { s.dna[3] = 255; }},
      {"dna below 0 percent", "slider: \"A\"\ndna3 = x - 10", {5}, [](auto& s) { s.dna[3] = 0; }},
      {"dna far out of range",
       "slider: \"A\"\ndna3 = x * 1e298\ndna4 = -x * 1e298",
       {100},
       [](auto& s) {
         // The formulas give 1e300 and -1e300. The range has to be applied before the conversion
         // to a byte, because converting a double outside the integer's range is undefined.
         s.dna[3] = 255;
         s.dna[4] = 0;
       }},
      {"slider above 100 plays x = 100",
       "slider: \"A\"\ngain = x",
       {150},
       [](auto& s) { s.knobs[kKnobGain] = 100; }},
      {"slider below 0 plays x = 0",
       "slider: \"A\"\ngain = x + 1",
       {-5},
       [](auto& s) { s.knobs[kKnobGain] = 1; }},
      {"knob clamped",
       "slider: \"A\"\ntreble = x * 1e300\nbass = -x",
       {100},
       [](auto& s) {
         // Knobs run from 0 to 100, so 1e302 ends at 100 and -100 ends at 0.
         s.knobs[kKnobTreble] = 100;
         s.knobs[kKnobBass] = 0;
       }},
      {"unrounded slider value",
       "slider: \"A\"\nmid = x",
       {33.25},
       [](auto& s) { s.knobs[kKnobMid] = 33.25; }},
      {"switch 1.5 selects position 2", dnaSwitch, {1.5}, [](auto& s) { s.dna[0] = 51; }},
      {"switch 2.5 selects position 3", dnaSwitch, {2.5}, [](auto& s) { s.dna[0] = 77; }},
      {"switch -0.4 selects position 0", dnaSwitch, {-0.4}, [](auto& s) { s.dna[0] = 0; }},
      {"switch beyond the last position", dnaSwitch, {9}, [](auto& s) { s.dna[0] = 77; }},
      {"switch 1e300 selects the last position",
       dnaSwitch,
       {1e300},
       [](auto& s) { s.dna[0] = 77; }},
      {"switch -1e300 selects position 0", dnaSwitch, {-1e300}, [](auto& s) { s.dna[0] = 0; }},
      {"section on above 0 only",
       "slider: \"A\"\npreamp1 = -1\npreamp1 = x - 50.25\npreamp2 = x - 50.5",
       {50.5},
       [](auto& s) { s.sections[kSectionPreamp2] = false; }},
      {"section off at 0",
       "slider: \"A\"\npreamp1 = x - 50\ntonestack = x - 50",
       {50},
       [](auto& s) {
         // Both formulas give 50 - 50 = 0, and a section is on only for a result strictly above 0.
         s.sections[kSectionPreamp1] = false;
         s.sections[kSectionToneStack] = false;
       }},
      {"switch turns a section off",
       "switch, 2: \"A\"\npreamp4 = 1, -1",
       {1},
       [](auto& s) { s.sections[kSectionPreamp4] = false; }},
      {"gains in decibels, clamped",
       "slider: \"A\"\ninputgain = x\noutputgain = -2 * x",
       {100},
       [](auto& s) {
         // Input gain stops at its upper limit of 24 dB, while -2 * 100 = -200 stops at the lower
         // limit for output gain, -120 dB.
         s.inputGainDb = 24;
         s.outputGainDb = -120;
       }},
      {"gains inside their range",
       "slider: \"A\"\ninputgain = x - 60\noutputgain = x - 70",
       {50},
       [](auto& s) {
         s.inputGainDb = -10;
         s.outputGainDb = -20;
       }},
      {"later mapping of the same control wins",
       "slider: \"A\"\ngain = x\ngain = 100 - x",
       {30},
       [](auto& s) { s.knobs[kKnobGain] = 70; }},
      {"second control wins",
       "slider: \"A\"\nmaster = x\nswitch, 3: \"B\"\nmaster = 5, 6, 7",
       {30, 2},
       [](auto& s) { s.knobs[kKnobMaster] = 7; }},
      {"switch items are not trimmed",
       "switch, 3: \"B\"\npresence = \t1 ,  2\t, 3 ",
       {1},
       [](auto& s) { s.knobs[kKnobPresence] = 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ControlsScript script = Parse(c.script);
    AmpSettings out;
    // A successful call has to clear a text left over from an earlier one.
    std::string error = "stale";
    ASSERT_TRUE(Apply(script, c.values, out, error)) << error;
    EXPECT_EQ(error, "");
    // The expectation starts from the design's own settings, and the row's change is then laid
    // over them.
    AmpSettings expected = DesignSettings();
    c.change(expected);
    ExpectEqual(out, expected);

    // The overload without a failure text gives the same result.
    AmpSettings quiet;
    ASSERT_TRUE(ApplyControlsScript(script, c.values, design, quiet));
    ExpectEqual(quiet, expected);
  }
}

// The limits hold for the design's own trims as well, even when the script has no controls that
// could touch them.
TEST_F(ApplyControlsScriptTest, ClampsTheDesignTrimsWithoutMappings) {
  design.inputGainDb = 30;
  design.outputGainDb = -200;
  AmpSettings out;
  std::string error;
  ASSERT_TRUE(Apply(ControlsScript{}, {}, out, error));
  EXPECT_EQ(out.inputGainDb, 24);
  EXPECT_EQ(out.outputGainDb, -120);

  // NaN compares false with everything, so it can slip through a careless clamp. Here it has to
  // end at the lower limit of each range.
  design.inputGainDb = std::nan("");
  design.outputGainDb = std::nan("");
  ASSERT_TRUE(Apply(ControlsScript{}, {}, out, error));
  EXPECT_EQ(out.inputGainDb, -24) << "a NaN trim never reaches the engine";
  EXPECT_EQ(out.outputGainDb, -120);
}

// The row stores a script object instead of text, because one row needs a script that the parser
// would refuse to build.
struct FailureCase {
  const char* what;
  ControlsScript script;
  std::vector<double> values;
  const char* message;
  // True where the call is refused before it writes anything: a script with an error or a wrong
  // number of values. False makes no promise about the output, which is then not checked.
  bool outUntouched;
};

ControlsScript ParsedOrFailed(const char* text) {
  ControlsScript script;
  // The return value is dropped on purpose, since a failed parse leaves its error in the script
  // and the application has to report it.
  ParseControlsScript(text, script);
  return script;
}

// A switch mapping with fewer items than positions: a parsed script cannot hold one.
ControlsScript ShortSwitchMapping() {
  ControlsScript script = ParsedOrFailed("switch, 4: \"S\"");
  ControlMapping mapping;
  mapping.target = kTargetKnob;
  mapping.index = kKnobGain;
  mapping.formula = "1, 2, 3";
  mapping.line = 9;
  script.controls[0].mappings.push_back(mapping);
  return script;
}

TEST_F(ApplyControlsScriptTest, ReportsFailures) {
  const double inf = std::numeric_limits<double>::infinity();
  const FailureCase cases[] = {
      {"script with a parse error",
       ParsedOrFailed("slider: \"A\"\ngain = 100/x"),
       {0},
       "Invalid slider formula: Division by zero in formula",
       true},
      {"one value too many",
       ParsedOrFailed("slider: \"A\""),
       {1, 2},
       "Player control values do not match the parsed script",
       true},
      {"values missing",
       ParsedOrFailed("slider: \"A\""),
       {},
       "Player control values do not match the parsed script",
       true},
      {"values for an empty script",
       ControlsScript{},
       {1},
       "Player control values do not match the parsed script",
       true},
      {"NaN value",
       ParsedOrFailed("slider: \"A\"\ngain = x"),
       {std::nan("")},
       "Player control value must be finite",
       false},
      {"infinite switch value",
       ParsedOrFailed("slider: \"A\"\nswitch, 2: \"B\""),
       {1, -inf},
       "Player control value must be finite",
       false},
      {"run-time division by zero",
       ParsedOrFailed("slider: \"A\"\n\ngain = 1/(x-50.5)"),
       {50.5},
       "Line 3: Division by zero in formula",
       false},
      {"run-time non-finite power",
       ParsedOrFailed("slider: \"A\"\nbass = (-1)^x"),
       {49.5},
       "Line 2: Formula result must be finite",
       false},
      {"missing switch value", ShortSwitchMapping(), {3}, "Line 9: Missing switch value", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AmpSettings out;
    // The marks 7 and -1 show whether the output was written; -1 lies outside the knob range, so
    // no successful application could leave it there.
    out.dna.fill(7);
    out.knobs.fill(-1);
    std::string error;
    EXPECT_FALSE(Apply(c.script, c.values, out, error));
    EXPECT_EQ(error, c.message);
    if (c.outUntouched) {
      EXPECT_EQ(out.dna[0], 7);
      EXPECT_EQ(out.knobs[0], -1);
    }
    AmpSettings quiet;
    EXPECT_FALSE(ApplyControlsScript(c.script, c.values, design, quiet));
  }
}

TEST_F(ApplyControlsScriptTest, SucceedsAtAValueBesideARunTimePole) {
  const ControlsScript script = Parse("slider: \"A\"\ngain = 50 + 1/(x-50.5)");
  AmpSettings out;
  std::string error;
  ASSERT_TRUE(Apply(script, {51.5}, out, error)) << error;
  // One step beside the pole the formula is harmless: 50 + 1 / (51.5 - 50.5) = 51.
  EXPECT_EQ(out.knobs[kKnobGain], 51);
}

// A slider rounds v * 100 / 127, so 63 and 64 both give 50. A switch divides the 128 controller
// values evenly by rounding down v * positions / 128: with 3 positions, 64 gives 1.5 and so
// position 1, and 127 gives 2.98 and so position 2.
TEST(ControlValueFromMIDICC, MapsControllerValuesOntoControls) {
  struct Case {
    const char* what;
    UserControlKind kind;
    std::int32_t positions;
    double at0, at63, at64, at127;
  };
  const Case cases[] = {
      {"slider", kControlSlider, 0, 0, 50, 50, 100},
      {"switch of 2", kControlSwitch, 2, 0, 0, 1, 1},
      {"switch of 3", kControlSwitch, 3, 0, 1, 1, 2},
      {"switch of 128", kControlSwitch, 128, 0, 63, 64, 127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UserControl control;
    control.kind = c.kind;
    control.positions = c.positions;
    EXPECT_EQ(ControlValueFromMIDICC(control, 0), c.at0);
    EXPECT_EQ(ControlValueFromMIDICC(control, 63), c.at63);
    EXPECT_EQ(ControlValueFromMIDICC(control, 64), c.at64);
    EXPECT_EQ(ControlValueFromMIDICC(control, 127), c.at127);
  }
}

TEST(ControlValueFromMIDICC, StaysInRangeForEveryValue) {
  // A control that is not filled in is expected to act as a slider.
  UserControl slider;
  UserControl wide;
  wide.kind = kControlSwitch;
  // The product 127 * 2147483647 does not fit in 32 bits, so this catches integer overflow; the
  // right answer is 2130706431.
  wide.positions = std::numeric_limits<std::int32_t>::max();  // only a hand-made control
  // Starting below 0 lets the first result pass the check that values never fall as the controller
  // rises.
  double previous = -1;
  for (int v = 0; v <= 127; ++v) {
    const double s = ControlValueFromMIDICC(slider, v);
    EXPECT_EQ(s, std::round(v * 100.0 / 127.0)) << v;
    EXPECT_GE(s, previous);
    previous = s;
  }
  EXPECT_EQ(ControlValueFromMIDICC(wide, 127), std::floor(127.0 * 2147483647.0 / 128.0));
  // Controller values outside 0..127 are held at the ends of the slider's range.
  EXPECT_EQ(ControlValueFromMIDICC(slider, 500), 100);
  EXPECT_EQ(ControlValueFromMIDICC(slider, -3), 0);
}

}  // namespace

}  // namespace vorlex
