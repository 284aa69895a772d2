/*
 * Convolves a stream with a long impulse response at no added delay by splitting the response by
 * distance: the first 256 taps run in the time domain, the next ones as 256-tap FFT partitions,
 * and the far ones as levels of larger partitions. Prepare transforms the partitions; Process then
 * plays finished tail output, adds the direct part, and does the share of the spectral products
 * due at the current position, which spreads the load over the block. Past input spectra sit in
 * rings and products collect in accumulators, which are inverted when a block ends, so the
 * products of a block must be complete before ProcessPartition runs. The inner loops go through a
 * table of kernels picked for the processor at construction.
 */
#include "dsp/partitioned_convolver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#define VORLEX_HAVE_X86_KERNELS 1
#endif

namespace vorlex {

namespace {

// A spectrum is stored as kBins real parts followed by kBins imaginary parts, so the imaginary
// part of bin b is found at b + kBins in each kernel below.
constexpr std::size_t kBins = PartitionedConvolver::kSpectrumBins;
constexpr std::size_t kSpectrum = PartitionedConvolver::kSpectrumDoubles;
constexpr std::size_t kBlock = PartitionedConvolver::kPartitionSize;

// Computes y[s] as the sum of taps[q] * window[s + q]. The taps arrive already reversed (see
// Prepare), which turns the convolution into a forward sliding dot product. It reads window[0] to
// window[n + tapCount - 2], and y must not overlap the window, since outputs are stored while
// later ones still read from it.
void PortableDirect(const double* taps, std::size_t tapCount, const double* window, double* y,
                    std::size_t n) {
  std::size_t s = 0;
  // Four outputs share one pass over the taps, so each tap is loaded once for four products. With
  // n = 10 this loop gives outputs 0 to 7 and the loop after it gives 8 and 9.
  for (; s + 4 <= n; s += 4) {
    double y0 = 0, y1 = 0, y2 = 0, y3 = 0;
    const double* w = window + s;
    for (std::size_t q = 0; q < tapCount; ++q) {
      const double t = taps[q];
      y0 += t * w[q];
      y1 += t * w[q + 1];
      y2 += t * w[q + 2];
      y3 += t * w[q + 3];
    }
    y[s] = y0;
    y[s + 1] = y1;
    y[s + 2] = y2;
    y[s + 3] = y3;
  }
  for (; s < n; ++s) {
    double sum = 0;
    for (std::size_t q = 0; q < tapCount; ++q) sum += taps[q] * window[s + q];
    y[s] = sum;
  }
}

// One input spectrum times `count` consecutive partitions, each product added to its own
// accumulator: acc[j] += h[j] * x. The batch uses it because one past block contributes to several
// coming output blocks, through a different partition for each.
void PortableSpectrumFanOut(const double* x, const double* h, std::ptrdiff_t hStep,
                            std::size_t count, double* acc, std::ptrdiff_t accStep) {
  for (std::size_t j = 0; j < count; ++j) {
    const double* hj = h + static_cast<std::ptrdiff_t>(j) * hStep;
    double* aj = acc + static_cast<std::ptrdiff_t>(j) * accStep;
    for (std::size_t b = 0; b < kBins; ++b) {
      // Complex product on split arrays: the real part is hr xr - hi xi, the imaginary part hr xi
      // + hi xr. For h = 1 + 2i and x = 3 + 4i that adds -5 and 10.
      aj[b] += hj[b] * x[b] - hj[kBins + b] * x[kBins + b];
      aj[kBins + b] += hj[b] * x[kBins + b] + hj[kBins + b] * x[b];
    }
  }
}

// Several inputs into four accumulators: input r meets partitions r to r + 3, so acc[j] gains the
// sum over r of h[r + j] * x[r]. The caller must have inputCount + 3 partitions readable from h.
// Steps are signed, because successive inputs are read backwards through a ring.
void PortableSpectrumFanOut4(const double* x, std::ptrdiff_t xStep, std::size_t inputCount,
                             const double* h, std::ptrdiff_t hStep, double* acc,
                             std::ptrdiff_t accStep) {
  for (std::size_t r = 0; r < inputCount; ++r)
    PortableSpectrumFanOut(x + static_cast<std::ptrdiff_t>(r) * xStep,
                           h + static_cast<std::ptrdiff_t>(r) * hStep, hStep, 4, acc, accStep);
}

// Sums `count` products of partition and input spectra into one accumulator. Either step may be
// negative or, for a single product, zero.
void PortableSpectrumMAC(const double* h, std::ptrdiff_t hStep, const double* x,
                         std::ptrdiff_t xStep, std::size_t count, double* acc) {
  // Pairs of products are summed before they touch acc, which halves the loads and stores of the
  // accumulator. An odd count leaves one product for the single branch: count = 5 runs as 2, 2 and
  // 1.
  for (std::size_t p = 0; p < count; p += 2) {
    const std::size_t group = std::min<std::size_t>(2, count - p);
    const double* h0 = h + static_cast<std::ptrdiff_t>(p) * hStep;
    const double* x0 = x + static_cast<std::ptrdiff_t>(p) * xStep;
    if (group == 2) {
      const double* h1 = h0 + hStep;
      const double* x1 = x0 + xStep;
      for (std::size_t b = 0; b < kBins; ++b) {
        acc[b] += (h0[b] * x0[b] - h0[kBins + b] * x0[kBins + b]) +
                  (h1[b] * x1[b] - h1[kBins + b] * x1[kBins + b]);
        acc[kBins + b] += (h0[b] * x0[kBins + b] + h0[kBins + b] * x0[b]) +
                          (h1[b] * x1[kBins + b] + h1[kBins + b] * x1[b]);
      }
    } else {
      for (std::size_t b = 0; b < kBins; ++b) {
        acc[b] += h0[b] * x0[b] - h0[kBins + b] * x0[kBins + b];
        acc[kBins + b] += h0[b] * x0[kBins + b] + h0[kBins + b] * x0[b];
      }
    }
  }
}

// The entries are positional: name, direct convolution, multiply-accumulate, fan-out, four-way
// fan-out. The three tables must agree in what each entry computes; their results may differ by
// rounding, since fused operations and other orders of summation round differently.
const ConvolverKernels kPortableKernels{"portable", PortableDirect, PortableSpectrumMAC,
                                        PortableSpectrumFanOut, PortableSpectrumFanOut4};

#ifdef VORLEX_HAVE_X86_KERNELS

// Four cache lines ahead. A prefetch never faults: one past the last spectrum is dropped.
// The address is formed as an integer, since it may lie outside the array.
constexpr std::ptrdiff_t kPrefetchAhead = 32;
// The arguments 0 and 3 ask for a read prefetch kept close in the caches.
inline void PrefetchAhead(const double* p) {
  const auto address = reinterpret_cast<std::uintptr_t>(p) + kPrefetchAhead * sizeof(double);
  __builtin_prefetch(reinterpret_cast<const void*>(address), 0, 3);
}

// Dot product for the output samples left over from the tiles. Four separate sums let the
// multiply-adds overlap instead of each waiting for the one before; they are added together at the
// end. For n = 255 the loops take 240, then 12, then 3 elements.
__attribute__((target("avx2,fma"))) double AvxFmaDot(const double* a, const double* b,
                                                     std::size_t n) {
  __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
  __m256d s2 = _mm256_setzero_pd(), s3 = _mm256_setzero_pd();
  std::size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    s0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + k), _mm256_loadu_pd(b + k), s0);
    s1 = _mm256_fmadd_pd(_mm256_loadu_pd(a + k + 4), _mm256_loadu_pd(b + k + 4), s1);
    s2 = _mm256_fmadd_pd(_mm256_loadu_pd(a + k + 8), _mm256_loadu_pd(b + k + 8), s2);
    s3 = _mm256_fmadd_pd(_mm256_loadu_pd(a + k + 12), _mm256_loadu_pd(b + k + 12), s3);
  }
  for (; k + 4 <= n; k += 4)
    s0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + k), _mm256_loadu_pd(b + k), s0);
  const __m256d s = _mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3));
  const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1));
  double total = _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
  for (; k < n; ++k) total += a[k] * b[k];
  return total;
}

