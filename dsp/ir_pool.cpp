#include "dsp/ir_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

#include "dsp/biquad.h"
#include "dsp/fft.h"

namespace vorlex {

namespace {

constexpr double kMinRowRate = 1000.0;
constexpr double kMaxRowRate = 768000.0;
const char* const kLimitMessage = "Combined IR exceeds the 4,000,000-sample safety limit";
const char* const kOutOfMemoryMessage = "Not enough memory to evaluate the IR pool";

bool GivesUp(const GiveUpCheck& giveUp, std::string& error) {
  if (!giveUp || !giveUp()) return false;
  error = kIRPoolGaveUpMessage;
  return true;
}

bool RateIsValid(double rate) {
  return std::isfinite(rate) && rate >= kMinRowRate && rate <= kMaxRowRate;
}

// 1 / sqrt(sum of squares), computed through the peak so that tiny and huge IRs neither
// underflow nor overflow. 1 for silence.
double UnitEnergyGain(const std::vector<double>& s) {
  double peak = 0.0;
  for (double v : s) peak = std::max(peak, std::abs(v));
  if (!(peak > 0.0)) return 1.0;
  double sum = 0.0;
  for (double v : s) {
    const double r = v / peak;
    sum += r * r;
  }
  const double energy = peak * std::sqrt(sum);
  if (!(energy > 0.0)) return 1.0;
  return 1.0 / energy;
}

void RunFirstOrderFilter(std::vector<double>& s, double sampleRate, double frequencyHz,
                         BiquadType type) {
  // A new filter glides from the identity over its first samples, as it always has.
  Biquad filter(sampleRate, BiquadParams{frequencyHz, 1.0, 0.0, 0.0, type});
  filter.enabled = true;
  for (double& v : s) v = filter.Process(v);
}

std::size_t ResampledLength(std::size_t length, double ratio) {
  const double exact = ratio * static_cast<double>(length);
  if (!(exact < 1e18)) return SIZE_MAX;
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(exact)));
}

// The output of one evaluated row. A row whose output would pass the sample limit keeps
// only its length: whatever uses it fails with the limit message, as it would after
// computing it, but nothing that large is allocated.
struct RowOutput {
  std::vector<double> samples;
  std::size_t length = 0;
  bool oversized = false;
};

void MarkOversized(RowOutput& out, std::size_t length) {
  out.samples = {};
  out.length = length;
  out.oversized = true;
}

bool EvaluateIRRow(const VorlexCabSimIRRow& row, double targetRate,
                   const std::vector<RowOutput>& outputs, RowOutput& result, std::string& error,
                   const GiveUpCheck& giveUp) {
  if (row.samples.empty() || !RateIsValid(row.sampleRate)) {
    error = "IR pool contains invalid row data";
    return false;
  }
  std::vector<double> s = row.samples;
  if (!row.skipNormalization) {
    double peak = 0.0;
    for (double v : s) peak = std::max(peak, std::abs(v));
    if (peak > 0.0) {
      const double gain = UnitEnergyGain(s);
      for (double& v : s) v *= gain;
    }
  }
  if (row.mptEnabled) {
    if (s.size() > kMaxMinimumPhaseLength) {
      error = "MPT is unsupported for source IRs longer than 2,097,152 samples";
      return false;
    }
    if (!MinimumPhaseTransform(s)) {
      error = kOutOfMemoryMessage;
      return false;
    }
  }
  if (row.blend < 1.0) {
    const double b = std::clamp(row.blend, 0.0, 1.0);
    const double k = b * b * b;
    for (double& v : s) v *= k;
    s[0] += 1.0 - k;
  }
  if (row.hpfEnabled)
    RunFirstOrderFilter(s, row.sampleRate, std::clamp(row.hpfHz, 10.0, 10000.0),
                        BiquadType::HighPass1);
  if (row.lpfEnabled)
    RunFirstOrderFilter(s, row.sampleRate, std::clamp(row.lpfHz, 100.0, 18000.0),
                        BiquadType::LowPass1);
  if (row.truncationEnabled) {
    const double seconds = std::clamp(row.truncationSeconds, 0.001, 4.0);
    const std::size_t keep =
        std::max<std::size_t>(1, static_cast<std::size_t>(seconds * row.sampleRate));
    if (s.size() > keep) s.resize(keep);
    const std::size_t m = s.size();
    if (row.truncationFadeOut && m >= 2) {
      const std::size_t start = m / 4;
      const double span = static_cast<double>(std::max<std::size_t>(m - start - 1, 1));
      for (std::size_t i = start; i < m; ++i)
        s[i] *= std::pow(10.0, -3.0 * static_cast<double>(i - start) / span);
    }
  }
  if (row.phaseInverted)
    for (double& v : s) v = -v;

  // Linear resampling to the target rate. The taps are scaled by the inverse rate ratio:
  // a kernel's level is the sum of its taps, which grows with the number of taps per
  // second, so without it the cabinet would play louder at higher host rates.
  const double ratio = targetRate / row.sampleRate;
  const std::size_t outLength = ResampledLength(s.size(), ratio);
  const bool hasInput = row.inputIndex >= 0;
  if (outLength > kMaxCombinedIRSamples) {
    if (hasInput) {
      error = kLimitMessage;
      return false;
    }
    MarkOversized(result, outLength);
    return true;
  }
  std::vector<double> resampled(outLength);
  const std::size_t last = s.size() - 1;
  const double levelScale = row.sampleRate / targetRate;
  for (std::size_t i = 0; i < outLength; ++i) {
    const double x = static_cast<double>(i) / ratio;
    const std::size_t k = std::min(static_cast<std::size_t>(std::floor(x)), last);
    const double f = x - static_cast<double>(k);
    resampled[i] = ((1.0 - f) * s[k] + f * s[std::min(k + 1, last)]) * levelScale;
  }
  s = {};

  if (!hasInput) {
    result.samples = std::move(resampled);
    result.length = result.samples.size();
    return true;
  }
  const RowOutput& input = outputs[static_cast<std::size_t>(row.inputIndex)];
  if (input.oversized || input.length + outLength - 1 > kMaxCombinedIRSamples) {
    error = kLimitMessage;
    return false;
  }
  // The convolution of two long rows is the longest step: it asks between its transforms.
  if (!ConvolveFFT(input.samples, resampled, result.samples, giveUp)) {
    if (!GivesUp(giveUp, error)) error = kOutOfMemoryMessage;
    return false;
  }
  result.length = result.samples.size();
  return true;
}

