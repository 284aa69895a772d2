/*
 * Provides complex and real Fourier transforms of power-of-two sizes and builds two whole-buffer
 * operations on them, linear convolution and conversion to minimum phase. The complex path goes
 * through FFTPlan, which works in place on interleaved values; the real path packs N samples into
 * an N/2-point complex transform on split arrays, with AVX2/FMA versions chosen at run time on
 * x86-64. RealFFT objects of one size share immutable tables but own their scratch arrays, so one
 * object serves one thread at a time. The two buffer operations catch an allocation failure and
 * return false, leaving the caller's data unchanged.
 */
#include "dsp/fft.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vorlex {

namespace {

// Rounds up: 5 gives 8, 8 stays 8, and 0 gives 1. The result has to fit in size_t for the loop to
// end, so ConvolveFFT bounds the lengths before it asks.
std::size_t NextPowerOfTwo(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// e^(-2 pi i k / n) for k = 0 .. count - 1, each computed directly.
std::vector<std::complex<double>> MakeTwiddles(std::size_t n, std::size_t count) {
  std::vector<std::complex<double>> table(count);
  for (std::size_t k = 0; k < count; ++k) {
    // Computing each angle afresh keeps rounding errors from building up along the table, as they
    // would with repeated multiplication by one root.
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    table[k] = {std::cos(angle), std::sin(angle)};
  }
  return table;
}

// Throws std::bad_alloc when memory runs out; callers turn that into their failure.
// False when giveUp answered true between two steps.
bool ConvolveFFTOrThrow(const std::vector<double>& a, const std::vector<double>& b,
                        std::vector<double>& out, const std::function<bool()>& giveUp) {
  const auto givesUp = [&] { return giveUp && giveUp(); };
  // A linear convolution has a + b - 1 samples, and the transform must hold them all or the tail
  // would wrap onto the start. Lengths 3 and 4 give 6 samples and a transform of 8.
  const std::size_t n = a.size() + b.size() - 1;
  const std::size_t fftSize = NextPowerOfTwo(n);
  std::vector<std::complex<double>> fa(fftSize), fb(fftSize);
  std::copy(a.begin(), a.end(), fa.begin());
  std::copy(b.begin(), b.end(), fb.begin());
  const FFTPlan plan(fftSize);
  if (givesUp()) return false;
  plan.Transform(fa.data(), false);
  if (givesUp()) return false;
  plan.Transform(fb.data(), false);
  if (givesUp()) return false;
  for (std::size_t k = 0; k < fftSize; ++k) {
    const double re = fa[k].real() * fb[k].real() - fa[k].imag() * fb[k].imag();
    const double im = fa[k].real() * fb[k].imag() + fa[k].imag() * fb[k].real();
    fa[k] = {re, im};
  }
  if (givesUp()) return false;
  plan.Transform(fa.data(), true);
  std::vector<double> result(n);
  for (std::size_t k = 0; k < n; ++k) result[k] = fa[k].real();
  // out is assigned last, so giving up or running out of memory leaves it untouched, and it may be
  // the same vector as a or b.
  out = std::move(result);
  return true;
}

// Builds the minimum-phase IR with the same magnitude response by folding the real cepstrum. The
// transform is at least twice the IR's length to reduce aliasing in the cepstrum; an IR of 3
// samples uses 8 points, and an empty one still gets 2.
void MinimumPhaseOrThrow(std::vector<double>& ir) {
  const std::size_t fftSize = NextPowerOfTwo(std::max<std::size_t>(2, 2 * ir.size()));
  const FFTPlan plan(fftSize);
  std::vector<std::complex<double>> x(fftSize);
  std::copy(ir.begin(), ir.end(), x.begin());
  plan.Transform(x.data(), false);
  // Only the magnitude is kept, so the original phase is lost here. The floor stops a zero bin
  // from giving log(0), whose infinity would spread through the next transform.
  for (auto& bin : x) bin = {std::log(std::max(std::abs(bin), 1e-15)), 0.0};
  plan.Transform(x.data(), true);  // the real cepstrum
  const std::size_t half = fftSize / 2;
  // Folds the negative-time half onto the positive one. Entries 0 and half are their own mirror
  // images and keep their weight: with 8 points, 1 to 3 are doubled, 0 and 4 stay and 5 to 7
  // become zero. After the forward transform the real part is still the log magnitude and the
  // imaginary part is the minimum phase.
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

// Half a turn of twiddles is enough, because each butterfly uses the other half as a subtraction.
// size_ must be a power of two for Transform to work.
FFTPlan::FFTPlan(std::size_t size_) : size(size_), twiddles(MakeTwiddles(size_, size_ / 2)) {}

void FFTPlan::Transform(std::complex<double>* data, bool inverse) const {
  const std::size_t n = size;
  if (n < 2) return;
  // Bit-reversal permutation.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    // j counts in bit-reversed order by carrying from the top bit downwards: for n = 8 it runs 4,
    // 2, 6 while i runs 1, 2, 3. Swapping only when i < j handles each pair once; a second swap
    // would undo the first.
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  const double sign = inverse ? -1.0 : 1.0;
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const std::size_t halfLength = length / 2;
    // The table is made for the full size, so shorter stages step through it. With n = 8 and
    // length = 4 the stride is 2, and j = 1 reads entry 2, which is -i.
    const std::size_t stride = n / length;
    for (std::size_t start = 0; start < n; start += length) {
      std::complex<double>* lo = data + start;
      std::complex<double>* hi = lo + halfLength;
      for (std::size_t j = 0; j < halfLength; ++j) {
        const double wr = twiddles[j * stride].real();
        // The inverse uses the conjugate twiddles and divides by n at the end, so a forward
        // transform followed by an inverse returns the input up to rounding.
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

namespace {

// The butterflies of a forward transform of m points (a power of two), input in
// bit-reversed order, in split arrays; stages of length L take their twiddles from
// stageCos/stageSin[L/2 .. L-1]. Runs the stages of length 2 .. lastLength.
void SplitButterfliesPortable(double* re, double* im, const double* stageCos,
                              const double* stageSin, std::size_t m, std::size_t lastLength) {
  for (std::size_t length = 2; length <= lastLength; length <<= 1) {
    const std::size_t half = length / 2;
    // A stage's twiddles lie side by side, starting at index half: length 8 reads entries 4 to 7.
    // Having no stride is what lets the AVX version load four at once.
    const double* wr = stageCos + half;
    const double* wi = stageSin + half;
    for (std::size_t start = 0; start < m; start += length) {
      double* ar = re + start;
      double* ai = im + start;
      double* br = ar + half;
      double* bi = ai + half;
      for (std::size_t j = 0; j < half; ++j) {
        const double tr = wr[j] * br[j] - wi[j] * bi[j];
        const double ti = wr[j] * bi[j] + wi[j] * br[j];
        const double xr = ar[j], xi = ai[j];
        ar[j] = xr + tr;
        ai[j] = xi + ti;
        br[j] = xr - tr;
        bi[j] = xi - ti;
      }
    }
  }
}

#if defined(__x86_64__)
// Stages of length 8 and up four butterflies at a time; the first two stages stay scalar.
__attribute__((target("avx2,fma"))) void SplitButterfliesAvxFma(double* re, double* im,
                                                                const double* stageCos,
                                                                const double* stageSin,
                                                                std::size_t m) {
  // The combined first pass below works on groups of four and would run past arrays of one or two
  // points.
  if (m < 8) {
    SplitButterfliesPortable(re, im, stageCos, stageSin, m, m);
    return;
  }
  // Stages of length 2 and 4 together: their twiddles are 1 and -i.
  for (std::size_t g = 0; g < m; g += 4) {
    const double b0r = re[g] + re[g + 1], b0i = im[g] + im[g + 1];
    const double b1r = re[g] - re[g + 1], b1i = im[g] - im[g + 1];
    const double b2r = re[g + 2] + re[g + 3], b2i = im[g + 2] + im[g + 3];
    const double b3r = re[g + 2] - re[g + 3], b3i = im[g + 2] - im[g + 3];
    re[g] = b0r + b2r;
    im[g] = b0i + b2i;
    re[g + 2] = b0r - b2r;
    im[g + 2] = b0i - b2i;
    // Multiplying by -i needs no arithmetic but a swap and a sign: b3 = 2 + 3i becomes 3 - 2i, so
    // b3i is added to the real part and b3r subtracted from the imaginary one.
    re[g + 1] = b1r + b3i;
    im[g + 1] = b1i - b3r;
    re[g + 3] = b1r - b3i;
    im[g + 3] = b1i + b3r;
  }
  for (std::size_t length = 8; length <= m; length <<= 1) {
    const std::size_t half = length / 2;
    const double* wr = stageCos + half;
    const double* wi = stageSin + half;
    for (std::size_t start = 0; start < m; start += length) {
      double* ar = re + start;
      double* ai = im + start;
      double* br = ar + half;
      double* bi = ai + half;
      // half is a power of two of at least 4 here, so steps of four cover the stage exactly and no
      // scalar remainder is needed. The loads are the unaligned kind because the arrays come with
      // no 32-byte alignment guarantee.
      for (std::size_t j = 0; j < half; j += 4) {
        const __m256d cr = _mm256_loadu_pd(wr + j), ci = _mm256_loadu_pd(wi + j);
        const __m256d yr = _mm256_loadu_pd(br + j), yi = _mm256_loadu_pd(bi + j);
        const __m256d tr = _mm256_fmsub_pd(cr, yr, _mm256_mul_pd(ci, yi));
        const __m256d ti = _mm256_fmadd_pd(cr, yi, _mm256_mul_pd(ci, yr));
        const __m256d xr = _mm256_loadu_pd(ar + j), xi = _mm256_loadu_pd(ai + j);
        _mm256_storeu_pd(ar + j, _mm256_add_pd(xr, tr));
        _mm256_storeu_pd(ai + j, _mm256_add_pd(xi, ti));
        _mm256_storeu_pd(br + j, _mm256_sub_pd(xr, tr));
        _mm256_storeu_pd(bi + j, _mm256_sub_pd(xi, ti));
      }
    }
  }
}

bool CpuHasAvxFma() {
  // Both features are required, since the vector functions are compiled for both and would stop
  // with an illegal instruction on a processor without them.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif

void SplitButterflies(double* re, double* im, const double* stageCos, const double* stageSin,
                      std::size_t m) {
#if defined(__x86_64__)
  // The processor is asked once, on the first call; the initialisation of a local static is
  // thread-safe, so concurrent first calls are fine.
  static const bool avxFma = CpuHasAvxFma();
  if (avxFma) {
    SplitButterfliesAvxFma(re, im, stageCos, stageSin, m);
    return;
  }
#endif
  SplitButterfliesPortable(re, im, stageCos, stageSin, m, m);
}

// Joins the packed half-size transform into bins k = first .. last - 1 of the real
// transform (see RealFFT::Forward), four bins at a time; the caller does the rest.
#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) std::size_t JoinBinsAvx(const double* zr, const double* zi,
                                                            const double* wc, const double* ws,
                                                            double* re, double* im, std::size_t m) {
  const __m256d half = _mm256_set1_pd(0.5);
  std::size_t k = 1;
  for (; k + 4 <= m; k += 4) {
    const __m256d ar = _mm256_loadu_pd(zr + k), ai = _mm256_loadu_pd(zi + k);
    // Bin k is paired with bin m - k, so the mirrored block is loaded and its lanes reversed. With
    // m = 16 and k = 1, entries 12 to 15 are read and become 15, 14, 13, 12, facing bins 1 to 4.
    // The loop bound keeps the lowest index read at 1 or more.
    const __m256d cr = _mm256_permute4x64_pd(_mm256_loadu_pd(zr + m - k - 3), 0x1B);
    const __m256d ci = _mm256_sub_pd(_mm256_setzero_pd(),
                                     _mm256_permute4x64_pd(_mm256_loadu_pd(zi + m - k - 3), 0x1B));
    const __m256d er = _mm256_mul_pd(half, _mm256_add_pd(ar, cr));
    const __m256d ei = _mm256_mul_pd(half, _mm256_add_pd(ai, ci));
    const __m256d orr = _mm256_mul_pd(half, _mm256_sub_pd(ai, ci));
    const __m256d oi = _mm256_mul_pd(half, _mm256_sub_pd(cr, ar));
    const __m256d wr = _mm256_loadu_pd(wc + k), wi = _mm256_loadu_pd(ws + k);
    _mm256_storeu_pd(
        re + k, _mm256_add_pd(er, _mm256_sub_pd(_mm256_mul_pd(wr, orr), _mm256_mul_pd(wi, oi))));
    _mm256_storeu_pd(
        im + k, _mm256_add_pd(ei, _mm256_add_pd(_mm256_mul_pd(wr, oi), _mm256_mul_pd(wi, orr))));
  }
  // Returns the first bin not yet done, where the scalar loop carries on: 13 for m = 16, and 1
  // when m is below 5.
  return k;
}

// The inverse's unpacking of bins k = 1 .. into the packed spectrum (natural order).
__attribute__((target("avx2,fma"))) std::size_t UnjoinBinsAvx(const double* re, const double* im,
                                                              const double* wc, const double* ws,
                                                              double* tr, double* ti,
                                                              std::size_t m) {
  const __m256d half = _mm256_set1_pd(0.5);
  std::size_t k = 1;
  for (; k + 4 <= m; k += 4) {
    const __m256d xr = _mm256_loadu_pd(re + k), xi = _mm256_loadu_pd(im + k);
    const __m256d yr = _mm256_permute4x64_pd(_mm256_loadu_pd(re + m - k - 3), 0x1B);
    // Subtracting from zero conjugates the mirrored bin; the same step on the join table further
    // down turns W^k into W^-k.
    const __m256d yi = _mm256_sub_pd(_mm256_setzero_pd(),
                                     _mm256_permute4x64_pd(_mm256_loadu_pd(im + m - k - 3), 0x1B));
    const __m256d er = _mm256_mul_pd(half, _mm256_add_pd(xr, yr));
    const __m256d ei = _mm256_mul_pd(half, _mm256_add_pd(xi, yi));
    const __m256d dr = _mm256_mul_pd(half, _mm256_sub_pd(xr, yr));
    const __m256d di = _mm256_mul_pd(half, _mm256_sub_pd(xi, yi));
    const __m256d wr = _mm256_loadu_pd(wc + k);
    const __m256d wi = _mm256_sub_pd(_mm256_setzero_pd(), _mm256_loadu_pd(ws + k));
    const __m256d orr = _mm256_sub_pd(_mm256_mul_pd(dr, wr), _mm256_mul_pd(di, wi));
    const __m256d oi = _mm256_add_pd(_mm256_mul_pd(dr, wi), _mm256_mul_pd(di, wr));
    _mm256_storeu_pd(tr + k, _mm256_sub_pd(er, oi));
    // The imaginary part is stored negated because Inverse runs a forward transform on the
    // conjugate spectrum. This must agree with unpackBin, which fills the remaining bins.
    _mm256_storeu_pd(ti + k, _mm256_sub_pd(_mm256_setzero_pd(), _mm256_add_pd(ei, orr)));
  }
  return k;
}
#endif

bool UseAvxJoins() {
#if defined(__x86_64__)
  static const bool avxFma = CpuHasAvxFma();
  return avxFma;
#else
  return false;
#endif
}

}  // namespace

RealFFT::Tables::Tables(std::size_t size)
    : bitReversed(size / 2),
      stageCos(size / 2),
      stageSin(size / 2),
      joinCos(size / 2 + 1),
      joinSin(size / 2 + 1) {
  const std::size_t m = size / 2;
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < m) ++bits;
  for (std::size_t n = 0; n < m; ++n) {
    std::size_t r = 0;
    // Mirrors the low bits of n: with m = 8 there are three bits, so 1 maps to 4 and 3 maps to 6.
    // For m = 1 there are none and the single entry is 0.
    for (std::size_t b = 0; b < bits; ++b)
      if (n & (std::size_t{1} << b)) r |= std::size_t{1} << (bits - 1 - b);
    bitReversed[n] = r;
  }
  for (std::size_t length = 2; length <= m; length <<= 1) {
    // Each stage fills entries half to length - 1, so the stages follow one another without
    // overlap: for m = 8 they take 1, then 2 and 3, then 4 to 7. Entry 0 is not used.
    const std::size_t half = length / 2;
    for (std::size_t j = 0; j < half; ++j) {
      const double angle =
          -2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(length);
      stageCos[half + j] = std::cos(angle);
      stageSin[half + j] = std::sin(angle);
    }
  }
  for (std::size_t k = 0; k <= m; ++k) {
    const double angle =
        -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
    joinCos[k] = std::cos(angle);
    joinSin[k] = std::sin(angle);
  }
}

// Returns the tables for a size, building them if no living RealFFT holds them. The map keeps weak
// references, so the tables are freed with their last user. The lock is held while building, so
// two threads asking for one size get the same tables; the call can therefore block and allocate.
std::shared_ptr<const RealFFT::Tables> RealFFT::SharedTables(std::size_t size) {
  static std::mutex mutex;
  static std::map<std::size_t, std::weak_ptr<const Tables>> made;
  std::lock_guard<std::mutex> lock(mutex);
  std::weak_ptr<const Tables>& entry = made[size];
  std::shared_ptr<const Tables> tables = entry.lock();
  if (!tables) {
    tables = std::make_shared<const Tables>(size);
    entry = tables;
  }
  return tables;
}

// The raw pointers read the tables member, so it has to be declared before them, and they stay
// valid as long as it is held. The scratch arrays are sized here so that Forward and Inverse need
// no allocation.
RealFFT::RealFFT(std::size_t size_)
    : size(size_),
      tables(SharedTables(size_)),
      bitReversed(tables->bitReversed.data()),
      stageCos(tables->stageCos.data()),
      stageSin(tables->stageSin.data()),
      joinCos(tables->joinCos.data()),
      joinSin(tables->joinSin.data()),
      zr(size_ / 2),
      zi(size_ / 2),
      unpackedR(size_ / 2),
      unpackedI(size_ / 2) {}

// Reads size samples and writes size / 2 + 1 bins to each of re and im. All input is packed into
// scratch before the first bin is written.
void RealFFT::Forward(const double* in, double* re, double* im) {
  const std::size_t m = size / 2;
  // Pack even samples as real and odd samples as imaginary parts, bit-reversed.
  // Written in order and read scattered (the permutation is its own inverse): scattered
  // stores to a long array keep landing in the same cache sets, scattered loads overlap.
  for (std::size_t r = 0; r < m; ++r) {
    const std::size_t n = bitReversed[r];
    zr[r] = in[2 * n];
    zi[r] = in[2 * n + 1];
  }
  SplitButterflies(zr.data(), zi.data(), stageCos, stageSin, m);
  // Split the packed transform Z into the transforms of the even and odd samples (E, O)
  // and join them: X[k] = E[k] + W^k O[k].
  re[0] = zr[0] + zi[0];
  im[0] = 0.0;
  // Bins 0 and m are purely real and have no separate partner, so they are made directly: W^m is
  // -1, which turns the sum into a difference. For the two samples 1 and 2 this gives 3 and -1.
  re[m] = zr[0] - zi[0];
  im[m] = 0.0;
  std::size_t first = 1;
#if defined(__x86_64__)
  if (UseAvxJoins()) first = JoinBinsAvx(zr.data(), zi.data(), joinCos, joinSin, re, im, m);
#endif
  for (std::size_t k = first; k < m; ++k) {
    const double ar = zr[k], ai = zi[k];
    const double cr = zr[m - k], ci = -zi[m - k];  // conj Z[m-k]
    const double er = 0.5 * (ar + cr), ei = 0.5 * (ai + ci);
    const double orr = 0.5 * (ai - ci), oi = -0.5 * (ar - cr);  // (Z - conj) / 2i
    const double wr = joinCos[k], wi = joinSin[k];
    re[k] = er + (wr * orr - wi * oi);
    im[k] = ei + (wr * oi + wi * orr);
  }
}

void RealFFT::Inverse(const double* re, const double* im, double* out) {
  const std::size_t m = size / 2;
  // Z = E + i O with E[k] = (X[k] + conj X[m-k]) / 2 and O[k] = (X[k] - conj X[m-k]) W^-k / 2;
  // its inverse transform is conj(forward(conj Z)) / m. Z is made in natural order, then
  // read in bit-reversed order (see Forward).
  const auto unpackBin = [&](std::size_t k) {
    // Bin 0 is paired with bin m, and the imaginary parts of both are taken as zero whatever the
    // caller passes. The bins 3 and -1 give E = 1 and O = 2, the original two samples.
    const double xr = re[k], xi = (k == 0) ? 0.0 : im[k];
    const double yr = re[m - k], yi = (k == 0) ? 0.0 : -im[m - k];
    const double er = 0.5 * (xr + yr), ei = 0.5 * (xi + yi);
    const double dr = 0.5 * (xr - yr), di = 0.5 * (xi - yi);
    const double wr = joinCos[k], wi = -joinSin[k];
    const double orr = dr * wr - di * wi, oi = dr * wi + di * wr;
    unpackedR[k] = er - oi;
    unpackedI[k] = -(ei + orr);
  };
  unpackBin(0);
  std::size_t k = 1;
#if defined(__x86_64__)
  if (UseAvxJoins())
    k = UnjoinBinsAvx(re, im, joinCos, joinSin, unpackedR.data(), unpackedI.data(), m);
#endif
  for (; k < m; ++k) unpackBin(k);
  for (std::size_t r = 0; r < m; ++r) {
    const std::size_t n = bitReversed[r];
    zr[r] = unpackedR[n];
    zi[r] = unpackedI[n];
  }
  SplitButterflies(zr.data(), zi.data(), stageCos, stageSin, m);
  // The half-size inverse divides by N/2; the real transform divides by N.
  const double scale = static_cast<double>(m);
  for (std::size_t n = 0; n < m; ++n) {
    out[2 * n] = zr[n] / scale;
    // The minus sign undoes the conjugation made while unpacking; even samples come from the real
    // part and odd ones from the imaginary part.
    out[2 * n + 1] = -zi[n] / scale;
  }
}

// The length must be a power of two. A new plan, twiddles included, is made on each call, so
// repeated transforms of one size are cheaper with a kept FFTPlan; an allocation failure is thrown
// to the caller.
void FFTInPlace(std::vector<std::complex<double>>& data, bool inverse) {
  const FFTPlan plan(data.size());
  plan.Transform(data.data(), inverse);
}

// False covers empty input, excessive length, lack of memory and a request to give up alike.
bool ConvolveFFT(const std::vector<double>& a, const std::vector<double>& b,
                 std::vector<double>& out, const std::function<bool()>& giveUp) {
  if (a.empty() || b.empty()) return false;
  // Each length is checked on its own first, so the sum cannot wrap round and slip under the
  // limit.
  if (a.size() > kMaxConvolutionLength || b.size() > kMaxConvolutionLength ||
      a.size() + b.size() - 1 > kMaxConvolutionLength)
    return false;
  // The padded size needs its own limit, because rounding up to a power of two can almost double
  // the length.
  if (NextPowerOfTwo(a.size() + b.size() - 1) > kMaxConvolutionFFTSize) return false;
  try {
    return ConvolveFFTOrThrow(a, b, out, giveUp);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool MinimumPhaseTransform(std::vector<double>& ir) {
  if (ir.size() > kMaxMinimumPhaseLength) return false;
  try {
    // The work is done on a copy, so a failure halfway leaves ir as it was.
    std::vector<double> work = ir;
    MinimumPhaseOrThrow(work);
    ir = std::move(work);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace vorlex