// Output samples in tiles of 32 (eight independent accumulators hide the FMA latency);
// the last few samples of a run each take a dot product.
__attribute__((target("avx2,fma"))) void AvxFmaDirect(const double* taps, std::size_t tapCount,
                                                      const double* window, double* y,
                                                      std::size_t n) {
  // A run of 45 samples is one tile of 32, one of 8 and 5 dot products. The length of a run
  // depends on how the host splits its buffers, so each of these paths has to give the same output
  // up to rounding.
  std::size_t s = 0;
  for (; s + 32 <= n; s += 32) {
    __m256d acc[8];
    for (auto& a : acc) a = _mm256_setzero_pd();
    const double* w = window + s;
    for (std::size_t q = 0; q < tapCount; ++q) {
      const __m256d t = _mm256_broadcast_sd(taps + q);
#pragma GCC unroll 8
      for (int r = 0; r < 8; ++r)
        acc[r] = _mm256_fmadd_pd(t, _mm256_loadu_pd(w + q + 4 * r), acc[r]);
    }
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) _mm256_storeu_pd(y + s + 4 * r, acc[r]);
  }
  for (; s + 8 <= n; s += 8) {
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd();
    const double* w = window + s;
    for (std::size_t q = 0; q < tapCount; ++q) {
      const __m256d t = _mm256_broadcast_sd(taps + q);
      a0 = _mm256_fmadd_pd(t, _mm256_loadu_pd(w + q), a0);
      a1 = _mm256_fmadd_pd(t, _mm256_loadu_pd(w + q + 4), a1);
    }
    _mm256_storeu_pd(y + s, a0);
    _mm256_storeu_pd(y + s + 4, a1);
  }
  for (; s < n; ++s) y[s] = AvxFmaDot(taps, window + s, tapCount);
}

// The bins are the outer loop here, so the input value is loaded once and reused for each
// partition. Stepping by 4 with no remainder loop relies on kBins being a multiple of 8, asserted
// below.
__attribute__((target("avx2,fma"))) void AvxFmaSpectrumFanOut(const double* x, const double* h,
                                                              std::ptrdiff_t hStep,
                                                              std::size_t count, double* acc,
                                                              std::ptrdiff_t accStep) {
  for (std::size_t b = 0; b < kBins; b += 4) {
    const __m256d xr = _mm256_loadu_pd(x + b), xi = _mm256_loadu_pd(x + kBins + b);
    for (std::size_t j = 0; j < count; ++j) {
      const double* hj = h + static_cast<std::ptrdiff_t>(j) * hStep + b;
      double* aj = acc + static_cast<std::ptrdiff_t>(j) * accStep + b;
      const __m256d hr = _mm256_loadu_pd(hj), hi = _mm256_loadu_pd(hj + kBins);
      __m256d ar = _mm256_loadu_pd(aj), ai = _mm256_loadu_pd(aj + kBins);
      // fnmadd subtracts its product, so this is ar + hr xr - hi xi in two fused steps.
      ar = _mm256_fnmadd_pd(hi, xi, _mm256_fmadd_pd(hr, xr, ar));
      ai = _mm256_fmadd_pd(hi, xr, _mm256_fmadd_pd(hr, xi, ai));
      _mm256_storeu_pd(aj, ar);
      _mm256_storeu_pd(aj + kBins, ai);
    }
  }
}

// Four bins at a time; the eight accumulators (four outputs, real and imaginary) stay in
// registers while the inputs stream past, so each FMA costs well under one memory access.
__attribute__((target("avx2,fma"))) void AvxFmaSpectrumFanOut4(
    const double* x, std::ptrdiff_t xStep, std::size_t inputCount, const double* h,
    std::ptrdiff_t hStep, double* acc, std::ptrdiff_t accStep) {
  // Each group of four bins is finished over all inputs before the next begins, so the
  // accumulators are loaded and stored once per group of bins however many inputs there are.
  for (std::size_t b = 0; b < kBins; b += 4) {
    __m256d ar[4], ai[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      ar[j] = _mm256_loadu_pd(acc + j * accStep + b);
      ai[j] = _mm256_loadu_pd(acc + j * accStep + kBins + b);
    }
    const double* xp = x + b;
    const double* hp = h + b;
    // A 64-byte cache line holds eight doubles and b moves by four, so every second pass would ask
    // for lines already requested.
    if (b % 8 == 0) {  // once per cache line
      for (std::size_t r = 0; r < inputCount; ++r) {
        PrefetchAhead(xp + static_cast<std::ptrdiff_t>(r) * xStep);
        PrefetchAhead(xp + static_cast<std::ptrdiff_t>(r) * xStep + kBins);
      }
      // The inputs together touch inputCount + 3 partitions, since the last one, inputCount - 1,
      // reaches three further on. With 8 inputs that is 11 partitions.
      for (std::size_t i = 0; i < inputCount + 3; ++i) {
        PrefetchAhead(hp + static_cast<std::ptrdiff_t>(i) * hStep);
        PrefetchAhead(hp + static_cast<std::ptrdiff_t>(i) * hStep + kBins);
      }
    }
    // Moving to the next input advances the window of four partitions by one, which keeps each
    // product in the accumulator of its output block: the input is one block older and the
    // partition one block later.
    for (std::size_t r = 0; r < inputCount; ++r) {
      const double* xRow = xp + static_cast<std::ptrdiff_t>(r) * xStep;
      const double* hRow = hp + static_cast<std::ptrdiff_t>(r) * hStep;
      const __m256d xr = _mm256_loadu_pd(xRow), xi = _mm256_loadu_pd(xRow + kBins);
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        const __m256d hr = _mm256_loadu_pd(hRow + j * hStep);
        const __m256d hi = _mm256_loadu_pd(hRow + j * hStep + kBins);
        ar[j] = _mm256_fnmadd_pd(hi, xi, _mm256_fmadd_pd(hr, xr, ar[j]));
        ai[j] = _mm256_fmadd_pd(hi, xr, _mm256_fmadd_pd(hr, xi, ai[j]));
      }
    }
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      _mm256_storeu_pd(acc + j * accStep + b, ar[j]);
      _mm256_storeu_pd(acc + j * accStep + kBins + b, ai[j]);
    }
  }
}

