/*
 * Turns a cabinet impulse response into the buffer a convolver plays, and runs audio through it. A
 * single IR is kept as its source, then filtered, truncated and normalised at its own rate,
 * resampled to the host rate and handed to the convolver, so a filter or rate change rebuilds from
 * the source. A combined IR arrives finished and is installed as it is, with the source left
 * empty. That empty source is how the later calls tell the two cases apart. Failures return false
 * with a text in the error argument.
 */
#include "dsp/cab_sim_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "dsp/ir_pool.h"

namespace vorlex {

namespace {

// Both limits are inclusive and apply to IR and host rates alike, so the ratio handed to the
// resampler while preparing stays between 1/768 and 768.
constexpr double kMinRate = 1000.0;
constexpr double kMaxRate = 768000.0;
const char* const kPrepareFailed = "Could not prepare convolution IR";

bool RateIsValid(double rate) {
  return std::isfinite(rate) && rate >= kMinRate && rate <= kMaxRate;
}

}  // namespace

// Evaluates a 48-tap Hann-windowed sinc around each output position. The ratio is target rate over
// source rate and must be above 0, since positions and level are divided by it.
std::vector<double> ResampleIRWindowedSinc(const std::vector<double>& in, double ratio) {
  if (in.empty()) return {};
  // Rounding could give 0 for a very short IR: 3 samples at ratio 0.1 make 0.3, hence the minimum
  // of 1.
  const std::size_t outLength = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::llround(static_cast<double>(in.size()) * ratio)));
  std::vector<double> out(outLength, 0.0);
  if (ratio == 1.0) {
    // The windowed sinc at integer offsets is the identity.
    std::copy_n(in.begin(), std::min(in.size(), outLength), out.begin());
    return out;
  }
  // Going down in rate, the sinc is narrowed to the new half rate to hold back aliasing: 96000 to
  // 48000 gives 0.5. Going up, the full source band is kept.
  const double cutoff = std::min(ratio, 1.0);
  // Convolution sums over samples, so twice as many samples would be twice as loud. At ratio 2
  // each one is scaled by 0.5, which keeps the gain of the IR about the same at both rates.
  const double levelScale = 1.0 / ratio;
  const auto length = static_cast<std::ptrdiff_t>(in.size());
  // The taps sit at d = frac + k from the output position, k = centre - j from 23 down to
  // -24. The sine and the window's cosine of frac + k follow from those of frac and of k
  // by the angle sum, so each output needs four calls instead of two per tap.
  constexpr int kFirst = -23, kLast = 24;  // j - centre
  double sinK[kLast - kFirst + 1], cosK[kLast - kFirst + 1];
  double sinW[kLast - kFirst + 1], cosW[kLast - kFirst + 1];
  for (int n = kFirst; n <= kLast; ++n) {
    const double k = -static_cast<double>(n);
    sinK[n - kFirst] = std::sin(std::numbers::pi * cutoff * k);
    cosK[n - kFirst] = std::cos(std::numbers::pi * cutoff * k);
    sinW[n - kFirst] = std::sin(std::numbers::pi * k / 24.0);
    cosW[n - kFirst] = std::cos(std::numbers::pi * k / 24.0);
  }
  for (std::size_t i = 0; i < outLength; ++i) {
    // Position of this output in source samples. At ratio 2, output 3 lies at 1.5, so centre is 1
    // and frac is 0.5.
    const double t = static_cast<double>(i) / ratio;
    const double floored = std::floor(t);
    const auto centre = static_cast<std::ptrdiff_t>(floored);
    const double frac = t - floored;
    const double sinA = std::sin(std::numbers::pi * cutoff * frac);
    const double cosA = std::cos(std::numbers::pi * cutoff * frac);
    const double sinC = std::sin(std::numbers::pi * frac / 24.0);
    const double cosC = std::cos(std::numbers::pi * frac / 24.0);
    double sum = 0.0, weightSum = 0.0;
    // Taps beyond either end of the IR are skipped, not read as zeros; dividing by weightSum below
    // makes up for their missing weight.
    const std::ptrdiff_t first = std::max<std::ptrdiff_t>(centre + kFirst, 0);
    const std::ptrdiff_t last = std::min<std::ptrdiff_t>(centre + kLast, length - 1);
    for (std::ptrdiff_t j = first; j <= last; ++j) {
      const auto n = static_cast<std::size_t>(j - centre - kFirst);
      const double d = frac + static_cast<double>(centre - j);
      const double window = 0.5 + 0.5 * (cosC * cosW[n] - sinC * sinW[n]);
      const double x = d * cutoff;
      const double sine = sinA * cosK[n] + cosA * sinK[n];
      // At zero offset the quotient would be 0/0; the limit of the sinc there is 1.
      const double sinc = std::abs(x) < 1e-12 ? 1.0 : sine / (std::numbers::pi * x);
      const double weight = sinc * window * cutoff;
      sum += weight * in[static_cast<std::size_t>(j)];
      weightSum += weight;
    }
    out[i] = (weightSum != 0.0 ? sum / weightSum : 0.0) * levelScale;
  }
  return out;
}

