/*
 * Analyses an impulse response into a peak envelope, a decibel spectrum, a smoothed spectrum on a
 * logarithmic grid and an energy decay curve. ComputeIRAnalysis runs these steps in that order
 * into one result, and the smoothing needs the spectrum and FFT size found before it. The spectra
 * rest on a split-array radix-2 transform with a shared twiddle table, and MagnitudeSpectrum also
 * serves callers outside the analysis. Long loops poll an optional stop flag; a stopped step may
 * leave partial output, so callers test the flag or the return value before using it.
 */
#include "composer/ir_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace vorlex {

namespace {

// A null flag means the work cannot be stopped. Relaxed order is enough because the flag is only a
// signal to quit and no other data is read on the strength of it.
bool Stopped(AnalysisStopFlag stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// n & (n - 1) clears the lowest set bit: 8 & 7 is 0, but 6 & 5 is 4. Zero needs its own test
// because it would pass the second one.
bool IsPowerOfTwo(std::size_t n) {
  return n != 0 && (n & (n - 1)) == 0;
}

// e^(-2 pi i k / n) for k < n / 2, from one octant of direct cos/sin values and the circle's
// symmetries (exact sign and swap operations, so every entry is as accurate as cos/sin).
bool ForwardTwiddles(std::size_t n, std::vector<double>& re, std::vector<double>& im,
                     AnalysisStopFlag stop) {
  const std::size_t half = n / 2;
  re.assign(half, 0.0);
  im.assign(half, 0.0);
  // Below 8 points there is no whole octant to mirror, so the few entries are computed directly.
  // For n = 1 the tables stay empty, and a one-point transform never reads them.
  if (n < 8) {
    for (std::size_t k = 0; k < half; ++k) {
      const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
      re[k] = std::cos(angle);
      im[k] = -std::sin(angle);
    }
    return true;
  }
  const std::size_t quarter = n / 4, eighth = n / 8;
  // Each k fills its own entry and its mirror images. With n = 16, k = 1 writes entries 1, 3, 5
  // and 7, and k = 0 and 2 supply the even ones.
  for (std::size_t k = 0; k <= eighth; ++k) {
    if ((k & 0xFFFF) == 0 && Stopped(stop)) return false;
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    const double c = std::cos(angle), s = std::sin(angle);
    re[k] = c;
    im[k] = -s;
    re[quarter - k] = s;
    im[quarter - k] = -c;
    if (quarter + k < half) {
      re[quarter + k] = -s;
      im[quarter + k] = -c;
    }
    // For k = 0 the mirrored index would be half, one past the end of the tables.
    if (k > 0) {
      re[half - k] = -c;
      im[half - k] = -s;
    }
  }
  return true;
}

// In-place radix-2 decimation-in-time transform of m points in split arrays. twRe/twIm hold
// e^(-2 pi i k / (m * stride)) at k * stride, so a table made for a longer transform serves.
bool TransformSplit(double* re, double* im, std::size_t m, const double* twRe, const double* twIm,
                    std::size_t stride, AnalysisStopFlag stop) {
  // Puts the points in bit-reversed order, which the butterflies below expect. j is the reversal
  // of i, advanced by adding one at the top bit and carrying downwards: for m = 8 it runs 4, 2, 6,
  // 1, 5, 3, 7. Swapping only when i < j keeps a pair from being swapped back.
  for (std::size_t i = 1, j = 0; i < m; ++i) {
    if ((i & 0xFFFF) == 0 && Stopped(stop)) return false;
    std::size_t bit = m >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  // Each pass joins pairs of finished transforms of len / 2 points into transforms of len points.
  // A stop between passes leaves the arrays half transformed.
  for (std::size_t len = 2; len <= m; len <<= 1) {
    if (Stopped(stop)) return false;
    const std::size_t half = len / 2;
    // Converts this pass's angle to table entries. With m = 8, stride 2 and len = 4 the step is 4,
    // so j = 1 reads entry 4 of a 16-point table, a quarter turn.
    const std::size_t step = (m / len) * stride;
    for (std::size_t i = 0; i < m; i += len) {
      for (std::size_t j = 0; j < half; ++j) {
        const double wr = twRe[j * step], wi = twIm[j * step];
        const std::size_t a = i + j, b = a + half;
        const double vr = re[b] * wr - im[b] * wi;
        const double vi = re[b] * wi + im[b] * wr;
        // The b half is written first because it needs the old value at a.
        re[b] = re[a] - vr;
        im[b] = im[a] - vi;
        re[a] += vr;
        im[a] += vi;
      }
    }
  }
  return true;
}

// The curve must not be empty, or size() - 1 would wrap around. Positions outside the curve take
// its end values, and at the last bin i1 equals i0, so nothing past the end is read. For the curve
// {0, 10}, position 0.25 gives 2.5.
double Interpolate(const std::vector<double>& curve, double position) {
  const std::size_t last = curve.size() - 1;
  const double c = std::clamp(position, 0.0, static_cast<double>(last));
  const auto i0 = static_cast<std::size_t>(c);
  const std::size_t i1 = std::min(i0 + 1, last);
  const double frac = c - static_cast<double>(i0);
  return curve[i0] + (curve[i1] - curve[i0]) * frac;
}

// The Blackman-weighted mean of curve over k = ceil(c - w) .. floor(c + w). The cosines of
// consecutive bins come from rotating phasors, re-anchored on exact values every few hundred
// bins, so the long windows high in a 4M-point spectrum cost a few multiplications per bin.
double BlackmanMean(const std::vector<double>& curve, double c, double w, double fallback) {
  const double lastIndex = static_cast<double>(curve.size() - 1);
  // Only whole bins inside the window count: c = 10.3 and w = 2 give bins 9 to 12. A window that
  // contains no bin returns the fallback.
  const double first = std::ceil(c - w), end = std::floor(c + w);
  if (first > end) return fallback;
  // The weight 0.42 + 0.5 cos(theta (k - c)) + 0.08 cos(2 theta (k - c)) is 1 at the centre and
  // falls to 0 at a distance of w.
  const double theta = std::numbers::pi / w;
  const double stepRe = std::cos(theta), stepIm = std::sin(theta);
  const double step2Re = std::cos(2.0 * theta), step2Im = std::sin(2.0 * theta);
  // The three cosine terms are summed separately, for values and for weights, and only combined
  // after the loop.
  double sum0 = 0.0, sum1 = 0.0, sum2 = 0.0, weight1 = 0.0, weight2 = 0.0, count = 0.0;
  double p1Re = 0.0, p1Im = 0.0, p2Re = 0.0, p2Im = 0.0;
  constexpr int kAnchorEvery = 256;
  // Starting at the limit makes the first bin set the phasors. Later anchors keep the rounding
  // error of repeated rotation from building up.
  int sinceAnchor = kAnchorEvery;
  for (double k = first; k <= end; k += 1.0) {
    if (sinceAnchor == kAnchorEvery) {
      const double angle = theta * (k - c);
      p1Re = std::cos(angle);
      p1Im = std::sin(angle);
      p2Re = std::cos(2.0 * angle);
      p2Im = std::sin(2.0 * angle);
      sinceAnchor = 0;
    }
    // Bins past the end repeat the last value, so a window near the top keeps its full symmetric
    // shape.
    const double y = curve[static_cast<std::size_t>(std::clamp(k, 0.0, lastIndex))];
    sum0 += y;
    sum1 += y * p1Re;
    sum2 += y * p2Re;
    weight1 += p1Re;
    weight2 += p2Re;
    count += 1.0;
    // The new real part waits in r1 because the imaginary part still needs the old one.
    const double r1 = p1Re * stepRe - p1Im * stepIm;
    p1Im = p1Re * stepIm + p1Im * stepRe;
    p1Re = r1;
    const double r2 = p2Re * step2Re - p2Im * step2Im;
    p2Im = p2Re * step2Im + p2Im * step2Re;
    p2Re = r2;
    ++sinceAnchor;
  }
  const double weights = 0.42 * count + 0.5 * weight1 + 0.08 * weight2;
  if (!(weights > 0.0)) return fallback;
  return (0.42 * sum0 + 0.5 * sum1 + 0.08 * sum2) / weights;
}

}  // namespace

// Works on split copies, so data is unchanged when this returns false. An empty vector is refused
// because 0 is not a power of two.
bool FFTForwardInPlace(std::vector<std::complex<double>>& data, AnalysisStopFlag stop) {
  const std::size_t n = data.size();
  if (!IsPowerOfTwo(n)) return false;
  std::vector<double> re(n), im(n), twRe, twIm;
  for (std::size_t i = 0; i < n; ++i) {
    re[i] = data[i].real();
    im[i] = data[i].imag();
  }
  if (!ForwardTwiddles(n, twRe, twIm, stop) ||
      !TransformSplit(re.data(), im.data(), n, twRe.data(), twIm.data(), 1, stop)) {
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) data[i] = {re[i], im[i]};
  return true;
}

bool MagnitudeSpectrum(const std::vector<double>& x, double sampleRate,
                       std::vector<double>& frequencies, std::vector<double>& magnitudes,
                       AnalysisStopFlag stop) {
  // Clearing first means that every failure leaves both outputs empty. It also means that x must
  // not be one of the output vectors.
  frequencies.clear();
  magnitudes.clear();
  const std::size_t n = x.size();
  if (!IsPowerOfTwo(n) || !std::isfinite(sampleRate) || sampleRate <= 0.0) return false;
  // Bins run from 0 Hz to half the sample rate inclusive: 16384 samples give 8193 bins.
  const std::size_t bins = n / 2 + 1;
  frequencies.resize(bins);
  magnitudes.resize(bins);
  for (std::size_t k = 0; k < bins; ++k) {
    frequencies[k] = static_cast<double>(k) * sampleRate / static_cast<double>(n);
  }
  // One and two samples are too short for the half-length method below, so their bins are written
  // out directly.
  if (n == 1) {
    magnitudes[0] = std::abs(x[0]);
    return true;
  }
  if (n == 2) {
    magnitudes[0] = std::abs(x[0] + x[1]);
    magnitudes[1] = std::abs(x[0] - x[1]);
    return true;
  }
  // A real signal through one complex transform of half its length: z = even + i odd, then
  // X_k = E_k + e^(-2 pi i k / n) O_k with E and O taken from Z_k and conj(Z_(m-k)).
  const std::size_t m = n / 2;
  std::vector<double> re(m), im(m), twRe, twIm;
  for (std::size_t i = 0; i < m; ++i) {
    re[i] = x[2 * i];
    im[i] = x[2 * i + 1];
  }
  // The table is made for n points but the transform has n / 2, hence the stride of 2. The full
  // table is needed again when the two halves are recombined.
  if (!ForwardTwiddles(n, twRe, twIm, stop) ||
      !TransformSplit(re.data(), im.data(), m, twRe.data(), twIm.data(), 2, stop)) {
    frequencies.clear();
    magnitudes.clear();
    return false;
  }
  for (std::size_t k = 0; k <= m; ++k) {
    if ((k & 0xFFFF) == 0 && Stopped(stop)) {
      frequencies.clear();
      magnitudes.clear();
      return false;
    }
    // The remainders wrap both ends onto bin 0: k = 0 and k = m each read Z_0 twice, since the
    // half-length transform has no bin m.
    const std::size_t a = k % m, b = (m - k) % m;
    const double zr = re[a], zi = im[a], cr = re[b], ci = -im[b];
    const double er = 0.5 * (zr + cr), ei = 0.5 * (zi + ci);
    const double orr = 0.5 * (zi - ci), oi = -0.5 * (zr - cr);
    double wr, wi;
    if (k < m) {
      wr = twRe[k];
      wi = twIm[k];
    } else {
      // Bin m needs a half turn, e^(-pi i) = -1, which lies one past the end of the table.
      wr = -1.0;
      wi = 0.0;
    }
    const double xr = er + orr * wr - oi * wi;
    const double xi = ei + orr * wi + oi * wr;
    magnitudes[k] = std::hypot(xr, xi);
  }
  return true;
}

bool IRMagnitudeResponseDb(const std::vector<double>& ir, double sampleRate,
                           std::vector<double>& outDb, std::size_t& fftSize, double referenceHz,
                           double floorDb, AnalysisStopFlag stop) {
  // Any early return leaves an empty curve and an FFT size of 0; fftSize is set only once the
  // curve is complete.
  outDb.clear();
  fftSize = 0;
  if (ir.empty() || ir.size() > kAnalysisMaxSamples) return false;
  if (!std::isfinite(sampleRate) || sampleRate <= 0.0) return false;
  if (!std::isfinite(referenceHz) || referenceHz < 0.0) return false;
  if (!std::isfinite(floorDb) || floorDb >= 0.0) return false;
  for (double s : ir) {
    if (!std::isfinite(s)) return false;
  }
  // Rounds up to a power of two, as the transform requires: 1000 samples are padded to 1024, while
  // 1024 stay as they are.
  std::size_t n = 1;
  while (n < ir.size()) n <<= 1;
  if (Stopped(stop)) return false;
  std::vector<double> padded(n, 0.0);
  std::copy(ir.begin(), ir.end(), padded.begin());
  std::vector<double> frequencies, magnitudes;
  if (!MagnitudeSpectrum(padded, sampleRate, frequencies, magnitudes, stop)) return false;

  const std::size_t halfN = n / 2;
  const double peak =
      magnitudes.empty() ? 0.0 : *std::max_element(magnitudes.begin(), magnitudes.end());
  const double binHz = sampleRate / static_cast<double>(n);
  // The reference level is read between two bins and never above half the sample rate. At 48000 Hz
  // with n = 1024 a bin is 46.875 Hz wide, so 1000 Hz falls at 21.33, a third of the way from bin
  // 21 to bin 22.
  const double q =
      std::clamp(std::min(referenceHz, sampleRate / 2.0) / binHz, 0.0, static_cast<double>(halfN));
  const auto q0 = static_cast<std::size_t>(q);
  const std::size_t q1 = std::min(q0 + 1, halfN);
  double reference =
      magnitudes[q0] + (magnitudes[q1] - magnitudes[q0]) * (q - static_cast<double>(q0));
  // A reference 240 dB or more below the peak is a null in the response; dividing by it would push
  // the rest of the curve to the ceiling, so the peak takes its place.
  if (peak > 0.0 && reference <= peak * 1e-12) reference = peak;

  // Bins of zero magnitude keep this floor and never reach log10. A silent response is therefore a
  // flat line at the floor and still counts as success.
  outDb.assign(magnitudes.size(), floorDb);
  if (reference > 0.0) {
    for (std::size_t k = 0; k < magnitudes.size(); ++k) {
      if (magnitudes[k] > 0.0) {
        outDb[k] =
            std::clamp(20.0 * std::log10(magnitudes[k] / reference), floorDb, kAnalysisCeilingDb);
      }
    }
  }
  fftSize = n;
  return true;
}

bool SmoothSpectrumLogGrid(const std::vector<double>& curveDb, const std::vector<double>& positions,
                           std::vector<double>& out, double amount, AnalysisStopFlag stop) {
  out.clear();
  if (curveDb.empty() || positions.empty() || !std::isfinite(amount) || amount <= 0.0) {
    return false;
  }
  const double last = static_cast<double>(curveDb.size() - 1);
  const double logScale = std::log(1001.0);
  out.resize(positions.size());
  for (std::size_t j = 0; j < positions.size(); ++j) {
    if (Stopped(stop)) {
      out.clear();
      return false;
    }
    const double c = std::clamp(positions[j], 0.0, last);
    // The half width grows slightly faster than the bin position and is at least one bin. At c =
    // 1000 the logarithms cancel, so an amount of 0.1 gives w = 100.
    const double w = std::max(1.0, c * amount * std::log1p(c) / logScale);
    const double interpolated = Interpolate(curveDb, c);
    // A window that would reach below bin 0 is not used; such low positions take the interpolated
    // value unsmoothed.
    out[j] = c < w ? interpolated : BlackmanMean(curveDb, c, w, interpolated);
  }
  return true;
}

void ComputeEnvelope(const std::vector<double>& ir, IRAnalysisResult& result,
                     AnalysisStopFlag stop) {
  result.envelope.clear();
  result.sampleMin = result.sampleMax = 0.0;
  const std::uint64_t count = ir.size();
  if (count == 0) return;
  double lo = ir[0], hi = ir[0];
  // A NaN loses both comparisons, so it leaves the minimum and maximum alone unless it is the
  // first sample. This flag is what reports it.
  bool finite = true;
  for (double s : ir) {
    if (s < lo) lo = s;
    if (s > hi) hi = s;
    finite = finite && std::isfinite(s);
  }
  result.finiteSamples = finite;
  result.sampleMin = lo;
  result.sampleMax = hi;
  // There are never more buckets than samples, so each bucket holds at least one.
  const std::uint64_t buckets = std::min<std::uint64_t>(count, kAnalysisBucketLimit);
  result.envelope.resize(buckets * kEnvelopeBucketValues);
  for (std::uint64_t i = 0; i < buckets; ++i) {
    if ((i & 0xFFF) == 0 && Stopped(stop)) return;
    // Each bucket ends where the next begins, so no sample is skipped or counted twice: 10 samples
    // in 4 buckets split at 0, 2, 5, 7 and 10.
    const std::uint64_t start = count * i / buckets;
    const std::uint64_t end = std::max(start + 1, count * (i + 1) / buckets);
    double bucketLo = ir[start], bucketHi = ir[start];
    for (std::uint64_t k = start; k < end; ++k) {
      if (ir[k] < bucketLo) bucketLo = ir[k];
      if (ir[k] > bucketHi) bucketHi = ir[k];
    }
    double* bucket = &result.envelope[i * kEnvelopeBucketValues];
    // The slot order is minimum, maximum, first sample, last sample and sample count.
    bucket[0] = bucketLo;
    bucket[1] = bucketHi;
    bucket[2] = ir[start];
    bucket[3] = ir[end - 1];
    bucket[4] = static_cast<double>(end - start);
  }
}

void ComputeEnergyDecay(const std::vector<double>& ir, IRAnalysisResult& result,
                        AnalysisStopFlag stop) {
  result.energyDecayDb.clear();
  const std::uint64_t count = ir.size();
  if (count == 0) return;
  double total = 0.0;
  for (double s : ir) total += s * s;
  // An infinite or NaN total would turn every value into NaN; such an IR has no decay.
  if (!(total > 0.0) || !std::isfinite(total)) return;
  const std::uint64_t buckets = std::min<std::uint64_t>(count, kAnalysisBucketLimit);
  result.energyDecayDb.resize(buckets);
  double remaining = 0.0;
  std::uint64_t next = count;  // samples from `next` to the end are in `remaining`
  // Walking backwards lets one running sum serve all buckets. For samples {3, 1} in two buckets
  // the last holds 1 of 10, or -10 dB, and the first 10 of 10, or 0 dB, before the floor is
  // applied.
  for (std::uint64_t i = buckets; i-- > 0;) {
    if ((i & 0xFFF) == 0 && Stopped(stop)) return;
    const std::uint64_t start = count * i / buckets;
    while (next > start) {
      --next;
      remaining += ir[next] * ir[next];
    }
    // A silent tail has no energy remaining, so the logarithm is minus infinity and the floor
    // replaces it.
    result.energyDecayDb[i] = std::max(10.0 * std::log10(remaining / total), kAnalysisFloorDb);
  }
}

bool ComputeIRAnalysis(const std::vector<double>& ir, double sampleRate, IRAnalysisResult& result,
                       AnalysisStopFlag stop) {
  result = IRAnalysisResult{};
  result.sampleRate = sampleRate;
  // An empty response is a success with a default result apart from the sample rate.
  if (ir.empty()) return !Stopped(stop);
  ComputeEnvelope(ir, result, stop);
  if (Stopped(stop)) return false;
  // The return value is not needed: if the response is refused, for instance because of a NaN
  // sample, the spectrum stays empty and the smoothing is skipped, while the envelope is kept.
  IRMagnitudeResponseDb(ir, sampleRate, result.spectrumDb, result.fftSize, kAnalysisReferenceHz,
                        kAnalysisFloorDb, stop);
  if (Stopped(stop)) return false;
  // A rate above 40 keeps the span positive. The grid then rises in equal ratios from
  // kAnalysisLowestHz, by a factor of rate / 40 in all (1200 at 48000 Hz), and dividing by binHz
  // turns it into fractional bins.
  if (result.spectrumDb.size() >= 2 && sampleRate > 40.0) {
    const double binHz = sampleRate / static_cast<double>(result.fftSize);
    const double span = std::log(sampleRate / 40.0);
    std::vector<double> positions(kAnalysisSmoothingPoints);
    for (std::size_t j = 0; j < positions.size(); ++j) {
      const double t = static_cast<double>(j) / static_cast<double>(kAnalysisSmoothingPoints - 1);
      positions[j] = kAnalysisLowestHz * std::exp(t * span) / binHz;
    }
    SmoothSpectrumLogGrid(result.spectrumDb, positions, result.smoothedSpectrumDb,
                          kAnalysisSmoothingAmount, stop);
    if (Stopped(stop)) return false;
  }
  ComputeEnergyDecay(ir, result, stop);
  result.durationSeconds = sampleRate > 0.0 ? static_cast<double>(ir.size()) / sampleRate : 0.0;
  // ComputeEnergyDecay returns nothing, so a stop during it is only noticed here.
  return !Stopped(stop);
}

}  // namespace vorlex