// Partitions are taken four at a time and their spectra streamed bin by bin, so that every
// array is read sequentially (spectra lie 4 KiB apart; walking across them bin by bin
// would defeat the prefetcher) and the accumulator is read and written once per group.
__attribute__((target("avx2,fma"))) void AvxFmaSpectrumMAC(const double* h, std::ptrdiff_t hStep,
                                                           const double* x, std::ptrdiff_t xStep,
                                                           std::size_t count, double* acc) {
  // The last group may hold fewer than four partitions; count = 6 runs as 4 and 2. Only the first
  // `group` entries of hp and xp are set, and only those are read.
  for (std::size_t p = 0; p < count; p += 4) {
    const std::size_t group = std::min<std::size_t>(4, count - p);
    const double* hp[4];
    const double* xp[4];
    for (std::size_t q = 0; q < group; ++q) {
      hp[q] = h + static_cast<std::ptrdiff_t>(p + q) * hStep;
      xp[q] = x + static_cast<std::ptrdiff_t>(p + q) * xStep;
    }
    for (std::size_t b = 0; b < kBins; b += 4) {
      // The four partial products are summed apart and joined once at the store, so each pair of
      // spectra costs one multiply-add per sum, and the four sums do not wait for one another.
      __m256d rrSum = _mm256_setzero_pd(), iiSum = _mm256_setzero_pd();
      __m256d riSum = _mm256_setzero_pd(), irSum = _mm256_setzero_pd();
      for (std::size_t q = 0; q < group; ++q) {
        const __m256d hr = _mm256_loadu_pd(hp[q] + b), hi = _mm256_loadu_pd(hp[q] + kBins + b);
        const __m256d xr = _mm256_loadu_pd(xp[q] + b), xi = _mm256_loadu_pd(xp[q] + kBins + b);
        rrSum = _mm256_fmadd_pd(hr, xr, rrSum);
        iiSum = _mm256_fmadd_pd(hi, xi, iiSum);
        riSum = _mm256_fmadd_pd(hr, xi, riSum);
        irSum = _mm256_fmadd_pd(hi, xr, irSum);
      }
      double* ar = acc + b;
      double* ai = acc + kBins + b;
      _mm256_storeu_pd(ar, _mm256_add_pd(_mm256_loadu_pd(ar), _mm256_sub_pd(rrSum, iiSum)));
      _mm256_storeu_pd(ai, _mm256_add_pd(_mm256_loadu_pd(ai), _mm256_add_pd(riSum, irSum)));
    }
  }
}

const ConvolverKernels kAvxFmaKernels{"avx2+fma", AvxFmaDirect, AvxFmaSpectrumMAC,
                                      AvxFmaSpectrumFanOut, AvxFmaSpectrumFanOut4};

// The same loops eight doubles wide where the processor has AVX-512, with twice the
// registers: the batch loop keeps sixteen accumulators, one per partial product.
__attribute__((target("avx512f"))) double Avx512Dot(const double* a, const double* b,
                                                    std::size_t n) {
  __m512d s0 = _mm512_setzero_pd(), s1 = _mm512_setzero_pd();
  __m512d s2 = _mm512_setzero_pd(), s3 = _mm512_setzero_pd();
  std::size_t k = 0;
  for (; k + 32 <= n; k += 32) {
    s0 = _mm512_fmadd_pd(_mm512_loadu_pd(a + k), _mm512_loadu_pd(b + k), s0);
    s1 = _mm512_fmadd_pd(_mm512_loadu_pd(a + k + 8), _mm512_loadu_pd(b + k + 8), s1);
    s2 = _mm512_fmadd_pd(_mm512_loadu_pd(a + k + 16), _mm512_loadu_pd(b + k + 16), s2);
    s3 = _mm512_fmadd_pd(_mm512_loadu_pd(a + k + 24), _mm512_loadu_pd(b + k + 24), s3);
  }
  for (; k + 8 <= n; k += 8)
    s0 = _mm512_fmadd_pd(_mm512_loadu_pd(a + k), _mm512_loadu_pd(b + k), s0);
  // The lanes are stored and added in plain code, pairwise, so the reduction needs nothing beyond
  // the avx512f target.
  double lanes[8];
  _mm512_storeu_pd(lanes, _mm512_add_pd(_mm512_add_pd(s0, s1), _mm512_add_pd(s2, s3)));
  double total = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
                 ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
  for (; k < n; ++k) total += a[k] * b[k];
  return total;
}

__attribute__((target("avx512f"))) void Avx512Direct(const double* taps, std::size_t tapCount,
                                                     const double* window, double* y,
                                                     std::size_t n) {
  // Tiles of 64, then 16, then single dot products: a run of 100 samples is 64, two times 16, and
  // 4 singles.
  std::size_t s = 0;
  for (; s + 64 <= n; s += 64) {
    __m512d acc[8];
    for (auto& a : acc) a = _mm512_setzero_pd();
    const double* w = window + s;
    for (std::size_t q = 0; q < tapCount; ++q) {
      const __m512d t = _mm512_set1_pd(taps[q]);
#pragma GCC unroll 8
      for (int r = 0; r < 8; ++r)
        acc[r] = _mm512_fmadd_pd(t, _mm512_loadu_pd(w + q + 8 * r), acc[r]);
    }
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) _mm512_storeu_pd(y + s + 8 * r, acc[r]);
  }
  for (; s + 16 <= n; s += 16) {
    __m512d a0 = _mm512_setzero_pd(), a1 = _mm512_setzero_pd();
    const double* w = window + s;
    for (std::size_t q = 0; q < tapCount; ++q) {
      const __m512d t = _mm512_set1_pd(taps[q]);
      a0 = _mm512_fmadd_pd(t, _mm512_loadu_pd(w + q), a0);
      a1 = _mm512_fmadd_pd(t, _mm512_loadu_pd(w + q + 8), a1);
    }
    _mm512_storeu_pd(y + s, a0);
    _mm512_storeu_pd(y + s + 8, a1);
  }
  for (; s < n; ++s) y[s] = Avx512Dot(taps, window + s, tapCount);
}