// Checks and stores a source IR without preparing it; processing is left to the caller.
bool CabSimEngine::StoreSingleIR(const SharedSamples& samples, double sampleRate, int bitDepth,
                                 const std::string& name, std::string& error, bool floatingPoint,
                                 std::size_t maxLength) {
  bool valid = RateIsValid(sampleRate) && !samples.empty() && samples.size() <= maxLength;
  for (std::size_t i = 0; valid && i < samples.size(); ++i) valid = std::isfinite(samples[i]);
  if (!valid) {
    error = "IR samples or sample rate are invalid";
    return false;
  }
  // The description is built aside because copying the name can throw. Until the move, the engine
  // still holds its old description and source.
  try {
    CabSimIRInfo newInfo;
    newInfo.name = name;
    newInfo.sampleRate = sampleRate;
    newInfo.bitDepth = bitDepth;
    newInfo.floatingPoint = floatingPoint;
    newInfo.originalChannels = 0;
    newInfo.originalFrames = samples.size();
    info = std::move(newInfo);
  } catch (const std::bad_alloc&) {
    error = kPrepareFailed;
    return false;
  }
  sourceIR = samples;
  sourceSampleRate = sampleRate;
  return true;
}

bool CabSimEngine::LoadIR(const SharedSamples& samples, double sampleRate, int bitDepth,
                          const std::string& name, std::string& error, bool floatingPoint) {
  // A single IR may last four seconds, which is 192000 samples at 48000 Hz. A non-finite or
  // negative rate gives a limit of 0, which also keeps the conversion to an unsigned size defined.
  const double fourSeconds = std::isfinite(sampleRate) ? std::floor(4.0 * sampleRate) : 0.0;
  const auto maxLength = static_cast<std::size_t>(std::max(fourSeconds, 0.0));
  // An IR that is stored but cannot be prepared (too quiet to normalise) must not replace
  // the one the engine holds: the previous IR and its description come back.
  SharedSamples previousSource = sourceIR;
  CabSimIRInfo previousInfo;
  try {
    previousInfo = info;
  } catch (const std::bad_alloc&) {
    error = kPrepareFailed;
    return false;
  }
  const double previousRate = sourceSampleRate;
  if (!StoreSingleIR(samples, sampleRate, bitDepth, name, error, floatingPoint, maxLength))
    return false;
  // With no host rate known yet, the IR is prepared at its own rate, so no resampling takes place.
  if (PrepareConvolutionIR(hostSampleRate > 0.0 ? hostSampleRate : sampleRate, error)) return true;
  sourceIR = std::move(previousSource);
  info = std::move(previousInfo);
  sourceSampleRate = previousRate;
  return false;
}

