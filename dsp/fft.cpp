#include "dsp/fft.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace {

std::size_t NextPowerOfTwo(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// e^(-2 pi i k / n) for k = 0 .. count - 1, each computed directly.
std::vector<std::complex<double>> MakeTwiddles(std::size_t n, std::size_t count) {
  std::vector<std::complex<double>> table(count);
  for (std::size_t k = 0; k < count; ++k) {
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    table[k] = {std::cos(angle), std::sin(angle)};
  }
  return table;
}

// Throws std::bad_alloc when memory runs out; callers turn that into their failure.
void ConvolveFFTOrThrow(const std::vector<double>& a, const std::vector<double>& b,
                        std::vector<double>& out) {
  const std::size_t n = a.size() + b.size() - 1;
  const std::size_t fftSize = NextPowerOfTwo(n);
  std::vector<std::complex<double>> fa(fftSize), fb(fftSize);
  std::copy(a.begin(), a.end(), fa.begin());
  std::copy(b.begin(), b.end(), fb.begin());
  const FFTPlan plan(fftSize);
  plan.Transform(fa.data(), false);
  plan.Transform(fb.data(), false);
  for (std::size_t k = 0; k < fftSize; ++k) {
    const double re = fa[k].real() * fb[k].real() - fa[k].imag() * fb[k].imag();
    const double im = fa[k].real() * fb[k].imag() + fa[k].imag() * fb[k].real();
    fa[k] = {re, im};
  }
  plan.Transform(fa.data(), true);
  std::vector<double> result(n);
  for (std::size_t k = 0; k < n; ++k) result[k] = fa[k].real();
  out = std::move(result);
}

void MinimumPhaseOrThrow(std::vector<double>& ir) {
  const std::size_t fftSize = NextPowerOfTwo(std::max<std::size_t>(2, 2 * ir.size()));
  const FFTPlan plan(fftSize);
  std::vector<std::complex<double>> x(fftSize);
  std::copy(ir.begin(), ir.end(), x.begin());
  plan.Transform(x.data(), false);
  for (auto& bin : x) bin = {std::log(std::max(std::abs(bin), 1e-15)), 0.0};
  plan.Transform(x.data(), true);  // the real cepstrum
  const std::size_t half = fftSize / 2;
  for (std::size_t k = 1; k < half; ++k) x[k] *= 2.0;
  for (std::size_t k = half + 1; k < fftSize; ++k) x[k] = 0.0;
  plan.Transform(x.data(), false);
  for (auto& bin : x) {
    const double magnitude = std::exp(bin.real());
    bin = {magnitude * std::cos(bin.imag()), magnitude * std::sin(bin.imag())};
  }
  plan.Transform(x.data(), true);
  for (std::size_t k = 0; k < ir.size(); ++k) ir[k] = x[k].real();
}

}  // namespace

FFTPlan::FFTPlan(std::size_t size_) : size(size_), twiddles(MakeTwiddles(size_, size_ / 2)) {}

void FFTPlan::Transform(std::complex<double>* data, bool inverse) const {
  const std::size_t n = size;
  if (n < 2) return;
  // Bit-reversal permutation.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  const double sign = inverse ? -1.0 : 1.0;
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const std::size_t halfLength = length / 2;
    const std::size_t stride = n / length;
    for (std::size_t start = 0; start < n; start += length) {
      std::complex<double>* lo = data + start;
      std::complex<double>* hi = lo + halfLength;
      for (std::size_t j = 0; j < halfLength; ++j) {
        const double wr = twiddles[j * stride].real();
        const double wi = sign * twiddles[j * stride].imag();
        const double br = hi[j].real(), bi = hi[j].imag();
        const double tr = wr * br - wi * bi;
        const double ti = wr * bi + wi * br;
        const double ar = lo[j].real(), ai = lo[j].imag();
        lo[j] = {ar + tr, ai + ti};
        hi[j] = {ar - tr, ai - ti};
      }
    }
  }
  if (inverse) {
    const double scale = static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = {data[i].real() / scale, data[i].imag() / scale};
  }
}

RealFFT::RealFFT(std::size_t size_)
    : size(size_), half(size_ / 2), twiddles(MakeTwiddles(size_, size_ / 2 + 1)),
      scratch(size_ / 2) {}

void RealFFT::Forward(const double* in, double* re, double* im) {
  const std::size_t m = size / 2;
  for (std::size_t n = 0; n < m; ++n) scratch[n] = {in[2 * n], in[2 * n + 1]};
  half.Transform(scratch.data(), false);
  // Split the packed transform into the transforms of the even and odd samples
  // (E and O) and join them: X[k] = E[k] + W^k O[k].
  re[0] = scratch[0].real() + scratch[0].imag();
  im[0] = 0.0;
  re[m] = scratch[0].real() - scratch[0].imag();
  im[m] = 0.0;
  for (std::size_t k = 1; k < m; ++k) {
    const std::complex<double> z = scratch[k];
    const std::complex<double> zc = std::conj(scratch[m - k]);
    const double er = 0.5 * (z.real() + zc.real()), ei = 0.5 * (z.imag() + zc.imag());
    // (z - zc) / 2i
    const double orr = 0.5 * (z.imag() - zc.imag()), oi = -0.5 * (z.real() - zc.real());
    const double wr = twiddles[k].real(), wi = twiddles[k].imag();
    re[k] = er + (wr * orr - wi * oi);
    im[k] = ei + (wr * oi + wi * orr);
  }
}

void RealFFT::Inverse(const double* re, const double* im, double* out) {
  const std::size_t m = size / 2;
  for (std::size_t k = 0; k < m; ++k) {
    // E[k] = (X[k] + conj X[m-k]) / 2, O[k] = (X[k] - conj X[m-k]) W^-k / 2, Z = E + i O.
    const double xr = re[k], xi = (k == 0) ? 0.0 : im[k];
    const double yr = re[m - k], yi = (k == 0) ? 0.0 : -im[m - k];
    const double er = 0.5 * (xr + yr), ei = 0.5 * (xi + yi);
    const double dr = 0.5 * (xr - yr), di = 0.5 * (xi - yi);
    const double wr = twiddles[k].real(), wi = -twiddles[k].imag();
    const double orr = dr * wr - di * wi, oi = dr * wi + di * wr;
    scratch[k] = {er - oi, ei + orr};
  }
  half.Transform(scratch.data(), true);
  // The half-size inverse divided by N/2; the real transform divides by N.
  for (std::size_t n = 0; n < m; ++n) {
    out[2 * n] = scratch[n].real();
    out[2 * n + 1] = scratch[n].imag();
  }
}

void FFTInPlace(std::vector<std::complex<double>>& data, bool inverse) {
  const FFTPlan plan(data.size());
  plan.Transform(data.data(), inverse);
}

bool ConvolveFFT(const std::vector<double>& a, const std::vector<double>& b,
                 std::vector<double>& out) {
  if (a.empty() || b.empty()) return false;
  if (a.size() > kMaxConvolutionLength || b.size() > kMaxConvolutionLength ||
      a.size() + b.size() - 1 > kMaxConvolutionLength)
    return false;
  if (NextPowerOfTwo(a.size() + b.size() - 1) > kMaxConvolutionFFTSize) return false;
  try {
    ConvolveFFTOrThrow(a, b, out);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool MinimumPhaseTransform(std::vector<double>& ir) {
  if (ir.size() > kMaxMinimumPhaseLength) return false;
  try {
    std::vector<double> work = ir;
    MinimumPhaseOrThrow(work);
    ir = std::move(work);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}
