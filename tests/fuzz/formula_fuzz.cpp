// Fuzzes the formula evaluator: any text, any range inside it, any x. The evaluator must
// return (no crash, no deep recursion), give a finite result or one of its messages, and
// agree with itself when the same formula is evaluated again.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "design/formula_evaluator.h"

namespace vorlex {

namespace {

bool IsKnownMessage(const char* message) {
  for (const char* known : {kFormulaUnexpectedCharacter, kFormulaNotFinite, kFormulaDivisionByZero,
                            kFormulaMissingParen, kFormulaSwitchNotConstant,
                            kFormulaExpectedOperand, kFormulaInvalid, kFormulaTooDeep}) {
    if (std::strcmp(message, known) == 0) return true;
  }
  return false;
}

}  // namespace

}  // namespace vorlex

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlex;
  // First bytes choose the mode and x; the rest is the text.
  if (size < 3) return 0;
  const bool xAllowed = (data[0] & 1) != 0;
  const bool subRange = (data[0] & 2) != 0;
  const double x = (static_cast<int>(data[1]) - 28) * (data[0] & 4 ? 0.5 : 1.0);
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  FormulaEvaluator evaluator;
  evaluator.text = text;
  evaluator.x = x;
  evaluator.xAllowed = xAllowed;
  evaluator.begin = subRange ? text.size() / 3 : 0;
  evaluator.end = subRange ? text.size() - text.size() / 4 : text.size();
  double result = 0.0;
  const bool ok = evaluator.Evaluate(result);
  if (ok) {
    if (!std::isfinite(result) || evaluator.error != nullptr) std::abort();
  } else if (evaluator.error == nullptr || !IsKnownMessage(evaluator.error) ||
             std::strlen(evaluator.error) > kFormulaMessageMaxLength) {
    std::abort();
  }
  if (evaluator.cursor < evaluator.begin || evaluator.cursor > evaluator.end) std::abort();

  // A copy of just the range must evaluate the same: nothing outside it is read.
  const std::string range = text.substr(evaluator.begin, evaluator.end - evaluator.begin);
  double again = 0.0;
  std::string error;
  const bool okAgain = EvaluateFormula(range, x, xAllowed, again, error);
  if (okAgain != ok) std::abort();
  if (ok && std::memcmp(&again, &result, sizeof again) != 0) std::abort();
  if (!ok && error != evaluator.error) std::abort();
  return 0;
}