void EvaluateMixRow(const VorlexCabSimIRRow& row, const std::vector<RowOutput>& outputs,
                    RowOutput& result) {
  static const std::vector<double> unitImpulse{1.0};
  const auto pick = [&](std::int32_t index) -> const std::vector<double>* {
    return index < 0 ? &unitImpulse : &outputs[static_cast<std::size_t>(index)].samples;
  };
  const auto lengthOf = [&](std::int32_t index) -> std::size_t {
    return index < 0 ? 1 : outputs[static_cast<std::size_t>(index)].length;
  };
  const auto oversized = [&](std::int32_t index) {
    return index >= 0 && outputs[static_cast<std::size_t>(index)].oversized;
  };
  const std::size_t length = std::max(lengthOf(row.mixInputA), lengthOf(row.mixInputB));
  if (oversized(row.mixInputA) || oversized(row.mixInputB)) {
    MarkOversized(result, length);
    return;
  }
  const std::vector<double>& a = *pick(row.mixInputA);
  const std::vector<double>& b = *pick(row.mixInputB);
  const double p = std::clamp(row.mixPosition, 0.0, 1.0);
  result.samples.assign(length, 0.0);
  for (std::size_t i = 0; i < length; ++i) {
    const double av = i < a.size() ? a[i] : 0.0;
    const double bv = i < b.size() ? b[i] : 0.0;
    result.samples[i] = bv * p + av * (1.0 - p);
  }
  result.length = length;
}

bool EvaluatePool(const std::vector<VorlexCabSimIRRow>& rows, double targetRate,
                  std::vector<double>& combinedIR, std::string& error, const GiveUpCheck& giveUp) {
  const std::size_t count = rows.size();
  std::vector<std::vector<std::size_t>> consumers(count);
  std::vector<std::size_t> pending(count, 0);
  for (std::size_t r = 0; r < count; ++r) {
    const VorlexCabSimIRRow& row = rows[r];
    std::int32_t inputs[2] = {row.inputIndex, -1};
    int inputCount = 1;
    if (row.nodeType == CabSimNodeType::MIX) {
      inputs[0] = row.mixInputA;
      inputs[1] = row.mixInputB;
      inputCount = 2;
    }
    for (int k = 0; k < inputCount; ++k) {
      const std::int32_t in = inputs[k];
      if (in < -1 || (in >= 0 && static_cast<std::size_t>(in) >= count) ||
          (in >= 0 && static_cast<std::size_t>(in) == r)) {
        error = "IR pool graph contains an invalid input";
        return false;
      }
      if (in >= 0) {
        consumers[static_cast<std::size_t>(in)].push_back(r);
        ++pending[r];
      }
    }
  }

  // Kahn's order with a stack: the most recently freed row is evaluated next.
  std::vector<std::size_t> order, stack;
  std::vector<std::size_t> waiting = pending;
  for (std::size_t r = 0; r < count; ++r)
    if (waiting[r] == 0) stack.push_back(r);
  while (!stack.empty()) {
    const std::size_t r = stack.back();
    stack.pop_back();
    order.push_back(r);
    for (std::size_t consumer : consumers[r])
      if (--waiting[consumer] == 0) stack.push_back(consumer);
  }
  if (order.size() != count) {
    error = "IR pool graph contains a cycle";
    return false;
  }

  std::vector<RowOutput> outputs(count);
  std::vector<std::size_t> usesLeft(count);
  for (std::size_t r = 0; r < count; ++r) usesLeft[r] = consumers[r].size();
  // An output that no later row reads and that is not summed is released at once, so the
  // pool holds only what it still needs.
  const auto releaseInput = [&](std::int32_t index) {
    if (index < 0) return;
    const auto i = static_cast<std::size_t>(index);
    if (--usesLeft[i] == 0 && !rows[i].outEnabled) outputs[i] = RowOutput{};
  };
  for (std::size_t r : order) {
    if (GivesUp(giveUp, error)) return false;
    const VorlexCabSimIRRow& row = rows[r];
    if (row.nodeType == CabSimNodeType::MIX) {
      EvaluateMixRow(row, outputs, outputs[r]);
      releaseInput(row.mixInputA);
      releaseInput(row.mixInputB);
    } else {
      if (!EvaluateIRRow(row, targetRate, outputs, outputs[r], error, giveUp)) return false;
      releaseInput(row.inputIndex);
    }
  }

  if (GivesUp(giveUp, error)) return false;
  for (std::size_t r = 0; r < count; ++r) {
    const RowOutput& out = outputs[r];
    if (!rows[r].outEnabled || out.length == 0) continue;
    if (out.oversized || out.length > kMaxCombinedIRSamples) {
      combinedIR.clear();
      error = kLimitMessage;
      return false;
    }
    const double weight = rows[r].nodeType == CabSimNodeType::MIX
                              ? 1.0
                              : std::pow(10.0, std::clamp(rows[r].gainDb, -24.0, 24.0) / 20.0);
    if (combinedIR.size() < out.samples.size()) combinedIR.resize(out.samples.size(), 0.0);
    for (std::size_t i = 0; i < out.samples.size(); ++i) combinedIR[i] += weight * out.samples[i];
  }
  if (combinedIR.size() > kMaxCombinedIRSamples) {
    combinedIR.clear();
    error = kLimitMessage;
    return false;
  }
  if (combinedIR.empty()) {
    error = "No IR rows are assigned to output";
    return false;
  }
  error.clear();
  return true;
}

}  // namespace

