/*
 * Reports whether an IR has samples and how long it lasts, with 48000 replacing a rate that is not
 * finite and positive.
 */
#include "editor/ir_analysis.h"

#include <cmath>

namespace vorlex {

IRAnalysisResult ComputeIRAnalysis(const std::vector<double>& ir, double sampleRate) {
  IRAnalysisResult result;
  result.sampleRate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
  result.valid = !ir.empty();
  result.durationSeconds = static_cast<double>(ir.size()) / result.sampleRate;
  return result;
}

}  // namespace vorlex