__attribute__((target("avx512f"))) void Avx512SpectrumMAC(const double* h, std::ptrdiff_t hStep,
                                                          const double* x, std::ptrdiff_t xStep,
                                                          std::size_t count, double* acc) {
  for (std::size_t p = 0; p < count; p += 4) {
    const std::size_t group = std::min<std::size_t>(4, count - p);
    const double* hp[4];
    const double* xp[4];
    for (std::size_t q = 0; q < group; ++q) {
      hp[q] = h + static_cast<std::ptrdiff_t>(p + q) * hStep;
      xp[q] = x + static_cast<std::ptrdiff_t>(p + q) * xStep;
    }
    // Eight bins per step, again without a remainder loop, so kBins must stay a multiple of 8.
    for (std::size_t b = 0; b < kBins; b += 8) {
      __m512d rr = _mm512_setzero_pd(), ii = _mm512_setzero_pd();
      __m512d ri = _mm512_setzero_pd(), ir = _mm512_setzero_pd();
      for (std::size_t q = 0; q < group; ++q) {
        const __m512d hr = _mm512_loadu_pd(hp[q] + b), hi = _mm512_loadu_pd(hp[q] + kBins + b);
        const __m512d xr = _mm512_loadu_pd(xp[q] + b), xi = _mm512_loadu_pd(xp[q] + kBins + b);
        rr = _mm512_fmadd_pd(hr, xr, rr);
        ii = _mm512_fmadd_pd(hi, xi, ii);
        ri = _mm512_fmadd_pd(hr, xi, ri);
        ir = _mm512_fmadd_pd(hi, xr, ir);
      }
      double* ar = acc + b;
      double* ai = acc + kBins + b;
      _mm512_storeu_pd(ar, _mm512_add_pd(_mm512_loadu_pd(ar), _mm512_sub_pd(rr, ii)));
      _mm512_storeu_pd(ai, _mm512_add_pd(_mm512_loadu_pd(ai), _mm512_add_pd(ri, ir)));
    }
  }
}

__attribute__((target("avx512f"))) void Avx512SpectrumFanOut(const double* x, const double* h,
                                                             std::ptrdiff_t hStep,
                                                             std::size_t count, double* acc,
                                                             std::ptrdiff_t accStep) {
  // Loads each accumulator, adds one product and stores it again for every partition, which suits
  // the few partitions at the end of the response that cannot fill a group of four.
  for (std::size_t b = 0; b < kBins; b += 8) {
    const __m512d xr = _mm512_loadu_pd(x + b), xi = _mm512_loadu_pd(x + kBins + b);
    for (std::size_t j = 0; j < count; ++j) {
      const double* hj = h + static_cast<std::ptrdiff_t>(j) * hStep + b;
      double* aj = acc + static_cast<std::ptrdiff_t>(j) * accStep + b;
      const __m512d hr = _mm512_loadu_pd(hj), hi = _mm512_loadu_pd(hj + kBins);
      __m512d ar = _mm512_loadu_pd(aj), ai = _mm512_loadu_pd(aj + kBins);
      ar = _mm512_fnmadd_pd(hi, xi, _mm512_fmadd_pd(hr, xr, ar));
      ai = _mm512_fmadd_pd(hi, xr, _mm512_fmadd_pd(hr, xi, ai));
      _mm512_storeu_pd(aj, ar);
      _mm512_storeu_pd(aj + kBins, ai);
    }
  }
}

__attribute__((target("avx512f"))) void Avx512SpectrumFanOut4(const double* x, std::ptrdiff_t xStep,
                                                              std::size_t inputCount,
                                                              const double* h, std::ptrdiff_t hStep,
                                                              double* acc, std::ptrdiff_t accStep) {
  for (std::size_t b = 0; b < kBins; b += 8) {
    // Sums of the four partial products for each of the four output blocks. With the ten partition
    // values and four input values of the paired loop, these sixteen take 30 of the 32 vector
    // registers, so pairing more inputs or adding outputs would spill to memory.
    __m512d rr[4], ii[4], ri[4], ir[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) rr[j] = ii[j] = ri[j] = ir[j] = _mm512_setzero_pd();
    const double* xp = x + b;
    const double* hp = h + b;
    // The spectra lie 4 KiB apart, which the hardware prefetcher does not follow across:
    // fetch the lines a few chunks ahead by hand.
    for (std::size_t r = 0; r < inputCount; ++r) {
      // b advances by a whole cache line per step here, so the requests need no test for line
      // boundaries.
      PrefetchAhead(xp + static_cast<std::ptrdiff_t>(r) * xStep);
      PrefetchAhead(xp + static_cast<std::ptrdiff_t>(r) * xStep + kBins);
    }
    for (std::size_t i = 0; i < inputCount + 3; ++i) {
      PrefetchAhead(hp + static_cast<std::ptrdiff_t>(i) * hStep);
      PrefetchAhead(hp + static_cast<std::ptrdiff_t>(i) * hStep + kBins);
    }
    std::size_t r = 0;
    // Two inputs at a time: they share four of the five partitions they meet, so each
    // partition value loaded serves up to eight multiply-adds.
    for (; r + 2 <= inputCount; r += 2) {
      // Input r meets partitions r to r + 3 and input r + 1 meets r + 1 to r + 4, so the pair
      // needs the five partitions loaded below, and output j takes partition j for the first input
      // and j + 1 for the second.
      const double* x0 = xp + static_cast<std::ptrdiff_t>(r) * xStep;
      const double* x1 = x0 + xStep;
      const double* h0 = hp + static_cast<std::ptrdiff_t>(r) * hStep;
      const __m512d x0r = _mm512_loadu_pd(x0), x0i = _mm512_loadu_pd(x0 + kBins);
      const __m512d x1r = _mm512_loadu_pd(x1), x1i = _mm512_loadu_pd(x1 + kBins);
      __m512d hr[5], hi[5];
#pragma GCC unroll 5
      for (int i = 0; i < 5; ++i) {
        hr[i] = _mm512_loadu_pd(h0 + i * hStep);
        hi[i] = _mm512_loadu_pd(h0 + i * hStep + kBins);
      }
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        rr[j] = _mm512_fmadd_pd(hr[j + 1], x1r, _mm512_fmadd_pd(hr[j], x0r, rr[j]));
        ii[j] = _mm512_fmadd_pd(hi[j + 1], x1i, _mm512_fmadd_pd(hi[j], x0i, ii[j]));
        ri[j] = _mm512_fmadd_pd(hr[j + 1], x1i, _mm512_fmadd_pd(hr[j], x0i, ri[j]));
        ir[j] = _mm512_fmadd_pd(hi[j + 1], x1r, _mm512_fmadd_pd(hi[j], x0r, ir[j]));
      }
    }
    // Takes the last input when inputCount is odd; it reads just its own four partitions, so
    // nothing past the inputCount + 3 partitions of the contract is touched.
    for (; r < inputCount; ++r) {
      const double* x0 = xp + static_cast<std::ptrdiff_t>(r) * xStep;
      const double* h0 = hp + static_cast<std::ptrdiff_t>(r) * hStep;
      const __m512d xr = _mm512_loadu_pd(x0), xi = _mm512_loadu_pd(x0 + kBins);
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        const __m512d hr = _mm512_loadu_pd(h0 + j * hStep);
        const __m512d hi = _mm512_loadu_pd(h0 + j * hStep + kBins);
        rr[j] = _mm512_fmadd_pd(hr, xr, rr[j]);
        ii[j] = _mm512_fmadd_pd(hi, xi, ii[j]);
        ri[j] = _mm512_fmadd_pd(hr, xi, ri[j]);
        ir[j] = _mm512_fmadd_pd(hi, xr, ir[j]);
      }
    }
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      double* ar = acc + j * accStep + b;
      double* ai = ar + kBins;
      _mm512_storeu_pd(ar, _mm512_add_pd(_mm512_loadu_pd(ar), _mm512_sub_pd(rr[j], ii[j])));
      _mm512_storeu_pd(ai, _mm512_add_pd(_mm512_loadu_pd(ai), _mm512_add_pd(ri[j], ir[j])));
    }
  }
}

