/*
 * Turns a graph of IR rows and mix rows into one summed impulse response. EvaluateIRPool screens
 * the arguments and turns exceptions into a message; EvaluatePool checks the links, orders the
 * rows so that inputs come first, runs them and adds their weighted outputs to the sum. An IR row
 * is processed at its own rate, resampled to the target rate and then convolved with its input's
 * output, while a mix row crossfades two outputs. The rows hand their results on through a shared
 * vector of RowOutput, indexed like the rows. ProcessCabSimIR reuses the same steps for a single
 * IR, but truncates before it filters.
 */
#include "dsp/ir_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

#include "dsp/biquad.h"
#include "dsp/cab_sim_engine.h"
#include "dsp/fft.h"

namespace vorlex {

namespace {

constexpr double kMinRowRate = 1000.0;
constexpr double kMaxRowRate = 768000.0;
const char* const kLimitMessage = "Combined IR exceeds the 4,000,000-sample safety limit";
const char* const kOutOfMemoryMessage = "Not enough memory to evaluate the IR pool";
const char* const kNormalizeUnsafeMessage = "IR level is too low to normalize safely";

// An empty giveUp can never stop the evaluation. When the answer is true the error text is already
// set, so callers only have to return false.
bool GivesUp(const GiveUpCheck& giveUp, std::string& error) {
  if (!giveUp || !giveUp()) return false;
  error = kIRPoolGaveUpMessage;
  return true;
}

// Applied to the source rates and the target rate alike, so their ratio stays between 1/768 and
// 768.
bool RateIsValid(double rate) {
  return std::isfinite(rate) && rate >= kMinRowRate && rate <= kMaxRowRate;
}

// 1 / sqrt(sum of squares), computed through the peak so that tiny and huge IRs neither
// underflow nor overflow. 1 for silence.
double UnitEnergyGain(const std::vector<double>& s) {
  // Samples 3e-200 and 4e-200 would square to 0. Divided by the peak they are 0.75 and 1, the root
  // of the sum is 1.25 and the energy 5e-200.
  double peak = 0.0;
  for (double v : s) peak = std::max(peak, std::abs(v));
  if (!(peak > 0.0)) return 1.0;
  double sum = 0.0;
  for (double v : s) {
    const double r = v / peak;
    sum += r * r;
  }
  const double energy = peak * std::sqrt(sum);
  // An infinite sample, or a NaN beside a non-zero one, makes the sum NaN, which fails this
  // comparison too and gives gain 1.
  if (!(energy > 0.0)) return 1.0;
  return 1.0 / energy;
}

// Each call builds its own filter, so no state passes from one IR to the next. The length stays
// the same: whatever would ring on past the last sample is dropped.
void RunFirstOrderFilter(std::vector<double>& s, double sampleRate, double frequencyHz,
                         BiquadType type) {
  // A new filter glides from the identity over its first samples, as it always has.
  Biquad filter(sampleRate, BiquadParams{frequencyHz, 1.0, 0.0, 0.0, type});
  filter.enabled = true;
  for (double& v : s) v = filter.Process(v);
}

// Rounds to the nearest sample but never to none: 1000 samples from 44100 to 48000 Hz give
// 1088.435, so 1088.
std::size_t ResampledLength(std::size_t length, double ratio) {
  const double exact = ratio * static_cast<double>(length);
  // Written as a negation so that NaN is caught as well, and tested before llround, whose result
  // must fit its integer type. SIZE_MAX then fails the caller's limit check.
  if (!(exact < 1e18)) return SIZE_MAX;
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(exact)));
}

// The output of one evaluated row. A row whose output would pass the sample limit keeps
// only its length: whatever uses it fails with the limit message, as it would after
// computing it, but nothing that large is allocated.
struct RowOutput {
  std::vector<double> samples;
  // Held apart from samples.size(), because an oversized row has no samples while a mix row still
  // needs its length.
  std::size_t length = 0;
  bool oversized = false;
};

void MarkOversized(RowOutput& out, std::size_t length) {
  out.samples = {};
  out.length = length;
  out.oversized = true;
}

