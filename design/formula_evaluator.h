#pragma once
// Evaluates one formula of the user-controls script in double precision.
//
// Grammar (white space may stand before any token):
//   expression := term { ("+" | "-") term }
//   term       := unary { ("*" | "/") unary }
//   unary      := { "+" } ( "-" unary | primary [ "^" unary ] )
//   primary    := "(" expression ")" | "x" | "X" | number
// so power binds tighter than negation and is right-associative (-2^2 = -4, 2^3^2 = 512).
// Numbers follow the C library's strtod syntax in the "C" locale (decimal, hexadecimal
// with an optional binary exponent, inf, infinity, nan), whatever locale the host set.
//
// Real-time safe: an evaluation never allocates, on success or failure, as long as the
// caller uses Evaluate(double&); the message of a failure is a static text in `error`.
// Each evaluation uses its own object; any thread may evaluate.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlex {

// Nesting of parentheses, negations and powers deeper than this is refused, so that a
// formula from a design file or a host project cannot exhaust the stack.
constexpr int kFormulaMaxNesting = 64;

struct FormulaEvaluator {
  std::string_view text;  // holds the formula (not owned)
  double x = 0.0;         // the value substituted for x
  std::size_t begin = 0;  // the formula is text[begin, end)
  std::size_t cursor = 0;
  std::size_t end = 0;
  bool xAllowed = true;         // false for switch values, which must be constants
  const char* error = nullptr;  // the first error met (static text); null while none
  int depth = 0;                // current nesting of unary steps

  // Evaluates text[begin, end). On success `result` holds the value, `error` is null and
  // true is returned; on failure `error` holds one message. Never allocates.
  bool Evaluate(double& result);

  // As above; on success `errorText` is emptied, on failure it takes the message (which
  // allocates only when its capacity is too small). Not for the audio thread unless
  // `errorText` was reserved in advance (kFormulaMessageMaxLength).
  bool Evaluate(double& result, std::string& errorText);

  bool ParseExpression(double& value);
  bool ParseTerm(double& value);
  bool ParseUnary(double& value);
  bool ParsePrimary(double& value);

 private:
  bool Fail(const char* message);
  void SkipWhitespace();
  bool AtEnd() const { return cursor >= end; }
  char Peek() const { return cursor < end ? text[cursor] : '\0'; }
  bool ReadNumber(double& value);
};

// The messages of the evaluator.
inline constexpr const char* kFormulaUnexpectedCharacter = "Unexpected character in formula";
inline constexpr const char* kFormulaNotFinite = "Formula result must be finite";
inline constexpr const char* kFormulaDivisionByZero = "Division by zero in formula";
inline constexpr const char* kFormulaMissingParen = "Missing ')' in formula";
inline constexpr const char* kFormulaSwitchNotConstant = "Switch values must be numeric constants";
inline constexpr const char* kFormulaExpectedOperand =
    "Expected a number, 'x', or parenthesized expression";
inline constexpr const char* kFormulaInvalid = "Invalid formula";
inline constexpr const char* kFormulaTooDeep = "Formula is nested more than 64 levels deep";

// The longest message above, in bytes.
constexpr std::size_t kFormulaMessageMaxLength = 51;

// Evaluates a whole string; a convenience for the parser and tests.
bool EvaluateFormula(std::string_view formula, double x, bool xAllowed, double& result,
                     std::string& errorText);

}  // namespace vorlex