const ConvolverKernels kAvx512Kernels{"avx512", Avx512Direct, Avx512SpectrumMAC,
                                      Avx512SpectrumFanOut, Avx512SpectrumFanOut4};

// The kernels are compiled for avx512f alone, so that is the one feature to ask for. A kernel that
// uses another extension must add it both to its target attribute and here, or it could run an
// illegal instruction.
bool CpuHasAvx512() {
  // Fills in the processor data that the next call reads, which matters if this is reached from a
  // static initialiser.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}

// AVX2 and FMA are separate features, and the kernels use both.
bool CpuHasAvxFma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

#endif

// The multiple of 8 lets the vector loops run without a tail; the minimum leaves room for every
// bin of the short transform. Bins above it are padding, which stays zero in the partitions and
// inputs and is ignored by the inverse.
static_assert(kBins % 8 == 0 && kBins >= PartitionedConvolver::kFFTSize / 2 + 1);

}  // namespace

const ConvolverKernels& PortableConvolverKernels() {
  return kPortableKernels;
}

const ConvolverKernels* AvxFmaConvolverKernels() {
#ifdef VORLEX_HAVE_X86_KERNELS
  // The processor is asked once, on the first call; the initialisation of a local static is
  // thread-safe.
  static const bool supported = CpuHasAvxFma();
  return supported ? &kAvxFmaKernels : nullptr;
#else
  return nullptr;
#endif
}

const ConvolverKernels* Avx512ConvolverKernels() {
#ifdef VORLEX_HAVE_X86_KERNELS
  static const bool supported = CpuHasAvx512();
  return supported ? &kAvx512Kernels : nullptr;
#else
  return nullptr;
#endif
}

// Tries the widest version first and falls back step by step, so a reference to a usable table is
// returned on any processor.
const ConvolverKernels& SelectedConvolverKernels() {
  if (const ConvolverKernels* widest = Avx512ConvolverKernels()) return *widest;
  const ConvolverKernels* fast = AvxFmaConvolverKernels();
  return fast ? *fast : kPortableKernels;
}

// The direct history holds 255 old samples plus room for a run of up to 256 new ones. The
// accumulators form a ring of two groups of kBatchBlocks output blocks: one group is being
// completed while the batch already fills the next.
PartitionedConvolver::PartitionedConvolver()
    : kernels(&SelectedConvolverKernels()),
      fft(kFFTSize),
      directInput(2 * kBlock - 1, 0.0),
      inputBlock(kFFTSize, 0.0),
      accumulators(2 * kBatchBlocks * kSpectrum, 0.0),
      timeBlock(kFFTSize, 0.0),
      tailOut(kBlock, 0.0),
      overlap(kBlock, 0.0) {}

namespace {

// Measured cost per sample, in nanoseconds on an AVX-512 machine (cab_bench), of a level's
// two transforms of 2N points per N samples (N = 512 << i) and of one partition's
// products: the 256-tap partitions' batched products read each past spectrum once per
// four blocks, the later levels' once per block. Only the ratios matter.
constexpr double kLevelTransformCost[] = {8.6, 9.2, 10.2, 11.9, 14.1};
constexpr double kShortPartitionCost = 0.12;
constexpr double kLevelPartitionCost = 0.45;
constexpr std::size_t kLevelSizeCount = std::size(kLevelTransformCost);

// Division rounded up, for b > 0: 0 gives 0, and 904 over 2048 gives 1. Work quotas use it so that
// a share is reached early rather than late.
std::size_t CeilDiv(std::size_t a, std::size_t b) {
  return (a + b - 1) / b;
}

// Level sizes must be powers of two above 256, strictly ascending. Each is therefore a multiple of
// 256, which makes the chunk count of a level exact and puts the end of a level's block at the end
// of a 256-sample block. An empty list is valid and means no levels.
bool ValidLevelSizes(const std::vector<std::size_t>& sizes) {
  std::size_t previous = PartitionedConvolver::kPartitionSize;
  for (std::size_t size : sizes) {
    if (size <= previous || size > PartitionedConvolver::kMaxLevelPartitionSize ||
        (size & (size - 1)) != 0)
      return false;
    previous = size;
  }
  return true;
}

// The 256-tap partitions, then for each level its partition count, for an IR of this
// length; levels the IR does not reach get none.
std::vector<std::size_t> LevelCounts(std::size_t length, const std::vector<std::size_t>& sizes,
                                     std::size_t& shortCount) {
  const std::size_t block = PartitionedConvolver::kPartitionSize;
  // A level of size N starts at tap 2N, because a block needs N samples to arrive and another N to
  // be processed. The 256-tap partitions fill the gap from tap 256 up to there. For 5000 taps and
  // sizes 512 and 2048: 3 short partitions up to tap 1024, 6 of 512 up to 4096, and 1 of 2048 for
  // the last 904 taps.
  const std::size_t shortEnd = sizes.empty() ? length : std::min(length, 2 * sizes[0]);
  shortCount = shortEnd > block ? CeilDiv(shortEnd - block, block) : 0;
  std::vector<std::size_t> counts(sizes.size(), 0);
  for (std::size_t l = 0; l < sizes.size(); ++l) {
    const std::size_t first = 2 * sizes[l];
    const std::size_t end = l + 1 < sizes.size() ? std::min(length, 2 * sizes[l + 1]) : length;
    counts[l] = end > first ? CeilDiv(end - first, sizes[l]) : 0;
  }
  return counts;
}

}  // namespace

// Tries each subset of the five sizes as a bit mask and keeps the cheapest by the cost model. For
// 48000 taps, no levels means 187 short partitions at a cost of 22.44; a single level of 4096
// costs 11.9 for its transforms, 3.72 for 31 short partitions and 4.5 for 10 long ones, 20.12 in
// all, and wins.
std::vector<std::size_t> PartitionedConvolver::ChooseLevelSizes(std::size_t irLength) {
  std::vector<std::size_t> best;
  double bestCost = 0.0;
  bool first = true;
  // Mask 0, the choice without levels, comes first and passes the check below, so there is a valid
  // result for any length, including 0. On equal cost the earlier mask stays.
  for (unsigned mask = 0; mask < (1u << kLevelSizeCount); ++mask) {
    std::vector<std::size_t> sizes;
    double cost = 0.0;
    for (std::size_t i = 0; i < kLevelSizeCount; ++i) {
      if (mask & (1u << i)) {
        sizes.push_back(std::size_t{512} << i);
        cost += kLevelTransformCost[i];
      }
    }
    std::size_t shortCount = 0;
    const auto counts = LevelCounts(irLength, sizes, shortCount);
    // A level the IR does not reach only costs its transforms.
    if (std::find(counts.begin(), counts.end(), 0u) != counts.end()) continue;
    cost += kShortPartitionCost * static_cast<double>(shortCount);
    for (std::size_t c : counts) cost += kLevelPartitionCost * static_cast<double>(c);
    if (first || cost < bestCost) {
      best = sizes;
      bestCost = cost;
      first = false;
    }
  }
  return best;
}

