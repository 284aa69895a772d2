/*
 * Feeds formula texts to EvaluateFormula and to FormulaEvaluator itself and checks the value, the
 * exact message and the state of the outputs. A row of the two tables either yields a value with
 * an empty error, or yields a message and leaves the result alone. The later tests cover what
 * those tables do not: a slice of a longer text, the limit of 64 nested levels, a host locale with
 * a decimal comma, and an x that is not finite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "design/formula_evaluator.h"
#include "support/german_locale.h"

namespace vorlex {

namespace {

// Expected values are compared with ==, so they must be the very double the evaluation gives;
// 0.1+0.2 is therefore written as a sum, not as 0.3. The rows also fix the grammar: 2^3^2 groups
// from the right as 2^9 = 512, -2^2 negates after the power and gives -4, and 0xA.8P1 is 10.5 * 2
// = 21.
struct ValueCase {
  const char* formula;
  double x;
  double expected;
};

// Formulas with their values; x is allowed in all of them.
const ValueCase kValueCases[] = {
    {"2+3*4", 0, 14},
    {"(2+3)*4", 0, 20},
    {"2^3^2", 0, 512},
    {"-2^2", 0, -4},
    {"2^-1", 0, 0.5},
    {"(-2)^2", 0, 4},
    {"x/2", 50, 25},
    {"X*2", 3, 6},
    {"1/0.0000001", 0, 10000000},
    {"0x10", 0, 16},
    {"0X1p-2", 0, 0.25},
    {"0x.8", 0, 0.5},
    {"0xA.8P1", 0, 21},
    {"1e2", 0, 100},
    {"1E+2", 0, 100},
    {"2.5e-1", 0, 0.25},
    {".5", 0, 0.5},
    {"5.", 0, 5},
    {"0.1+0.2", 0, 0.1 + 0.2},
    {" \t7\r\n ", 0, 7},
    {"\v7\f", 0, 7},
    {"+-3", 0, -3},
    {"- -3", 0, 3},
    {"++4", 0, 4},
    {"10-2-3", 0, 5},
    {"64/4/2", 0, 8},
    {"2*-x", 4, -8},
    {"1e-400", 0, 0},
    {"4e-320*1e300", 0, 4e-320 * 1e300},
    {"x^0.5", 16, 4},
    {"100/(x+1)", 0, 100},
    {"00000000000000000000000000000012", 0, 12},
    {"1.000000000000000000000000000000000000000001", 0, 1},
};

TEST(FormulaEvaluator, EvaluatesFormulas) {
  for (const auto& c : kValueCases) {
    SCOPED_TRACE(c.formula);
    // Neither this value nor the text below is a valid outcome, so an output left unwritten is
    // noticed.
    double result = -12345;
    std::string error = "stale";
    ASSERT_TRUE(EvaluateFormula(c.formula, c.x, true, result, error)) << error;
    EXPECT_EQ(result, c.expected);
    EXPECT_TRUE(error.empty());
  }
}

// The message must match in full. Words such as inf and nan are read as numbers and then fail as
// not finite, while "in" is no number. In 1/1e-400 the divisor underflows to 0 and counts as a
// division by zero.
struct ErrorCase {
  const char* formula;
  bool xAllowed;
  const char* message;
};

const ErrorCase kErrorCases[] = {
    {"x", false, "Switch values must be numeric constants"},
    {"1+X", false, "Switch values must be numeric constants"},
    {"1/0", true, "Division by zero in formula"},
    {"1/(2-2)", true, "Division by zero in formula"},
    {"1/-0", true, "Division by zero in formula"},
    {"1/1e-400", true, "Division by zero in formula"},
    {"10^400", true, "Formula result must be finite"},
    {"(-8)^0.5", true, "Formula result must be finite"},
    {"1e999", true, "Formula result must be finite"},
    {"1e308*10", true, "Formula result must be finite"},
    {"1e308+1e308", true, "Formula result must be finite"},
    {"-1e308-1e308", true, "Formula result must be finite"},
    {"0x1p99999", true, "Formula result must be finite"},
    {"inf", true, "Formula result must be finite"},
    {"INFINITY", true, "Formula result must be finite"},
    {"nan", true, "Formula result must be finite"},
    {"NaN(abc_1)", true, "Formula result must be finite"},
    {"", true, "Expected a number, 'x', or parenthesized expression"},
    {"   ", true, "Expected a number, 'x', or parenthesized expression"},
    {"*2", true, "Expected a number, 'x', or parenthesized expression"},
    {"2*", true, "Expected a number, 'x', or parenthesized expression"},
    {"abc", true, "Expected a number, 'x', or parenthesized expression"},
    {"in", true, "Expected a number, 'x', or parenthesized expression"},
    {".", true, "Expected a number, 'x', or parenthesized expression"},
    {"()", true, "Expected a number, 'x', or parenthesized expression"},
    {"2^", true, "Expected a number, 'x', or parenthesized expression"},
    {"(1+2", true, "Missing ')' in formula"},
    {"((1)", true, "Missing ')' in formula"},
    {"2 3", true, "Unexpected character in formula"},
    {"2x", true, "Unexpected character in formula"},
    {"1e", true, "Unexpected character in formula"},
    {"3)", true, "Unexpected character in formula"},
    {"0x", true, "Unexpected character in formula"},
    {"1,5", true, "Unexpected character in formula"},
    {"nan(", true, "Formula result must be finite"},
    // Only the first error met from the left counts.
    {"1/0 + (2", true, "Division by zero in formula"},
    {"(x/0", false, "Switch values must be numeric constants"},
    {"10^400/0", true, "Formula result must be finite"},
};

TEST(FormulaEvaluator, ReportsTheFirstError) {
  for (const auto& c : kErrorCases) {
    SCOPED_TRACE(c.formula);
    double result = -12345;
    std::string error;
    EXPECT_FALSE(EvaluateFormula(c.formula, 1, c.xAllowed, result, error));
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(result, -12345) << "the result is written only on success";
  }
}

// The range is half-open: positions 2 to 6 hold " 2*3 ", so the commas at 1 and 7 must stay
// unseen.
TEST(FormulaEvaluator, EvaluatesOnlyItsRangeOfTheText) {
  const std::string text = "1, 2*3 ,4";
  FormulaEvaluator evaluator;
  evaluator.text = text;
  evaluator.begin = 2;
  evaluator.end = 7;
  evaluator.xAllowed = false;
  double result = 0;
  ASSERT_TRUE(evaluator.Evaluate(result));
  EXPECT_EQ(result, 6);
  EXPECT_EQ(evaluator.error, nullptr);

  // A number must end at `end` even when the text goes on with digits.
  const std::string digits = "12345";
  // The same object is used again with a new text and range. The result 23 shows that reading
  // starts at index 1 and stops before index 3.
  evaluator.text = digits;
  evaluator.begin = 1;
  evaluator.end = 3;
  ASSERT_TRUE(evaluator.Evaluate(result));
  EXPECT_EQ(result, 23);
}

// Nested(2, "(", "1", ")") gives "((1))". An empty close builds a chain of prefixes such as "--1".
std::string Nested(int levels, const char* open, const char* inner, const char* close) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  s += inner;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

TEST(FormulaEvaluator, BoundsTheNestingDepth) {
  struct Case {
    std::string what;
    std::string formula;
    bool ok;
  };
  // Powers group from the right, so each further ^1 sits one level deeper than the one before.
  std::string powers64 = "1";
  for (int i = 0; i < 64; ++i) powers64 += "^1";
  // Parentheses, negations and powers share the same limit: 64 levels pass and 65 fail. The rows
  // with 100000 levels show that the descent stops long before the text ends, and the unclosed one
  // that the depth is reported ahead of the missing ')'.
  const Case cases[] = {
      {"64 parentheses", Nested(64, "(", "1", ")"), true},
      {"65 parentheses", Nested(65, "(", "1", ")"), false},
      {"64 negations", Nested(64, "-", "1", ""), true},
      {"65 negations", Nested(65, "-", "1", ""), false},
      {"64 powers", powers64, true},
      {"65 powers", powers64 + "^1", false},
      {"100000 parentheses", Nested(100000, "(", "1", ")"), false},
      {"100000 negations", Nested(100000, "- ", "1", ""), false},
      {"unclosed 100000", Nested(100000, "(", "", ""), false},
      {"many plus signs are no nesting", Nested(100000, "+", "1", ""), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    double result = 0;
    std::string error;
    EXPECT_EQ(EvaluateFormula(c.formula, 0, true, result, error), c.ok);
    EXPECT_EQ(error, c.ok ? "" : "Formula is nested more than 64 levels deep");
  }
}

TEST(FormulaEvaluator, ReadsNumbersInTheCLocaleWhateverTheHostSet) {
  test::GermanNumericLocale german;
  // Without that locale a parser that follows the host's settings would pass as well, so the test
  // would prove nothing.
  if (!german.active()) GTEST_SKIP() << "no German locale installed";
  double result = 0;
  std::string error;
  ASSERT_TRUE(EvaluateFormula("0.5 + 1e-1 + 0x.8", 0, true, result, error)) << error;
  EXPECT_EQ(result, 0.5 + 0.1 + 0.5);
  // A parser that followed the German locale would take this as one half; here the number ends
  // after 0 and the comma is left over.
  EXPECT_FALSE(EvaluateFormula("0,5", 0, true, result, error));
  EXPECT_EQ(error, "Unexpected character in formula");
}

// The NaN comes from the caller and not from the text, so the check on the final value has to
// catch it.
TEST(FormulaEvaluator, ANonFiniteXFailsAtTheEnd) {
  double result = 0;
  std::string error;
  EXPECT_FALSE(EvaluateFormula("x", std::nan(""), true, result, error));
  EXPECT_EQ(error, "Formula result must be finite");
}

}  // namespace

}  // namespace vorlex