const char* const kIRPoolGaveUpMessage = "The IR pool evaluation was given up";

bool EvaluateIRPool(const std::vector<VorlexCabSimIRRow>& rows, double targetSampleRate,
                    std::vector<double>& combinedIR, std::string& error,
                    const GiveUpCheck& giveUp) {
  combinedIR.clear();
  if (rows.empty()) {
    error.clear();
    return true;
  }
  if (!RateIsValid(targetSampleRate) || rows.size() > kMaxCabSimIRRows) {
    error = "Invalid cabsim pool or sample rate";
    return false;
  }
  try {
    if (EvaluatePool(rows, targetSampleRate, combinedIR, error, giveUp)) return true;
  } catch (const std::exception&) {
    error = kOutOfMemoryMessage;
  }
  combinedIR.clear();
  combinedIR.shrink_to_fit();
  return false;
}

bool DeleteIRPoolRow(std::vector<VorlexCabSimIRRow>& rows, std::size_t index) {
  if (index >= rows.size()) return false;
  const VorlexCabSimIRRow& deleted = rows[index];
  const std::int32_t replacement =
      deleted.nodeType == CabSimNodeType::MIX ? -1 : deleted.inputIndex;
  const auto target = static_cast<std::int32_t>(index);
  for (VorlexCabSimIRRow& row : rows) {
    if (row.inputIndex == target) row.inputIndex = replacement;
    if (row.mixInputA == target) row.mixInputA = replacement;
    if (row.mixInputB == target) row.mixInputB = replacement;
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
  for (VorlexCabSimIRRow& row : rows) {
    if (row.inputIndex > target) --row.inputIndex;
    if (row.mixInputA > target) --row.mixInputA;
    if (row.mixInputB > target) --row.mixInputB;
  }
  return true;
}

bool ProcessCabSimIR(const std::vector<double>& in, double sampleRate, bool hpfEnabled,
                     double hpfHz, bool lpfEnabled, double lpfHz, bool truncationEnabled,
                     double truncationSeconds, std::vector<double>& out, std::string& error,
                     double* normalizationGain) {
  if (in.empty()) {
    out.clear();
    if (normalizationGain) *normalizationGain = 1.0;
    error.clear();
    return true;
  }
  const auto within = [](double v, double lo, double hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
  };
  if (!RateIsValid(sampleRate) || !within(hpfHz, 10.0, 10000.0) || !within(lpfHz, 100.0, 18000.0) ||
      !within(truncationSeconds, 0.001, 4.0)) {
    error = "IR processing settings are invalid";
    return false;
  }
  const double gain = UnitEnergyGain(in);
  if (!std::isfinite(gain)) {
    error = "IR level is too low to normalize safely";
    return false;
  }
  std::vector<double> result = in;
  for (double& v : result) v *= gain;
  if (truncationEnabled) {
    const std::size_t keep = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::floor(sampleRate * truncationSeconds)));
    if (result.size() > keep) result.resize(keep);
  }
  if (hpfEnabled) RunFirstOrderFilter(result, sampleRate, hpfHz, BiquadType::HighPass1);
  if (lpfEnabled) RunFirstOrderFilter(result, sampleRate, lpfHz, BiquadType::LowPass1);
  if (normalizationGain) *normalizationGain = gain;
  out = std::move(result);
  error.clear();
  return true;
}

}  // namespace vorlex
