/*
 * Evaluates an arithmetic formula by recursive descent straight over the characters, without a
 * token list or tree. Evaluate resets the cursor, error and depth, then ParseExpression,
 * ParseTerm, ParseUnary and ParsePrimary call each other from the loosest binding to the tightest,
 * each leaving its value in a reference and moving the shared cursor past what it read. ReadNumber
 * measures a literal itself before std::from_chars converts it. A false return passes up through
 * all callers unchanged, and Evaluate copies the value to the caller's result only at the very
 * end.
 */
#include "design/formula_evaluator.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace vorlex {

namespace {

constexpr std::size_t Length(const char* text) {
  return std::char_traits<char>::length(text);
}
// The equality ties the constant to the longest text, so a buffer reserved with it holds the
// message without growing; lengthening a message past it stops the build.
static_assert(Length(kFormulaExpectedOperand) == kFormulaMessageMaxLength);
static_assert(Length(kFormulaSwitchNotConstant) <= kFormulaMessageMaxLength &&
              Length(kFormulaTooDeep) <= kFormulaMessageMaxLength &&
              Length(kFormulaUnexpectedCharacter) <= kFormulaMessageMaxLength &&
              Length(kFormulaNotFinite) <= kFormulaMessageMaxLength &&
              Length(kFormulaDivisionByZero) <= kFormulaMessageMaxLength &&
              Length(kFormulaMissingParen) <= kFormulaMessageMaxLength);

bool IsFormulaSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
  return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when text[pos, end) starts with `word` in any letter case.
bool StartsWithNoCase(std::string_view text, std::size_t pos, std::size_t end,
                      std::string_view word) {
  // The subtraction is unsigned, so pos must not exceed end. `word` must be given in lower case,
  // as only the text is folded.
  if (end - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (LowerAscii(text[pos + i]) != word[i]) return false;
  }
  return true;
}

// Reads an optional sign and decimal digits at text[pos, end) as an exponent; saturates
// far beyond any double's range. Returns false (and leaves pos) when there is no digit.
bool ReadExponent(std::string_view text, std::size_t& pos, std::size_t end,
                  std::int64_t& exponent) {
  std::size_t p = pos;
  bool negative = false;
  if (p < end && (text[p] == '+' || text[p] == '-')) {
    negative = text[p] == '-';
    ++p;
  }
  if (p >= end || !IsDecimalDigit(text[p])) return false;
  std::int64_t value = 0;
  while (p < end && IsDecimalDigit(text[p])) {
    // Digits past the cap are still consumed but no longer counted, so the value stays below
    // 1000000000 and cannot overflow however long the exponent is.
    if (value < 100000000) value = value * 10 + (text[p] - '0');
    ++p;
  }
  exponent = negative ? -value : value;
  pos = p;
  return true;
}

// A scanned mantissa: its digit count and, when a digit is not zero, the place of the
// first non-zero digit as an exponent of the base (123.4 gives 2, 0.05 gives -2).
struct MantissaScan {
  std::size_t digits = 0;
  bool nonZero = false;
  std::int64_t leadExponent = 0;
};

// Leading zeros count as digits but not as the leading place: 0012.5 has four integer digits with
// the first non-zero one at index 2, so the exponent is 4 - 2 - 1 = 1. A second point ends the
// scan. A lone "." moves pos yet gives no digits, so the caller must check the count.
MantissaScan ScanMantissa(std::string_view text, std::size_t& pos, std::size_t end, bool hex) {
  MantissaScan scan;
  std::int64_t integerDigits = 0;
  std::int64_t fractionDigits = 0;
  std::int64_t firstInteger = -1;   // 0-based index among the integer digits
  std::int64_t firstFraction = -1;  // 1-based index among the fraction digits
  bool seenPoint = false;
  while (pos < end) {
    const char c = text[pos];
    if (hex ? IsHexDigit(c) : IsDecimalDigit(c)) {
      ++scan.digits;
      const bool nonZero = c != '0';
      if (!seenPoint) {
        if (nonZero && firstInteger < 0) firstInteger = integerDigits;
        ++integerDigits;
      } else {
        ++fractionDigits;
        if (nonZero && firstInteger < 0 && firstFraction < 0) firstFraction = fractionDigits;
      }
      ++pos;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
      ++pos;
    } else {
      break;
    }
  }
  if (firstInteger >= 0) {
    scan.nonZero = true;
    scan.leadExponent = integerDigits - firstInteger - 1;
  } else if (firstFraction >= 0) {
    scan.nonZero = true;
    scan.leadExponent = -firstFraction;
  }
  return scan;
}

bool IsNanTagCharacter(char c) {
  return IsDecimalDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

// Keeps the first message, which comes from the innermost failure, and returns false so that a
// caller can fail in one statement.
bool FormulaEvaluator::Fail(const char* message) {
  if (error == nullptr) error = message;
  return false;
}

void FormulaEvaluator::SkipWhitespace() {
  while (cursor < end && IsFormulaSpace(text[cursor])) ++cursor;
}

bool FormulaEvaluator::Evaluate(double& result) {
  if (end > text.size()) end = text.size();
  if (begin > end) begin = end;
  cursor = begin;
  error = nullptr;
  depth = 0;
  double value = 0.0;
  if (!ParseExpression(value)) {
    if (error == nullptr) error = kFormulaInvalid;
    return false;
  }
  SkipWhitespace();
  // Parsing stops quietly at the first character that cannot continue the expression, so leftovers
  // show up here: "2x" reads 2 and then stops at the x.
  if (cursor != end) {
    error = kFormulaUnexpectedCharacter;
    return false;
  }
  // The operators check their own results, but a formula that is just "x" returns the caller's
  // value unchecked, and that may be infinite or NaN.
  if (!std::isfinite(value)) {
    error = kFormulaNotFinite;
    return false;
  }
  result = value;
  return true;
}

bool FormulaEvaluator::Evaluate(double& result, std::string& errorText) {
  if (Evaluate(result)) {
    errorText.clear();
    return true;
  }
  // `error` cannot be null here, because the other overload puts in kFormulaInvalid when a parse
  // fails without a message.
  errorText.assign(error);
  return false;
}

// The loop folds each term into the value at once, which makes the operators left-associative:
// 10-4-3 gives 6, then 3. A sum that overflows fails at that step, before a later term could hide
// it.
bool FormulaEvaluator::ParseExpression(double& value) {
  if (!ParseTerm(value)) return false;
  for (;;) {
    SkipWhitespace();
    const char op = Peek();
    if (op != '+' && op != '-') return true;
    ++cursor;
    double rhs = 0.0;
    if (!ParseTerm(rhs)) return false;
    value = op == '+' ? value + rhs : value - rhs;
    if (!std::isfinite(value)) return Fail(kFormulaNotFinite);
  }
}

bool FormulaEvaluator::ParseTerm(double& value) {
  if (!ParseUnary(value)) return false;
  for (;;) {
    SkipWhitespace();
    const char op = Peek();
    if (op != '*' && op != '/') return true;
    ++cursor;
    double rhs = 0.0;
    if (!ParseUnary(rhs)) return false;
    if (op == '/') {
      // This also catches -0.0, and a divisor too small for a double, since ReadNumber turns
      // 1e-400 into zero.
      if (rhs == 0.0) return Fail(kFormulaDivisionByZero);
      value /= rhs;
    } else {
      value *= rhs;
    }
    if (!std::isfinite(value)) return Fail(kFormulaNotFinite);
  }
}

bool FormulaEvaluator::ParseUnary(double& value) {
  // Every nesting (parenthesis, negation, power) passes through here once.
  if (depth > kFormulaMaxNesting) return Fail(kFormulaTooDeep);
  // The guard undoes this on every return path, so depth counts only the active calls and not the
  // operands already read. The outermost call enters at 0, so 64 nested parentheses pass and a
  // 65th is refused.
  ++depth;
  struct DepthGuard {
    int& d;
    ~DepthGuard() { --d; }
  } guard{depth};

  SkipWhitespace();
  // Plus signs are skipped in a loop and use up no nesting.
  while (Peek() == '+') {
    ++cursor;
    SkipWhitespace();
  }
  if (Peek() == '-') {
    ++cursor;
    // The operand is read by this same method, power included, before the sign is applied: -2^2
    // computes 4 and then negates it.
    if (!ParseUnary(value)) return false;
    value = -value;
    return true;
  }
  if (!ParsePrimary(value)) return false;
  SkipWhitespace();
  if (Peek() == '^') {
    ++cursor;
    double exponent = 0.0;
    // Reading the exponent as a unary gives right associativity, 2^3^2 being 2^9, and also permits
    // a signed exponent such as 2^-1.
    if (!ParseUnary(exponent)) return false;
    value = std::pow(value, exponent);
    if (!std::isfinite(value)) return Fail(kFormulaNotFinite);
  }
  return true;
}

bool FormulaEvaluator::ParsePrimary(double& value) {
  SkipWhitespace();
  if (AtEnd()) return Fail(kFormulaExpectedOperand);
  const char c = Peek();
  if (c == '(') {
    ++cursor;
    if (!ParseExpression(value)) return false;
    SkipWhitespace();
    if (Peek() != ')') return Fail(kFormulaMissingParen);
    ++cursor;
    return true;
  }
  if (c == 'x' || c == 'X') {
    if (!xAllowed) return Fail(kFormulaSwitchNotConstant);
    ++cursor;
    value = x;
    return true;
  }
  return ReadNumber(value);
}

// Reads a number at the cursor with strtod's syntax, locale-independent and without
// allocating. A number that is not finite fails here.
bool FormulaEvaluator::ReadNumber(double& value) {
  const std::size_t start = cursor;
  // These spellings are recognized only to report a non-finite number instead of a missing
  // operand.
  if (StartsWithNoCase(text, start, end, "inf")) {
    cursor = start + (StartsWithNoCase(text, start, end, "infinity") ? 8 : 3);
    return Fail(kFormulaNotFinite);
  }
  if (StartsWithNoCase(text, start, end, "nan")) {
    cursor = start + 3;
    if (cursor < end && text[cursor] == '(') {
      std::size_t p = cursor + 1;
      while (p < end && IsNanTagCharacter(text[p])) ++p;
      if (p < end && text[p] == ')') cursor = p + 1;
    }
    return Fail(kFormulaNotFinite);
  }

  // Hexadecimal: "0x" needs a hexadecimal digit after it (possibly after the point),
  // otherwise only the "0" is a number, as strtod reads it.
  bool hex = false;
  if (end - start >= 3 && text[start] == '0' &&
      (text[start + 1] == 'x' || text[start + 1] == 'X')) {
    // The length test above guarantees this character exists; the one after it needs its own test.
    const char a = text[start + 2];
    hex = IsHexDigit(a) || (a == '.' && end - start >= 4 && IsHexDigit(text[start + 3]));
  }
  std::size_t pos = hex ? start + 2 : start;
  const std::size_t mantissaBegin = pos;
  const MantissaScan scan = ScanMantissa(text, pos, end, hex);
  if (scan.digits == 0) {
    cursor = start;
    return Fail(kFormulaExpectedOperand);
  }
  std::int64_t exponent = 0;
  if (pos < end) {
    const char e = text[pos];
    if ((!hex && (e == 'e' || e == 'E')) || (hex && (e == 'p' || e == 'P'))) {
      std::size_t p = pos + 1;
      // The exponent is taken only if it has a digit. In "2e" the number is 2 and the "e" stays
      // unread, to be refused as an unexpected character.
      if (ReadExponent(text, p, end, exponent)) pos = p;
    }
  }
  cursor = pos;

  // std::from_chars accepts no "0x" prefix in hexadecimal format, so the range starts after it.
  const char* first = text.data() + mantissaBegin;
  const char* last = text.data() + pos;
  double parsed = 0.0;
  const auto [ptr, ec] = std::from_chars(first, last, parsed,
                                         hex ? std::chars_format::hex : std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small gives zero, as strtod returns them. The first
    // non-zero digit's place plus the exponent tells which one it was.
    const std::int64_t scale =
        hex ? 4 * scan.leadExponent + exponent : scan.leadExponent + exponent;
    // For 1e400 the scale is 0 + 400, an overflow; for 0.05e-400 it is -2 - 400, which reads as
    // zero. A hexadecimal digit is worth four powers of two, hence the factor 4 above.
    if (scan.nonZero && scale >= 0) return Fail(kFormulaNotFinite);
    value = 0.0;
    return true;
  }
  if (ec != std::errc() || ptr != last) {
    // The scanner and the converter disagree; refuse rather than guess.
    return Fail(kFormulaExpectedOperand);
  }
  if (!std::isfinite(parsed)) return Fail(kFormulaNotFinite);
  value = parsed;
  return true;
}

// Uses a fresh evaluator over the whole string. On failure `result` keeps its old value.
bool EvaluateFormula(std::string_view formula, double x, bool xAllowed, double& result,
                     std::string& errorText) {
  FormulaEvaluator evaluator;
  evaluator.text = formula;
  evaluator.x = x;
  evaluator.begin = 0;
  evaluator.end = formula.size();
  evaluator.xAllowed = xAllowed;
  return evaluator.Evaluate(result, errorText);
}

}  // namespace vorlex
