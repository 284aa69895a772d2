/*
 * Checks the script parser with tables: each script is parsed, Describe flattens the resulting
 * controls into one line of text, and that text is compared with the row. Error rows also give the
 * failing line, the exact message and the controls kept from earlier lines. The output object is
 * filled with stale data before each table parse, so a parser that appends or forgets to reset is
 * caught. Separate tests cover stopping at the first error, number parsing under a German locale,
 * and the trimming and quoting helpers.
 */
#include <gtest/gtest.h>

#include <string>

#include "design/controls_script.h"
#include "support/german_locale.h"

namespace vorlex {

namespace {

// A compact description of the parsed controls, so that a table row states them all:
//   slider "Drive" cc7 {knob0 = x @2}
//   switch/3 "Voice" (Warm|Bright|Hot) {section1 = 1, 0, 1 @5}
std::string Describe(const ControlsScript& script) {
  // Indexed directly by the mapping's target value, so the order here has to follow the order of
  // the target constants.
  static const char* kTargets[] = {"dna", "knob", "section", "inputgain", "outputgain"};
  std::string s;
  for (const UserControl& c : script.controls) {
    if (!s.empty()) s += "; ";
    s += c.kind == kControlSlider ? "slider" : "switch/" + std::to_string(c.positions);
    s += " \"" + c.name + "\"";
    // The controller is written only when one is assigned, which keeps a control without one
    // distinct from a control on cc0.
    if (c.hasMidiCC) s += " cc" + std::to_string(c.midiCC);
    // A switch without names gets no brackets at all, so missing names cannot be mistaken for
    // empty ones.
    if (!c.positionNames.empty()) {
      s += " (";
      for (std::size_t i = 0; i < c.positionNames.size(); ++i) {
        s += (i ? "|" : "") + c.positionNames[i];
      }
      s += ")";
    }
    for (const ControlMapping& m : c.mappings) {
      s += std::string(" {") + kTargets[m.target];
      // The two gains have no index and hold a negative one, so they print as a bare name, while
      // knob 0 prints as knob0.
      if (m.index >= 0) s += std::to_string(m.index);
      // The formula is printed as the text that was stored, not as a value, so the rows also show
      // which spaces the parser keeps.
      s += " = " + m.formula + " @" + std::to_string(m.line) + "}";
    }
  }
  return s;
}

// The expected controls are written in the format of Describe, and an empty string means that no
// control was parsed.
struct ValidCase {
  const char* what;
  const char* script;
  const char* controls;
};

const ValidCase kValidCases[] = {
    {"empty script", "", ""},
    {"comments and blank lines", "# a comment\n\n   \n\t# another\r\n", ""},
    {"slider with a knob mapping and a controller", "slider: \"Drive\"\ngain = x\n[cc7]",
     "slider \"Drive\" cc7 {knob0 = x @2}"},
    {"windows line ends count every line",
     "# head\r\n\r\nslider : \"Drive\"\r\n  [cc7]\r\ngain = x\r\n",
     "slider \"Drive\" cc7 {knob0 = x @5}"},
    {"switch with names and a section list",
     "switch, 3: \"Voice\", \"Warm\", \"Bright\", \"Hot\"\npreamp2 = 1, 0, 1",
     "switch/3 \"Voice\" (Warm|Bright|Hot) {section1 = 1, 0, 1 @2}"},
    {"switch without names", "switch,2:\"Boost\"\noutputgain = 0, 6",
     "switch/2 \"Boost\" {outputgain = 0, 6 @2}"},
    {"switch of 128 positions", "switch, 128: \"Wide\"", "switch/128 \"Wide\""},
    {"count with a plus sign", "switch, +2: \"A\"", "switch/2 \"A\""},
    {"every kind of target",
     "slider: \"All\"\ndna0 = x\ndna72=x\ndna 5 = x\nbass = x\nmid=x\ntreble=x\nmaster=x\n"
     "resonance=x\npresence=x\npreamp1=x\npreamp3=x\npreamp4=x\ntonestack=x\npoweramp=x\n"
     "inputgain = x/10\noutputgain=-x",
     "slider \"All\" {dna0 = x @2} {dna72 = x @3} {dna5 = x @4} {knob1 = x @5} {knob2 = x @6} "
     "{knob3 = x @7} {knob4 = x @8} {knob5 = x @9} {knob6 = x @10} {section0 = x @11} "
     "{section2 = x @12} {section3 = x @13} {section4 = x @14} {section5 = x @15} "
     "{inputgain = x/10 @16} {outputgain = -x @17}"},
    {"escapes in names", "slider: \"Say \\\"hi\\\"\\n\\\\ \"", "slider \"Say \"hi\"\n\\ \""},
    {"name keeps inner spaces", "slider: \"  Big Drive \"", "slider \"  Big Drive \""},
    {"mappings and controller in any order; two controls",
     "slider: \"A\"\n[cc1]\nmaster = 100 - x\nswitch, 2: \"B\"\ngain = 0, 100\n[cc 127]",
     "slider \"A\" cc1 {knob4 = 100 - x @3}; switch/2 \"B\" cc127 {knob0 = 0, 100 @5}"},
    {"formula split at the first '='", "slider: \"A\"\n  gain  =  x   \n",
     "slider \"A\" {knob0 = x @2}"},
    {"slider formula valid at every integer x", "slider: \"A\"\ngain = 100/(x+1)",
     "slider \"A\" {knob0 = 100/(x+1) @2}"},
    {"unrounded pole passes the parser", "slider: \"A\"\ngain = 1/(x-50.5)",
     "slider \"A\" {knob0 = 1/(x-50.5) @2}"},
    {"switch values are constant formulas", "switch, 3: \"A\"\ndna3 = 2*10, (1+1)^2, -0x10",
     "switch/3 \"A\" {dna3 = 2*10, (1+1)^2, -0x10 @2}"},
};

TEST(ControlsScriptParser, ParsesValidScripts) {
  for (const auto& c : kValidCases) {
    SCOPED_TRACE(c.what);
    ControlsScript out;
    // Both fields start with wrong contents, so the checks for 0 and an empty text prove that a
    // successful parse resets them.
    out.errorLine = 99;
    out.error = "stale";
    // ASSERT ends the whole test at the first row that does not parse, since its controls would
    // mean nothing; the trace names that row.
    ASSERT_TRUE(ParseControlsScript(c.script, out)) << out.errorLine << ": " << out.error;
    EXPECT_EQ(out.errorLine, 0u);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(Describe(out), c.controls);
  }
}

// A row fixes the exact message, so rewording one in the parser means changing its rows here.
struct ErrorCase {
  const char* what;
  const char* script;
  std::size_t line;
  const char* message;
  const char* controls;  // what is kept of the controls before the failing line
};

const ErrorCase kErrorCases[] = {
    {"slider without colon", "slider \"A\"", 1, "Expected ':' after slider declaration", ""},
    {"slider prefix of a longer word", "sliders: \"A\"", 1, "Expected ':' after slider declaration",
     ""},
    {"switch without colon", "switch, 2 \"A\"", 1, "Expected ':' after switch declaration", ""},
    {"switch count empty", "switch,: \"A\"", 1, "Invalid switch position count", ""},
    {"switch count a word", "switch, two: \"A\"", 1, "Invalid switch position count", ""},
    {"switch count beyond 32 bits", "switch, 99999999999: \"A\"", 1,
     "Invalid switch position count", ""},
    {"switch count 1", "switch, 1: \"A\"", 1, "Switch must have at least two positions", ""},
    {"switch count negative", "switch, -3: \"A\"", 1, "Switch must have at least two positions",
     ""},
    {"switch count with trailing text", "switch, 3x: \"A\"", 1,
     "Switch must have at least two positions", ""},
    {"switch count 129", "switch, 129: \"A\"", 1, "Switch can have at most 128 positions", ""},
    {"switch count 2000000000", "switch, 2000000000: \"A\"", 1,
     "Switch can have at most 128 positions", ""},
    {"name unquoted", "slider: Drive", 1, "Control name must be enclosed in double quotes", ""},
    {"name missing", "slider:", 1, "Control name must be enclosed in double quotes", ""},
    {"name unclosed", "slider: \"Drive", 1, "Control name must be enclosed in double quotes", ""},
    {"name ends in a backslash", "slider: \"Drive\\\"", 1,
     "Control name must be enclosed in double quotes", ""},
    {"name empty", "slider: \"\"", 1, "Control name must be enclosed in double quotes", ""},
    {"name blank", "slider: \"  \t \"", 1, "Control name must be enclosed in double quotes", ""},
    {"text after slider name", "slider: \"A\" x", 1, "Unexpected text after control name", ""},
    {"comma after slider name", "slider: \"A\", \"B\"", 1, "Unexpected text after control name",
     ""},
    {"second quoted text without comma", "switch, 2: \"A\" \"x\" \"y\"", 1,
     "Unexpected text after control name", ""},
    {"position name unquoted", "switch, 2: \"A\", x, \"y\"", 1,
     "Switch position names must be non-empty quoted strings", ""},
    {"position name blank", "switch, 2: \"A\", \" \", \"y\"", 1,
     "Switch position names must be non-empty quoted strings", ""},
    {"trailing comma after names", "switch, 2: \"A\", \"x\", \"y\",", 1,
     "Switch position names must be non-empty quoted strings", ""},
    {"position names not comma-separated", "switch, 2: \"A\", \"x\" ; \"y\"", 1,
     "Switch position names must be comma-separated", ""},
    {"three names for two positions", "switch, 2: \"A\", \"x\", \"y\", \"z\"", 1,
     "Switch must provide one position name per position", ""},
    {"one name for two positions", "switch, 2: \"A\", \"x\"", 1,
     "Switch must provide one position name per position", ""},
    {"controller before a control", "# c\n[cc7]", 2,
     "MIDI CC assignment must follow a control declaration", ""},
    {"controller in capitals", "slider: \"A\"\n[CC5]", 2,
     "Expected MIDI assignment in the form [ccN]", "slider \"A\""},
    {"controller without number", "slider: \"A\"\n[cc]", 2,
     "Expected MIDI assignment in the form [ccN]", "slider \"A\""},
    {"empty brackets", "slider: \"A\"\n[]", 2, "Expected MIDI assignment in the form [ccN]",
     "slider \"A\""},
    {"controller not a number", "slider: \"A\"\n[ccx]", 2, "Invalid MIDI CC number",
     "slider \"A\""},
    {"controller 128", "slider: \"A\"\n[cc128]", 2, "MIDI CC must be between 0 and 127",
     "slider \"A\""},
    {"controller negative", "slider: \"A\"\n[cc-1]", 2, "MIDI CC must be between 0 and 127",
     "slider \"A\""},
    {"controller with trailing space", "slider: \"A\"\n[cc7 ]", 2,
     "MIDI CC must be between 0 and 127", "slider \"A\""},
    {"second controller", "slider: \"A\"\n[cc7]\n[cc8]", 3,
     "A control can have only one MIDI CC assignment", "slider \"A\" cc7"},
    {"mapping before a control", "gain = x", 1, "Mapping must follow a control declaration", ""},
    {"mapping without '='", "slider: \"A\"\ngain x", 2, "Expected a target = formula mapping",
     "slider \"A\""},
    {"mapping without target", "slider: \"A\"\n = x", 2, "Mapping target and value are required",
     "slider \"A\""},
    {"mapping without formula", "slider: \"A\"\ngain =  ", 2,
     "Mapping target and value are required", "slider \"A\""},
    {"dna without index", "slider: \"A\"\ndna = x", 2, "Invalid DNA target index", "slider \"A\""},
    {"dna index a word", "slider: \"A\"\ndnax = x", 2, "Invalid DNA target index", "slider \"A\""},
    {"dna 73", "slider: \"A\"\ndna73 = x", 2, "DNA target index must be between 0 and 72",
     "slider \"A\""},
    {"dna -1", "slider: \"A\"\ndna-1 = x", 2, "DNA target index must be between 0 and 72",
     "slider \"A\""},
    {"dna with trailing text", "slider: \"A\"\ndna7x = x", 2,
     "DNA target index must be between 0 and 72", "slider \"A\""},
    {"targets are case-sensitive", "slider: \"A\"\nGain = x", 2,
     "Unknown target; use dna0\u2013dna72, an amp knob name, inputgain, outputgain, or a section "
     "name",
     "slider \"A\""},
    {"document spelling of a section", "slider: \"A\"\ntoneStack = x", 2,
     "Unknown target; use dna0\u2013dna72, an amp knob name, inputgain, outputgain, or a section "
     "name",
     "slider \"A\""},
    {"empty switch item", "switch, 3: \"A\"\npreamp1 = 1,,0", 2,
     "Switch values must be non-empty and comma-separated", "switch/3 \"A\""},
    {"x in a switch value", "switch, 2: \"A\"\ngain = 0, x", 2,
     "Invalid switch value: Switch values must be numeric constants", "switch/2 \"A\""},
    {"bad switch value", "switch, 2: \"A\"\ngain = 1/0, 1", 2,
     "Invalid switch value: Division by zero in formula", "switch/2 \"A\""},
    {"too few switch values", "switch, 3: \"A\"\npreamp1 = 1, 0", 2,
     "Switch mapping must provide one value per position", "switch/3 \"A\""},
    {"too many switch values", "switch, 2: \"A\"\npreamp1 = 1, 0, 1", 2,
     "Switch mapping must provide one value per position", "switch/2 \"A\""},
    {"slider formula fails at x = 0", "slider: \"A\"\ngain = 100/x", 2,
     "Invalid slider formula: Division by zero in formula", "slider \"A\""},
    {"slider formula fails at x = 50", "slider: \"A\"\ngain = 1/(x-50)", 2,
     "Invalid slider formula: Division by zero in formula", "slider \"A\""},
    {"slider formula malformed", "slider: \"A\"\ngain = 2x", 2,
     "Invalid slider formula: Unexpected character in formula", "slider \"A\""},
    {"slider formula nested too deep",
     "slider: \"A\"\ngain = ((((((((((((((((((((((((((((((((((((((((("
     "((((((((((((((((((((((((x)))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))",
     2, "Invalid slider formula: Formula is nested more than 64 levels deep", "slider \"A\""},
    {"error on line 7 keeps what came before",
     "slider: \"A\"\ngain = x\n[cc1]\nswitch, 2: \"B\"\n# note\nbass = 0, 1\nbass = 0\nmid = 1, 0",
     7, "Switch mapping must provide one value per position",
     "slider \"A\" cc1 {knob0 = x @2}; switch/2 \"B\" {knob1 = 0, 1 @6}"},
    {"failing declaration is not kept", "slider: \"A\"\nswitch, 1: \"B\"", 2,
     "Switch must have at least two positions", "slider \"A\""},
};

TEST(ControlsScriptParser, ReportsTheFirstErrorWithItsLine) {
  for (const auto& c : kErrorCases) {
    SCOPED_TRACE(c.what);
    ControlsScript out;
    out.controls.resize(3);  // replaced, not appended to
    // EXPECT lets the remaining rows run after a mismatch, unlike the ASSERT in the test of valid
    // scripts.
    EXPECT_FALSE(ParseControlsScript(c.script, out));
    EXPECT_EQ(out.errorLine, c.line);
    EXPECT_EQ(out.error, c.message);
    // What was parsed before the error stays available, so this text is often not empty even
    // though the parse failed.
    EXPECT_EQ(Describe(out), c.controls);
  }
}

TEST(ControlsScriptParser, LaterLinesAreNotRead) {
  ControlsScript out;
  EXPECT_FALSE(ParseControlsScript("slider: \"A\"\ngain = \nbogus\nswitch, 1: \"B\"", out));
  EXPECT_EQ(out.errorLine, 2u);
  EXPECT_EQ(out.error, "Mapping target and value are required");
}

TEST(ControlsScriptParser, TheUnknownTargetMessageCarriesAnEnDash) {
  ControlsScript out;
  ParseControlsScript("slider: \"A\"\nfoo = 1", out);
  // The dash is spelled as its three UTF-8 bytes, so the check does not depend on how the compiler
  // encodes the character. The literal is split because a hex escape takes in every hex digit that
  // follows it: without the break, the d of dna72 would become part of \x93.
  EXPECT_NE(out.error.find("dna0\xE2\x80\x93"
                           "dna72"),
            std::string::npos);
}

// German numbers use a decimal comma. A reader that follows the locale, as strtod does, would stop
// at the point in 0.5 and leave '.5' behind as stray text, so a script valid on one machine would
// fail on another.
TEST(ControlsScriptParser, ParsesNumbersInTheCLocaleWhateverTheHostSet) {
  test::GermanNumericLocale german;
  // Without the locale the parses below would prove nothing, so the test is reported as skipped
  // and not as passed.
  if (!german.active()) GTEST_SKIP() << "no German locale installed";
  ControlsScript out;
  // One script holds switch constants and the other a slider formula, so number reading is checked
  // for both kinds of control.
  EXPECT_TRUE(ParseControlsScript("switch, 2: \"A\"\ngain = 0.5, 1e1", out)) << out.error;
  EXPECT_TRUE(ParseControlsScript("slider: \"A\"\ngain = x * 0.25", out)) << out.error;
}

TEST(ControlsScriptParser, TrimsAndReadsQuotedStrings) {
  // Only space, tab, carriage return and line feed are stripped, in any order and at both ends;
  // the space between a and b stays.
  EXPECT_EQ(TrimWhitespace(" \t\r\n a b \n\r\t "), "a b");
  EXPECT_EQ(TrimWhitespace("\va\f"), "\va\f");  // vertical tab and form feed stay

  std::string value = "old";
  // The position is both input and output: reading starts there, and success moves it just past
  // the closing quote so the caller can go on with the rest of the line.
  std::size_t pos = 0;
  // The opening quote may follow white space, and here that includes a vertical tab, which
  // TrimWhitespace would leave in place.
  const std::string text = " \v\"one\\\"two\" rest";
  ASSERT_TRUE(ReadQuotedString(text, pos, value));
  // The escaped quote is decoded to a plain one and does not end the string.
  EXPECT_EQ(value, "one\"two");
  EXPECT_EQ(text.substr(pos), " rest");

  pos = 0;
  // The blank test applies to the decoded text: the two characters of the escape turn into one
  // line feed, which trims to nothing.
  EXPECT_FALSE(ReadQuotedString("\"\\n\"", pos, value));  // only a line feed: blank
  // A failed read changes neither the position nor the value, so the caller still has the state
  // from before the call.
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(value, "one\"two");
}

}  // namespace

}  // namespace vorlex