// Out-of-range settings do not fail the call: the engine keeps its earlier values and goes on to
// load. Both filters are taken or refused together, so one bad frequency also leaves both switches
// as they were.
bool CabSimEngine::PrepareSingleIR(const SingleCabSimIRSettings& s, const SharedSamples& samples,
                                   double hostRate, std::string& error) {
  const bool filtersValid = std::isfinite(s.hpfHz) && std::isfinite(s.lpfHz) && s.hpfHz >= 10.0 &&
                            s.hpfHz <= 10000.0 && s.lpfHz >= 100.0 && s.lpfHz <= 18000.0;
  if (filtersValid) {
    hpfEnabled = s.hpfEnabled;
    hpfHz = s.hpfHz;
    lpfEnabled = s.lpfEnabled;
    lpfHz = s.lpfHz;
  }
  if (std::isfinite(s.truncationSeconds) && s.truncationSeconds >= 0.001 &&
      s.truncationSeconds <= 4.0) {
    truncationEnabled = s.truncationEnabled;
    truncationSeconds = s.truncationSeconds;
  }
  if (RateIsValid(hostRate)) hostSampleRate = hostRate;
  return LoadIR(samples, s.sampleRate, static_cast<int>(s.bitDepth), s.irName, error,
                s.floatingPoint);
}

// Stops after processing: the result stays at the IR's own rate, and neither the convolver nor the
// host rate is touched. The length limit is that of a combined IR, not four seconds.
bool CabSimEngine::LoadIRForExport(const SharedSamples& samples, double sampleRate, int bitDepth,
                                   const std::string& name, std::string& error,
                                   bool floatingPoint) {
  if (!StoreSingleIR(samples, sampleRate, bitDepth, name, error, floatingPoint,
                     kMaxCombinedIRSamples))
    return false;
  try {
    if (!ProcessSourceIR(error)) return false;
  } catch (const std::bad_alloc&) {
    error = kPrepareFailed;
    return false;
  }
  error.clear();
  return true;
}

bool CabSimEngine::SetCombinedIR(SharedSamples ir, double sampleRate, std::string& error) {
  bool valid = ir.size() <= kMaxCombinedIRSamples && RateIsValid(sampleRate);
  for (std::size_t i = 0; valid && i < ir.size(); ++i) valid = std::isfinite(ir[i]);
  if (!valid) {
    error = "Combined IR data is invalid or exceeds the convolver limit";
    return false;
  }
  // The combined IR is installed unchanged: prepared and processed IR are the same buffer.
  try {
    if (!ir.SharedBuffer()) ir = SharedSamples(std::vector<double>());
  } catch (const std::bad_alloc&) {
    error = "Could not prepare combined convolution IR";
    return false;
  }
  // The convolver goes first, as it can refuse; the members below change only once it has accepted
  // the IR.
  if (!convolver.Prepare(ir)) {
    error = "Could not prepare combined convolution IR";
    return false;
  }
  preparedIR = ir.SharedBuffer();
  processedIR = std::move(ir);
  // Clearing the source marks the IR as combined, so SetCabinetFilters and SetSampleRate will not
  // try to rebuild it.
  sourceIR.clear();
  sourceSampleRate = hostSampleRate = sampleRate;
  error.clear();
  return true;
}

bool CabSimEngine::SetCabinetFilters(bool hpfOn, double hpfFrequencyHz, bool lpfOn,
                                     double lpfFrequencyHz, std::string& error) {
  if (!std::isfinite(hpfFrequencyHz) || !std::isfinite(lpfFrequencyHz) || hpfFrequencyHz < 10.0 ||
      hpfFrequencyHz > 10000.0 || lpfFrequencyHz < 100.0 || lpfFrequencyHz > 18000.0) {
    error = "Cabinet filter frequency is invalid";
    return false;
  }
  hpfEnabled = hpfOn;
  hpfHz = hpfFrequencyHz;
  lpfEnabled = lpfOn;
  lpfHz = lpfFrequencyHz;
  // Without a source, the new values are only stored and take effect when a single IR is next
  // processed.
  if (!sourceIR.empty())
    return PrepareConvolutionIR(hostSampleRate > 0.0 ? hostSampleRate : sourceSampleRate, error);
  error.clear();
  return true;
}