// The spectrum of a level is cut into size / 256 chunks of kBins bins, so the same kernels serve
// every level. At size 512, two chunks of at least 257 bins hold the 513 bins. Partitions and
// delay line are laid out chunk by chunk, with all `count` spectra of a chunk side by side.
// `chunks` sizes the later arrays, so it must stay declared before them.
PartitionedConvolver::Level::Level(std::size_t size_, std::size_t count_)
    : size(size_),
      chunks(size_ / kBlock),
      count(count_),
      fft(2 * size_),
      partitions(count_ * chunks * kSpectrum, 0.0),
      delayLine(count_ * chunks * kSpectrum, 0.0),
      accumulator(chunks * kSpectrum, 0.0),
      filling(size_, 0.0),
      pending(2 * size_, 0.0),
      binsRe(chunks * kBins, 0.0),
      binsIm(chunks * kBins, 0.0),
      timeBlock(2 * size_, 0.0),
      output(size_, 0.0),
      overlap(size_, 0.0) {}

bool PartitionedConvolver::Prepare(const std::vector<double>& newIR) {
  return Prepare(newIR, ChooseLevelSizes(newIR.size()));
}

// Builds everything in local buffers and swaps it in at the end. When it returns false, for a
// response that is too long or not finite, for bad level sizes or for lack of memory, the
// convolver keeps its earlier response and its running state. It allocates, and it uses the same
// transform object as Process, so the two must not run at once.
bool PartitionedConvolver::Prepare(const std::vector<double>& newIR,
                                   const std::vector<std::size_t>& levelSizes) {
  if (newIR.size() > kMaxIRLength || !ValidLevelSizes(levelSizes)) return false;
  for (double v : newIR)
    if (!std::isfinite(v)) return false;
  try {
    const std::size_t length = newIR.size();
    std::size_t count = 0;
    const auto levelCounts = LevelCounts(length, levelSizes, count);
    // The 256-tap partitions cover the taps up to the first level.
    const std::size_t shortEnd = levelSizes.empty() ? length : std::min(length, 2 * levelSizes[0]);
    AlignedDoubles newPartitions(count * kSpectrum, 0.0);
    AlignedDoubles newDelayLine(count * kSpectrum, 0.0);
    std::vector<double> block(kFFTSize, 0.0);
    for (std::size_t p = 0; p < count; ++p) {
      // Partition p covers taps 256 (p + 1) onwards, the first 256 being the direct part. It may
      // be cut short by the end of the response; the rest of the block stays zero.
      const std::size_t first = kBlock * (p + 1);
      const std::size_t taps = std::min(kBlock, shortEnd - first);
      std::fill(block.begin(), block.end(), 0.0);
      std::copy_n(newIR.begin() + static_cast<std::ptrdiff_t>(first), taps, block.begin());
      double* spectrum = newPartitions.data() + p * kSpectrum;
      fft.Forward(block.data(), spectrum, spectrum + kBins);
    }
    std::vector<Level> newLevels;
    // Reserving in advance keeps the levels from being moved as more are added.
    newLevels.reserve(levelSizes.size());
    // Levels start later as their size grows, so once one has no partitions the ones after it have
    // none either, and the loop can stop.
    for (std::size_t l = 0; l < levelSizes.size() && levelCounts[l] > 0; ++l) {
      Level& level = newLevels.emplace_back(levelSizes[l], levelCounts[l]);
      const std::size_t n = level.size;
      const std::size_t end =
          l + 1 < levelSizes.size() ? std::min(length, 2 * levelSizes[l + 1]) : length;
      for (std::size_t p = 0; p < level.count; ++p) {
        const std::size_t first = 2 * n + p * n;
        const std::size_t taps = std::min(n, end - first);
        // The level's own pending block serves as scratch here; Reset clears it before any audio
        // runs. Its upper half stays zero, which gives the transform the padding that turns a
        // circular convolution into a linear one.
        std::fill(level.pending.begin(), level.pending.end(), 0.0);
        std::copy_n(newIR.begin() + static_cast<std::ptrdiff_t>(first), taps,
                    level.pending.begin());
        level.fft.Forward(level.pending.data(), level.binsRe.data(), level.binsIm.data());
        for (std::size_t c = 0; c < level.chunks; ++c) {
          // Partition p of chunk c lands at c * count + p, so the products of one chunk read
          // neighbouring spectra.
          double* chunk = level.partitions.data() + (c * level.count + p) * kSpectrum;
          std::copy_n(level.binsRe.data() + c * kBins, kBins, chunk);
          std::copy_n(level.binsIm.data() + c * kBins, kBins, chunk + kBins);
        }
      }
    }
    const std::size_t direct = std::min(length, kBlock);
    std::vector<double> newDirect(direct);
    // Stored back to front to match the direct kernel. A response a, b, c becomes c, b, a, and the
    // last stored tap then meets the newest sample.
    for (std::size_t k = 0; k < direct; ++k) newDirect[direct - 1 - k] = newIR[k];

    // Nothing from here to the end of the block allocates, so the response, its partitions and its
    // counts change together or not at all.
    irLength = length;
    partitions.swap(newPartitions);
    delayLine.swap(newDelayLine);
    directTaps.swap(newDirect);
    levels.swap(newLevels);
    partitionCount = count;
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Samples still in flight belong to the earlier response, and the block counters no longer fit
  // the new ring sizes.
  Reset();
  return true;
}

std::vector<std::size_t> PartitionedConvolver::LevelSizes() const {
  std::vector<std::size_t> sizes;
  for (const Level& level : levels) sizes.push_back(level.size);
  return sizes;
}

// Counts the elements in use, not the reserved capacity.
std::size_t PartitionedConvolver::MemoryBytes() const {
  std::size_t doubles = directTaps.size() + directInput.size() + inputBlock.size() +
                        accumulators.size() + timeBlock.size() + partitions.size() +
                        delayLine.size() + tailOut.size() + overlap.size();
  for (const Level& level : levels) {
    doubles += level.partitions.size() + level.delayLine.size() + level.accumulator.size() +
               level.filling.size() + level.pending.size() + level.binsRe.size() +
               level.binsIm.size() + level.timeBlock.size() + level.output.size() +
               level.overlap.size();
    // The transform's working arrays: four of half its length (its tables are shared by
    // every transform of that size in the process).
    doubles += 4 * level.size;
  }
  return sizeof(*this) + doubles * sizeof(double) + levels.size() * sizeof(Level);
}

// The delay line keeps its old spectra on purpose: with `blocks` at zero, AdvanceLevel reads just
// the slots written since, so stale ones are not heard and need not be cleared.
void PartitionedConvolver::ResetLevel(Level& level) {
  std::fill(level.filling.begin(), level.filling.end(), 0.0);
  std::fill(level.pending.begin(), level.pending.end(), 0.0);
  std::fill(level.accumulator.begin(), level.accumulator.end(), 0.0);
  std::fill(level.output.begin(), level.output.end(), 0.0);
  std::fill(level.overlap.begin(), level.overlap.end(), 0.0);
  level.pos = level.blocks = level.productsDone = 0;
  level.transformed = false;
}

// Returns to silence while keeping the response, and allocates nothing. The accumulators must be
// cleared because they may hold part of the sums of coming blocks. The short delay line is left as
// it is, since the product loops are bounded by blockCount and skip slots not yet rewritten.
void PartitionedConvolver::Reset() {
  std::fill(directInput.begin(), directInput.end(), 0.0);
  std::fill(inputBlock.begin(), inputBlock.end(), 0.0);
  std::fill(accumulators.begin(), accumulators.end(), 0.0);
  std::fill(tailOut.begin(), tailOut.end(), 0.0);
  std::fill(overlap.begin(), overlap.end(), 0.0);
  blockPos = tailReadPos = blockCount = recentDone = batchDone = 0;
  for (Level& level : levels) ResetLevel(level);
}

// Runs after each run of samples, with pos already moved past them. Input block k occupies samples
// kN to (k + 1)N and its result starts to play at (k + 2)N, which is why a level begins at tap 2N.
// For the first block there is nothing pending and the output stays silent.
void PartitionedConvolver::AdvanceLevel(Level& level) {
  // Block k (the pending one) arrived whole at the start of this block; it feeds the
  // output from the end of this block on, through A = sum over p of X_(k-p) H_p. Its
  // transform comes an eighth of the way in, the products over the next three quarters,
  // the inverse transform at the end, so that a block boundary holds only the inverse.
  const std::size_t n = level.size;
  const std::size_t pos = level.pos;
  if (level.blocks > 0) {
    const std::size_t k = level.blocks - 1;
    const auto step = static_cast<std::ptrdiff_t>(kSpectrum);
    // The transform has to come before any product, and does: `due` is zero until pos is past an
    // eighth of the block. If a run jumps further than that, both happen in this same call, in
    // this order.
    if (!level.transformed && 8 * pos >= n) {
      level.fft.Forward(level.pending.data(), level.binsRe.data(), level.binsIm.data());
      for (std::size_t c = 0; c < level.chunks; ++c) {
        // The newest spectrum replaces the one `count` blocks older, which no partition needs any
        // more.
        double* x = level.delayLine.data() + (c * level.count + k % level.count) * kSpectrum;
        std::copy_n(level.binsRe.data() + c * kBins, kBins, x);
        std::copy_n(level.binsIm.data() + c * kBins, kBins, x + kBins);
      }
      level.transformed = true;
    }
    // Partitions past the blocks since the last Reset meet only silence.
    const std::size_t valid = std::min(level.count, level.blocks);
    const std::size_t total = valid * level.chunks;
    const std::size_t begin = n / 8, span = n - n / 4;
    // The quota grows evenly from n / 8 to 7n / 8. With n = 512 and 10 products, position 256
    // calls for 5 and position 448 for all 10. The test on pos also keeps the unsigned subtraction
    // from wrapping.
    const std::size_t due =
        pos <= begin ? 0 : std::min(total, CeilDiv(total * (pos - begin), span));
    while (level.productsDone < due) {
      // Chunk by chunk; within a chunk, partition p meets block k - p, in descending slots.
      const std::size_t c = level.productsDone / valid;
      const std::size_t p = level.productsDone % valid;
      // `valid` is at most k + 1, so k - p does not go below zero.
      const std::size_t slot = (k - p) % level.count;
      // A kernel call cannot wrap around the ring, so a run ends at slot 0, at the end of the
      // chunk or at the quota. With count = 5 and k = 7, partitions 0 to 2 read slots 2, 1, 0, and
      // a second call gives partitions 3 and 4 slots 4 and 3.
      const std::size_t run = std::min({due - level.productsDone, valid - p, slot + 1});
      kernels->spectrumMultiplyAccumulate(
          level.partitions.data() + (c * level.count + p) * kSpectrum, step,
          level.delayLine.data() + (c * level.count + slot) * kSpectrum, -step, run,
          level.accumulator.data() + c * kSpectrum);
      level.productsDone += run;
    }
  }
  // Beyond this point the block is complete, and the quota above has reached its total, so the
  // accumulator holds the full sum.
  if (pos < n) return;
  if (level.blocks > 0) {
    for (std::size_t c = 0; c < level.chunks; ++c) {
      // Joins the chunks back into one contiguous spectrum. The bin arrays are free for this,
      // since the forward transform's result was copied to the delay line.
      const double* chunk = level.accumulator.data() + c * kSpectrum;
      std::copy_n(chunk, kBins, level.binsRe.data() + c * kBins);
      std::copy_n(chunk + kBins, kBins, level.binsIm.data() + c * kBins);
    }
    level.fft.Inverse(level.binsRe.data(), level.binsIm.data(), level.timeBlock.data());
    // Overlap-add: the inverse gives 2N samples, of which the first half is played now and the
    // second half is added to the next block.
    for (std::size_t j = 0; j < n; ++j) {
      level.output[j] = level.timeBlock[j] + level.overlap[j];
      level.overlap[j] = level.timeBlock[j + n];
    }
    std::fill(level.accumulator.begin(), level.accumulator.end(), 0.0);
  }
  // The block just filled becomes the pending one. It is copied, not used in place, because
  // `filling` is overwritten by new samples before the transform runs.
  std::copy(level.filling.begin(), level.filling.end(), level.pending.begin());
  ++level.blocks;
  level.pos = 0;
  level.transformed = false;
  level.productsDone = 0;
}

// Takes any number of samples and splits them at 256-sample boundaries. In each run the finished
// outputs are read first and the spectral work follows, since that work may replace those outputs
// at the end of a block. With a null pointer it returns without writing.
void PartitionedConvolver::Process(const double* in, double* out, std::size_t n) {
  if (!in || !out) return;
  const std::size_t directCount = directTaps.size();
  double* fresh = directInput.data() + (kBlock - 1);
  std::size_t i = 0;
  while (i < n) {
    // A run ends at the latest where the block does, so the work at a block boundary is done
    // exactly there.
    const std::size_t run = std::min(n - i, kBlock - blockPos);
    // Read the whole run before writing any output: in and out may be the same buffer.
    for (std::size_t s = 0; s < run; ++s) {
      double x = in[i + s];
      // A single NaN or infinity would spread through the transform to a whole block and stay in
      // the delay line for the length of the response, so it is replaced by silence.
      if (!std::isfinite(x)) x = 0.0;
      fresh[s] = x;
      inputBlock[blockPos + s] = x;
    }
    // The first taps directly: out[t] = sum over k of ir[k] * x[t - k].
    if (directCount)
      kernels->directConvolve(directTaps.data(), directCount,
                              directInput.data() + (kBlock - directCount), out + i, run);
    else
      std::fill_n(out + i, run, 0.0);
    if (partitionCount) {
      // tailOut holds the result of the previous block, so it starts 256 samples after its input,
      // exactly where the direct taps end.
      for (std::size_t s = 0; s < run; ++s) out[i + s] += tailOut[tailReadPos + s];
    }
    // Level boundaries fall on 256-sample boundaries, so a run never crosses one.
    for (Level& level : levels) {
      std::copy_n(fresh, run, level.filling.begin() + static_cast<std::ptrdiff_t>(level.pos));
      const double* played = level.output.data() + level.pos;
      for (std::size_t s = 0; s < run; ++s) out[i + s] += played[s];
      level.pos += run;
    }
    tailReadPos = (tailReadPos + run) % kBlock;
    // Keeps the latest 255 samples as history for the next run. The ranges may overlap, but the
    // destination lies before the source, so a forward copy is correct.
    std::copy(directInput.begin() + static_cast<std::ptrdiff_t>(run),
              directInput.begin() + static_cast<std::ptrdiff_t>(run + kBlock - 1),
              directInput.begin());
    blockPos += run;
    i += run;
    if (partitionCount) {
      // At the end of a block these calls bring the sums to completion, so they must stay ahead of
      // ProcessPartition, which inverts the sums and moves the counters on.
      AdvanceRecentProducts();
      AdvanceBatchProducts();
    }
    for (Level& level : levels) AdvanceLevel(level);
    if (blockPos == kBlock) {
      ProcessPartition();
      blockPos = 0;
    }
  }
}

// Adds the products with recent blocks to the sum of the current output block. Partition 0 is left
// out, since it needs the block still arriving and is handled in ProcessPartition.
void PartitionedConvolver::AdvanceRecentProducts() {
  // Output block c (the one after the block being filled) takes partitions 1 .. j + G
  // with the blocks of this group and the previous one from here; the rest came from the
  // batch of the previous group.
  const std::size_t c = blockCount;
  // For block 14 with groups of 4, this is partitions 1 to 6 against blocks 13 down to 8; the
  // batch run during blocks 8 to 11 has already added the products with block 7 and older. The
  // other two limits are the end of the response and the blocks received since Reset.
  const std::size_t total = std::min({c % kBatchBlocks + kBatchBlocks, partitionCount - 1, c});
  // Rounded up, so at blockPos = 256 the quota equals the total and no product is left over.
  const std::size_t due = (total * blockPos + kBlock - 1) / kBlock;
  double* acc = Spectrum(accumulators, c % (2 * kBatchBlocks));
  const auto step = static_cast<std::ptrdiff_t>(kSpectrum);
  while (recentDone < due) {
    const std::size_t partition = recentDone + 1;
    // Block c - i sits in slot (c - i) mod P; successive partitions walk back through it.
    const std::size_t slot = (c - partition) % partitionCount;
    // Stops at slot 0, where the ring wraps; the next pass goes on from the top slot.
    const std::size_t count = std::min(due - recentDone, slot + 1);
    kernels->spectrumMultiplyAccumulate(Spectrum(partitions, partition), step,
                                        Spectrum(delayLine, slot), -step, count, acc);
    recentDone += count;
  }
}

// Doing the old products for four output blocks together lets one read of each past spectrum serve
// all four. It works one group ahead, and the group's share is spread over its 4 * 256 samples.
void PartitionedConvolver::AdvanceBatchProducts() {
  // While group m (blocks mG .. mG+G-1) arrives: for the output blocks of group m+1, the
  // products with every block k < mG, partition (m+1)G + j - k for output block (m+1)G + j.
  const std::size_t c = blockCount;
  const std::size_t group = c / kBatchBlocks;
  const std::size_t nextFirst = (group + 1) * kBatchBlocks;
  // The batch starts at partition kBatchBlocks + 1, so a response with fewer than kBatchBlocks + 2
  // partitions is covered by the recent products alone.
  if (group == 0 || partitionCount < kBatchBlocks + 2) return;  // no block that old
  const std::size_t kHigh = group * kBatchBlocks - 1;
  // The oldest block that still meets a partition of the first output block. With 10 partitions
  // during blocks 8 to 11, nextFirst is 12 and the batch takes blocks 7 down to 3, 5 in all. Block
  // 3 is overwritten in the ring at the end of block 13, well after this group is finished.
  const std::size_t kLow = nextFirst + 1 > partitionCount ? nextFirst + 1 - partitionCount : 0;
  const std::size_t total = kHigh - kLow + 1;
  const std::size_t position = (c % kBatchBlocks) * kBlock + blockPos;
  const std::size_t span = kBatchBlocks * kBlock;
  const std::size_t due = (total * position + span - 1) / span;
  // nextFirst is a multiple of 4, so the four accumulators are slots 0 to 3 or 4 to 7, contiguous
  // and apart from the half the current group is using.
  double* acc = Spectrum(accumulators, nextFirst % (2 * kBatchBlocks));
  const auto step = static_cast<std::ptrdiff_t>(kSpectrum);
  static_assert(kBatchBlocks == 4, "spectrumFanOut4 serves four output blocks");
  constexpr std::size_t kInputsPerCall = 8;  // few enough streams for the prefetcher
  while (batchDone < due) {
    const std::size_t k = kHigh - batchDone;
    const std::size_t slot = k % partitionCount;
    const std::size_t firstPartition = nextFirst - k;
    // Blocks k, k-1, ... lie in descending slots and pair with ascending partitions.
    const std::size_t full = partitionCount - firstPartition >= kBatchBlocks
                                 ? partitionCount - firstPartition - kBatchBlocks + 1
                                 : 0;
    const std::size_t inputs = std::min({due - batchDone, slot + 1, full, kInputsPerCall});
    if (inputs > 0) {
      kernels->spectrumFanOut4(Spectrum(delayLine, slot), -step, inputs,
                               Spectrum(partitions, firstPartition), step, acc, step);
      batchDone += inputs;
    } else {
      // Near the end of the response an input meets fewer than four partitions and reaches just
      // the first `count` output blocks: in that example blocks 5, 4 and 3 meet three, two and
      // one.
      const std::size_t count = partitionCount - firstPartition;
      kernels->spectrumFanOut(Spectrum(delayLine, slot), Spectrum(partitions, firstPartition), step,
                              count, acc, step);
      ++batchDone;
    }
  }
}

// Closes a 256-sample block: adds the newest block's product with partition 0, inverts the
// finished sum and makes its result the tail output for the next block.
void PartitionedConvolver::ProcessPartition() {
  if (partitionCount == 0) return;
  const std::size_t c = blockCount;
  double* newest = Spectrum(delayLine, c % partitionCount);
  // The new spectrum takes the slot of the block partitionCount blocks back, which must not happen
  // before the recent products are complete. The upper half of inputBlock is never written with
  // samples and stays zero as padding.
  fft.Forward(inputBlock.data(), newest, newest + kBins);
  double* acc = Spectrum(accumulators, c % (2 * kBatchBlocks));
  // One product, so both steps are unused and passed as 0.
  kernels->spectrumMultiplyAccumulate(partitions.data(), 0, newest, 0, 1, acc);
  fft.Inverse(acc, acc + kBins, timeBlock.data());
  for (std::size_t k = 0; k < kBlock; ++k) {
    tailOut[k] = timeBlock[k] + overlap[k];
    overlap[k] = timeBlock[k + kBlock];
  }
  // This slot is used again eight output blocks later, and its new sum must start from zero.
  std::fill_n(acc, kSpectrum, 0.0);
  ++blockCount;
  recentDone = 0;
  // The batch restarts with each group of four blocks; its quota was met on the last sample of the
  // group that just ended.
  if (blockCount % kBatchBlocks == 0) batchDone = 0;
}

}  // namespace vorlex