// Runs before ClampSetting gets to see the values, since that would quietly turn NaN into the low
// end of a range. Infinities pass and are clamped later. Settings a row's type does not use are
// checked too.
bool SettingsAreNumbers(const VorlexCabSimIRRow& row) {
  for (double v :
       {row.mixPosition, row.blend, row.gainDb, row.hpfHz, row.lpfHz, row.truncationSeconds})
    if (std::isnan(v)) return false;
  return true;
}

// Relies on EvaluatePool for two things: inputIndex is already range-checked, and the row it names
// has already run.
bool EvaluateIRRow(const VorlexCabSimIRRow& row, double targetRate,
                   const std::vector<RowOutput>& outputs, RowOutput& result, std::string& error,
                   const GiveUpCheck& giveUp) {
  if (row.samples.empty() || !RateIsValid(row.sampleRate)) {
    error = "IR pool contains invalid row data";
    return false;
  }
  // A row of millions of samples takes tens of milliseconds per pass: the evaluation asks
  // between the passes too, so a caller that stops waiting is not held up by one row.
  if (GivesUp(giveUp, error)) return false;
  std::vector<double> s;
  if (!ProcessIRRowSource(row, s, error)) return false;
  if (GivesUp(giveUp, error)) return false;

  // Resampling to the target rate with the cabinet engine's windowed sinc, so that a
  // one-row pool prepares exactly what the same IR loaded alone prepares. Its taps are
  // scaled by the inverse rate ratio: a kernel's level is the sum of its taps, which grows
  // with the number of taps per second.
  const double ratio = targetRate / row.sampleRate;
  // The length is worked out before resampling, so that a row over the limit is noticed before its
  // output is allocated.
  const std::size_t outLength = ResampledLength(s.size(), ratio);
  const bool hasInput = row.inputIndex >= 0;
  if (outLength > kMaxCombinedIRSamples) {
    // With an input the convolution would be at least this long, so the pool fails at once.
    // Without one the row is only marked, and the pool can still succeed if nothing adds it to the
    // sum or convolves with it, directly or through a mix.
    if (hasInput) {
      error = kLimitMessage;
      return false;
    }
    MarkOversized(result, outLength);
    return true;
  }
  std::vector<double> resampled = ResampleIRWindowedSinc(s, ratio);
  if (GivesUp(giveUp, error)) return false;
  s = {};

  if (!hasInput) {
    result.samples = std::move(resampled);
    result.length = result.samples.size();
    return true;
  }
  const RowOutput& input = outputs[static_cast<std::size_t>(row.inputIndex)];
  // A convolution is one sample shorter than the two lengths together: 3,000,000 and 1,000,001
  // samples give exactly 4,000,000 and pass, one more fails. The subtraction cannot wrap, as
  // outLength is at least 1.
  if (input.oversized || input.length + outLength - 1 > kMaxCombinedIRSamples) {
    error = kLimitMessage;
    return false;
  }
  // The convolution of two long rows is the longest step: it asks between its transforms.
  if (!ConvolveFFT(input.samples, resampled, result.samples, giveUp)) {
    // ConvolveFFT's false does not say why it failed, so giveUp is asked once more to choose the
    // message. This needs a check that keeps answering true once it has done so.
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
  // The mark passes on with the longer length, so a chain of mixes carries it until a row is
  // convolved or added to the sum.
  if (oversized(row.mixInputA) || oversized(row.mixInputB)) {
    MarkOversized(result, length);
    return;
  }
  const std::vector<double>& a = *pick(row.mixInputA);
  const std::vector<double>& b = *pick(row.mixInputB);
  const double p = ClampSetting(row.mixPosition, 0.0, 1.0);
  // result is itself an element of outputs. This assignment would wipe a or b if a row could be
  // its own input, which the link check in EvaluatePool rules out.
  result.samples.assign(length, 0.0);
  for (std::size_t i = 0; i < length; ++i) {
    const double av = i < a.size() ? a[i] : 0.0;
    const double bv = i < b.size() ? b[i] : 0.0;
    result.samples[i] = bv * p + av * (1.0 - p);
  }
  result.length = length;
}

// Adds into combinedIR, so it must be empty on entry. A failure may leave a partial sum there,
// which EvaluateIRPool discards.
bool EvaluatePool(const std::vector<VorlexCabSimIRRow>& rows, double targetRate,
                  std::vector<double>& combinedIR, std::string& error, const GiveUpCheck& giveUp) {
  const std::size_t count = rows.size();
  // Holds one entry per link, not per row. A mix that takes the same row on both sides is listed
  // twice and has two pending inputs, so the countdowns here and in usesLeft still meet zero
  // exactly.
  std::vector<std::vector<std::size_t>> consumers(count);
  std::vector<std::size_t> pending(count, 0);
  for (std::size_t r = 0; r < count; ++r) {
    const VorlexCabSimIRRow& row = rows[r];
    std::int32_t inputs[2] = {row.inputIndex, -1};
    int inputCount = 1;
    // The node type decides which links count: a mix row's inputIndex and an IR row's mix inputs
    // are neither checked nor followed.
    if (row.nodeType == CabSimNodeType::MIX) {
      inputs[0] = row.mixInputA;
      inputs[1] = row.mixInputB;
      inputCount = 2;
    }
    for (int k = 0; k < inputCount; ++k) {
      const std::int32_t in = inputs[k];
      // Only -1 means no input. A row linked to itself is refused here; longer loops show up once
      // the order is built.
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
  for (const VorlexCabSimIRRow& row : rows) {
    if (!SettingsAreNumbers(row)) {
      error = "IR pool contains invalid row data";
      return false;
    }
  }

  // Kahn's order with a stack: the most recently freed row is evaluated next.
  std::vector<std::size_t> order, stack;
  std::vector<std::size_t> waiting = pending;
  for (std::size_t r = 0; r < count; ++r)
    if (waiting[r] == 0) stack.push_back(r);
  // With rows 0 and 1 free and row 2 reading row 1, the order is 1, 2, 0: a chain tends to finish
  // before another starts, which keeps fewer outputs alive. The order also fixes the order of the
  // additions, so changing it can alter the last bits of the sum.
  while (!stack.empty()) {
    const std::size_t r = stack.back();
    stack.pop_back();
    order.push_back(r);
    for (std::size_t consumer : consumers[r])
      if (--waiting[consumer] == 0) stack.push_back(consumer);
  }
  // Rows on a loop, and rows fed by one, never count down to zero and so are missing from the
  // order.
  if (order.size() != count) {
    error = "IR pool graph contains a cycle";
    return false;
  }

  // Each output is added to the sum as soon as it exists and released when its last
  // consumer is done, so the pool holds only the sum and what later rows still read.
  std::vector<RowOutput> outputs(count);
  std::vector<std::size_t> usesLeft(count);
  for (std::size_t r = 0; r < count; ++r) usesLeft[r] = consumers[r].size();
  const auto releaseInput = [&](std::int32_t index) {
    if (index < 0) return;
    const auto i = static_cast<std::size_t>(index);
    // Move-assigning a fresh RowOutput gives the memory back, which clearing the samples would not
    // do.
    if (--usesLeft[i] == 0) outputs[i] = RowOutput{};
  };
  bool anyOutput = false;
  for (std::size_t r : order) {
    if (GivesUp(giveUp, error)) return false;
    const VorlexCabSimIRRow& row = rows[r];
    RowOutput& out = outputs[r];
    if (row.nodeType == CabSimNodeType::MIX) {
      EvaluateMixRow(row, outputs, out);
      // Both inputs are released only after the mix has read them. If both are the same row, the
      // first call leaves one use and the second frees it.
      releaseInput(row.mixInputA);
      releaseInput(row.mixInputB);
    } else {
      if (!EvaluateIRRow(row, targetRate, outputs, out, error, giveUp)) return false;
      releaseInput(row.inputIndex);
    }
    if (row.outEnabled && out.length > 0) {
      if (out.oversized || out.length > kMaxCombinedIRSamples) {
        error = kLimitMessage;
        return false;
      }
      // The gain applies only to what the row adds to the sum; rows that take it as input read it
      // without gain.
      const double weight = RowOutputWeight(row);
      // The sum grows to the longest output so far, and shorter outputs add to its head only.
      if (combinedIR.size() < out.samples.size()) combinedIR.resize(out.samples.size(), 0.0);
      for (std::size_t i = 0; i < out.samples.size(); ++i) combinedIR[i] += weight * out.samples[i];
      anyOutput = true;
    }
    // Covers rows nobody reads. The others are freed by releaseInput after their last consumer.
    if (usesLeft[r] == 0) out = RowOutput{};
  }
  if (GivesUp(giveUp, error)) return false;
  if (!anyOutput || combinedIR.empty()) {
    error = "No IR rows are assigned to output";
    return false;
  }
  // Checked on the finished sum, so it finds bad samples from a row's source as well as overflow
  // in the processing or the adding.
  for (double v : combinedIR) {
    if (!std::isfinite(v)) {
      error = "Combined IR contains samples that are not finite";
      return false;
    }
  }
  error.clear();
  return true;
}

}  // namespace

double ClampSetting(double value, double low, double high) {
  // Tested first because std::clamp compares with <, which is false for NaN, and would hand the
  // NaN back.
  if (std::isnan(value)) return low;
  return std::clamp(value, low, high);
}

bool NormalizeIRToUnitEnergy(std::vector<double>& samples, std::string& error, double* gain) {
  const double g = UnitEnergyGain(samples);
  // The gain overflows to infinity when the energy is below about 5.6e-309. Testing before the
  // scaling loop keeps the samples intact on failure.
  if (!std::isfinite(g)) {
    error = kNormalizeUnsafeMessage;
    return false;
  }
  for (double& v : samples) v *= g;
  if (gain) *gain = g;
  return true;
}

bool MinimumPhaseIR(std::vector<double>& samples, std::string& error) {
  // MinimumPhaseTransform answers false for a long IR and for lack of memory alike, so the length
  // is tested here to give each its own message.
  if (samples.size() > kMaxMinimumPhaseLength) {
    error = "MPT is unsupported for source IRs longer than 2,097,152 samples";
    return false;
  }
  if (!MinimumPhaseTransform(samples)) {
    error = kOutOfMemoryMessage;
    return false;
  }
  return true;
}

void BlendIRWithImpulse(std::vector<double>& samples, double blend) {
  const double b = ClampSetting(blend, 0.0, 1.0);
  // Full blend leaves the samples bit for bit as they were, and the empty test guards samples[0]
  // below.
  if (b >= 1.0 || samples.empty()) return;
  // Blend 0.5 gives k = 0.125: the IR is scaled to an eighth and 0.875 is added to its first
  // sample.
  const double k = b * b * b;
  for (double& v : samples) v *= k;
  samples[0] += 1.0 - k;
}

void FilterIR(std::vector<double>& samples, double sampleRate, bool hpfEnabled, double hpfHz,
              bool lpfEnabled, double lpfHz) {
  if (hpfEnabled)
    RunFirstOrderFilter(samples, sampleRate, ClampSetting(hpfHz, 10.0, 10000.0),
                        BiquadType::HighPass1);
  if (lpfEnabled)
    RunFirstOrderFilter(samples, sampleRate, ClampSetting(lpfHz, 100.0, 18000.0),
                        BiquadType::LowPass1);
}

void TruncateIR(std::vector<double>& samples, double sampleRate, double seconds, bool fadeOut) {
  // Half a second at 48000 Hz keeps 24000 samples. A shorter IR is not padded.
  const double kept = std::floor(ClampSetting(seconds, 0.001, 4.0) * sampleRate);
  // A rate that is not a number keeps one sample rather than converting NaN.
  const std::size_t keep =
      kept >= 1.0 && kept < 1e18 ? static_cast<std::size_t>(kept) : std::size_t{1};
  if (samples.size() > keep) samples.resize(keep);
  const std::size_t m = samples.size();
  // The fade depends on the final length, so it shapes an IR that was short enough not to be cut
  // as well.
  if (fadeOut && m >= 2) {
    // With 8 samples the fade starts at index 2 and span is 5: index 2 is multiplied by 1, index 4
    // by 10^-1.2 or about 0.063, and index 7 by 0.001, which is -60 dB.
    const std::size_t start = m / 4;
    const double span = static_cast<double>(std::max<std::size_t>(m - start - 1, 1));
    for (std::size_t i = start; i < m; ++i)
      samples[i] *= std::pow(10.0, -3.0 * static_cast<double>(i - start) / span);
  }
}

void InvertIRPolarity(std::vector<double>& samples) {
  for (double& v : samples) v = -v;
}

double RowOutputWeight(const VorlexCabSimIRRow& row) {
  if (row.nodeType == CabSimNodeType::MIX) return 1.0;
  // Decibels of amplitude: -20 gives 0.1, +6 about 1.995.
  return std::pow(10.0, ClampSetting(row.gainDb, -24.0, 24.0) / 20.0);
}

// Works on a copy, so the row keeps its source and out is untouched on failure. Normalisation
// comes before the blend so that the IR meets the impulse at equal energy, 1 each; a row that
// skips it blends at its own level. The fade follows the filters and therefore also tapers what
// they ring.
bool ProcessIRRowSource(const VorlexCabSimIRRow& row, std::vector<double>& out,
                        std::string& error) {
  std::vector<double> s = row.samples;
  if (!row.skipNormalization && !NormalizeIRToUnitEnergy(s, error)) return false;
  if (row.mptEnabled && !MinimumPhaseIR(s, error)) return false;
  BlendIRWithImpulse(s, row.blend);
  FilterIR(s, row.sampleRate, row.hpfEnabled, row.hpfHz, row.lpfEnabled, row.lpfHz);
  if (row.truncationEnabled)
    TruncateIR(s, row.sampleRate, row.truncationSeconds, row.truncationFadeOut);
  if (row.phaseInverted) InvertIRPolarity(s);
  out = std::move(s);
  return true;
}

// The header's extern declaration gives this external linkage; a const at namespace scope would
// otherwise be local to its source file.
const char* const kIRPoolGaveUpMessage = "The IR pool evaluation was given up";

bool EvaluateIRPool(const std::vector<VorlexCabSimIRRow>& rows, double targetSampleRate,
                    std::vector<double>& combinedIR, std::string& error,
                    const GiveUpCheck& giveUp) {
  combinedIR.clear();
  // Tested before the rate, so an empty pool succeeds whatever the target rate is.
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
  // Callers never see a partial sum: the vector is emptied and asked to return its memory.
  combinedIR.clear();
  combinedIR.shrink_to_fit();
  return false;
}

bool DeleteIRPoolRow(std::vector<VorlexCabSimIRRow>& rows, std::size_t index) {
  if (index >= rows.size()) return false;
  const VorlexCabSimIRRow& deleted = rows[index];
  // Copied out before the loops, because deleted refers to an element they may rewrite and erase
  // then removes.
  const std::int32_t replacement =
      deleted.nodeType == CabSimNodeType::MIX ? -1 : deleted.inputIndex;
  const auto target = static_cast<std::int32_t>(index);
  for (VorlexCabSimIRRow& row : rows) {
    if (row.inputIndex == target) row.inputIndex = replacement;
    if (row.mixInputA == target) row.mixInputA = replacement;
    if (row.mixInputB == target) row.mixInputB = replacement;
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
  // Runs after the rewiring so that the replacement index is shifted too. Deleting row 0, whose
  // input is row 2, takes a reader's link from 0 to 2 and then to 1.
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
  // Out-of-range settings are refused here, not clamped as in a pool row, and this holds even for
  // a filter or truncation that is switched off.
  if (!RateIsValid(sampleRate) || !within(hpfHz, 10.0, 10000.0) || !within(lpfHz, 100.0, 18000.0) ||
      !within(truncationSeconds, 0.001, 4.0)) {
    error = "IR processing settings are invalid";
    return false;
  }
  // Working on a copy lets in and out be the same vector and leaves out unchanged on failure.
  std::vector<double> result = in;
  double gain = 1.0;
  if (!NormalizeIRToUnitEnergy(result, error, &gain)) return false;
  if (truncationEnabled) TruncateIR(result, sampleRate, truncationSeconds, false);
  FilterIR(result, sampleRate, hpfEnabled, hpfHz, lpfEnabled, lpfHz);
  // Reports the normalisation gain alone; truncation and filters change the energy afterwards, so
  // the result need not have unit energy.
  if (normalizationGain) *normalizationGain = gain;
  out = std::move(result);
  error.clear();
  return true;
}

}  // namespace vorlex