bool CabSimEngine::SetSampleRate(double hostRate, std::string& error) {
  if (!RateIsValid(hostRate)) {
    error = "Invalid cabsim sample rate";
    return false;
  }
  // Skips a needless rebuild when the host reports the same rate again.
  if (hostRate == hostSampleRate && HoldsIR()) {
    error.clear();
    return true;
  }
  if (sourceIR.empty() && HoldsIR()) {
    // A combined IR stays at the rate it was installed for, and so does the rate that
    // describes it, so a snapshot never pairs its samples with another rate; its owner
    // rebuilds it for the new rate.
    error.clear();
    return true;
  }
  hostSampleRate = hostRate;
  if (!sourceIR.empty()) return PrepareConvolutionIR(hostRate, error);
  error.clear();
  return true;
}

// Works from the untouched source each time, so repeated filter changes do not stack. Results go
// into locals and reach the members only on success. Allocation can throw here, and both callers
// catch it.
bool CabSimEngine::ProcessSourceIR(std::string& error) {
  std::vector<double> processed;
  double gain = 1.0;
  if (!ProcessCabSimIR(sourceIR, sourceSampleRate, hpfEnabled, hpfHz, lpfEnabled, lpfHz,
                       truncationEnabled, truncationSeconds, processed, error, &gain))
    return false;
  processedIR = std::move(processed);
  info.normalizationGain = gain;
  return true;
}

bool CabSimEngine::PrepareConvolutionIR(double hostRate, std::string& error) {
  if (sourceIR.empty()) {
    // Nothing to convolve with: the convolver lets its IR go too, so HoldsIR says so.
    if (!convolver.Prepare(std::vector<double>())) {
      error = kPrepareFailed;
      return false;
    }
    preparedIR.reset();
    error.clear();
    return true;
  }
  if (!RateIsValid(hostRate)) {
    error = "Invalid cabsim sample rate";
    return false;
  }
  try {
    if (!ProcessSourceIR(error)) return false;
    // At the IR's own rate the resampler is the identity: the processed IR is prepared as
    // it is, without a second buffer.
    const double ratio = hostRate / sourceSampleRate;
    auto resampled = ratio == 1.0 ? processedIR.SharedBuffer()
                                  : std::make_shared<const std::vector<double>>(
                                        ResampleIRWindowedSinc(processedIR, ratio));
    // The previous prepared buffer is replaced only after the convolver has accepted the new one.
    if (!convolver.Prepare(*resampled)) {
      error = kPrepareFailed;
      return false;
    }
    preparedIR = std::move(resampled);
  } catch (const std::bad_alloc&) {
    error = kPrepareFailed;
    return false;
  }
  error.clear();
  return true;
}

// Drops the engine's own references to the results. The source stays, so a single IR can be
// prepared again.
void CabSimEngine::ReleasePreparedIR() {
  preparedIR.reset();
  processedIR.clear();
}

// The convolver is not fed while switched off, so its history would be out of date on return; the
// reset discards it. Repeating the current state returns early and leaves a sounding tail alone.
void CabSimEngine::SetEnabled(bool on) {
  if (on == enabled) return;
  enabled = on;
  convolver.Reset();
}

void CabSimEngine::Process(const double* in, double* out, std::size_t n) {
  if (!in || !out) return;
  if (enabled && HoldsIR()) {
    convolver.Process(in, out, n);
    // Volume belongs to the convolved signal alone; the bypass path below passes the input at
    // unchanged level.
    for (std::size_t i = 0; i < n; ++i) out[i] *= volume;
  } else if (in != out) {
    // The buffers may overlap without being equal, which memcpy would not allow.
    std::memmove(out, in, n * sizeof(double));
  }
}

}  // namespace vorlex
