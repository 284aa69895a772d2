#include "dsp/partitioned_convolver.h"

#include <algorithm>
#include <cmath>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORLEX_HAVE_X86_KERNELS 1
#endif

namespace {

constexpr std::size_t kBins = PartitionedConvolver::kSpectrumBins;
constexpr std::size_t kSpectrum = PartitionedConvolver::kSpectrumDoubles;
constexpr std::size_t kBlock = PartitionedConvolver::kPartitionSize;

double PortableDot(const double* a, const double* b, std::size_t n) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    s0 += a[k] * b[k];
    s1 += a[k + 1] * b[k + 1];
    s2 += a[k + 2] * b[k + 2];
    s3 += a[k + 3] * b[k + 3];
  }
  for (; k < n; ++k) s0 += a[k] * b[k];
  return (s0 + s1) + (s2 + s3);
}

void PortableSpectrumMAC(const double* h, std::ptrdiff_t hStep, const double* x,
                         std::ptrdiff_t xStep, std::size_t count, double* acc) {
  constexpr std::size_t kChunk = 8;
  for (std::size_t b = 0; b < kBins; b += kChunk) {
    double re[kChunk], im[kChunk];
    for (std::size_t j = 0; j < kChunk; ++j) {
      re[j] = acc[b + j];
      im[j] = acc[kBins + b + j];
    }
    const double* hp = h + b;
    const double* xp = x + b;
    for (std::size_t p = 0; p < count; ++p, hp += hStep, xp += xStep) {
      for (std::size_t j = 0; j < kChunk; ++j) {
        const double hr = hp[j], hi = hp[kBins + j];
        const double xr = xp[j], xi = xp[kBins + j];
        re[j] += hr * xr - hi * xi;
        im[j] += hr * xi + hi * xr;
      }
    }
    for (std::size_t j = 0; j < kChunk; ++j) {
      acc[b + j] = re[j];
      acc[kBins + b + j] = im[j];
    }
  }
}

const ConvolverKernels kPortableKernels{"portable", PortableDot, PortableSpectrumMAC};

#ifdef VORLEX_HAVE_X86_KERNELS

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

// Eight bins at a time with separate accumulators for the four partial products, so that
// the FMA latency of one partition overlaps the next.
__attribute__((target("avx2,fma"))) void AvxFmaSpectrumMAC(const double* h,
                                                           std::ptrdiff_t hStep,
                                                           const double* x,
                                                           std::ptrdiff_t xStep,
                                                           std::size_t count, double* acc) {
  for (std::size_t b = 0; b < kBins; b += 8) {
    __m256d rrA = _mm256_setzero_pd(), rrB = _mm256_setzero_pd();  // hr * xr
    __m256d iiA = _mm256_setzero_pd(), iiB = _mm256_setzero_pd();  // hi * xi
    __m256d riA = _mm256_setzero_pd(), riB = _mm256_setzero_pd();  // hr * xi
    __m256d irA = _mm256_setzero_pd(), irB = _mm256_setzero_pd();  // hi * xr
    const double* hp = h + b;
    const double* xp = x + b;
    for (std::size_t p = 0; p < count; ++p, hp += hStep, xp += xStep) {
      const __m256d hr0 = _mm256_loadu_pd(hp), hr1 = _mm256_loadu_pd(hp + 4);
      const __m256d hi0 = _mm256_loadu_pd(hp + kBins), hi1 = _mm256_loadu_pd(hp + kBins + 4);
      const __m256d xr0 = _mm256_loadu_pd(xp), xr1 = _mm256_loadu_pd(xp + 4);
      const __m256d xi0 = _mm256_loadu_pd(xp + kBins), xi1 = _mm256_loadu_pd(xp + kBins + 4);
      rrA = _mm256_fmadd_pd(hr0, xr0, rrA);
      rrB = _mm256_fmadd_pd(hr1, xr1, rrB);
      iiA = _mm256_fmadd_pd(hi0, xi0, iiA);
      iiB = _mm256_fmadd_pd(hi1, xi1, iiB);
      riA = _mm256_fmadd_pd(hr0, xi0, riA);
      riB = _mm256_fmadd_pd(hr1, xi1, riB);
      irA = _mm256_fmadd_pd(hi0, xr0, irA);
      irB = _mm256_fmadd_pd(hi1, xr1, irB);
    }
    double* ar = acc + b;
    double* ai = acc + kBins + b;
    _mm256_storeu_pd(ar, _mm256_add_pd(_mm256_loadu_pd(ar), _mm256_sub_pd(rrA, iiA)));
    _mm256_storeu_pd(ar + 4, _mm256_add_pd(_mm256_loadu_pd(ar + 4), _mm256_sub_pd(rrB, iiB)));
    _mm256_storeu_pd(ai, _mm256_add_pd(_mm256_loadu_pd(ai), _mm256_add_pd(riA, irA)));
    _mm256_storeu_pd(ai + 4, _mm256_add_pd(_mm256_loadu_pd(ai + 4), _mm256_add_pd(riB, irB)));
  }
}

const ConvolverKernels kAvxFmaKernels{"avx2+fma", AvxFmaDot, AvxFmaSpectrumMAC};

bool CpuHasAvxFma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

#endif

static_assert(kBins % 8 == 0 && kBins >= PartitionedConvolver::kFFTSize / 2 + 1);

}  // namespace

const ConvolverKernels& PortableConvolverKernels() { return kPortableKernels; }

const ConvolverKernels* AvxFmaConvolverKernels() {
#ifdef VORLEX_HAVE_X86_KERNELS
  static const bool supported = CpuHasAvxFma();
  return supported ? &kAvxFmaKernels : nullptr;
#else
  return nullptr;
#endif
}

const ConvolverKernels& SelectedConvolverKernels() {
  const ConvolverKernels* fast = AvxFmaConvolverKernels();
  return fast ? *fast : kPortableKernels;
}

PartitionedConvolver::PartitionedConvolver()
    : kernels(&SelectedConvolverKernels()),
      fft(kFFTSize),
      directTaps(kBlock, 0.0),
      history(2 * kBlock, 0.0),
      inputBlock(kFFTSize, 0.0),
      accumulator(kSpectrum, 0.0),
      timeBlock(kFFTSize, 0.0),
      tailOut(kBlock, 0.0),
      overlap(kBlock, 0.0) {}

bool PartitionedConvolver::Prepare(const std::vector<double>& newIR) {
  if (newIR.size() > kMaxIRLength) return false;
  for (double v : newIR)
    if (!std::isfinite(v)) return false;
  try {
    std::vector<double> irCopy = newIR;
    const std::size_t length = irCopy.size();
    const std::size_t count = length > kBlock ? (length - kBlock + kBlock - 1) / kBlock : 0;
    std::vector<double> newPartitions(count * kSpectrum, 0.0);
    std::vector<double> newDelayLine(count * kSpectrum, 0.0);
    std::vector<double> block(kFFTSize, 0.0);
    for (std::size_t p = 0; p < count; ++p) {
      const std::size_t first = kBlock * (p + 1);
      const std::size_t taps = std::min(kBlock, length - first);
      std::fill(block.begin(), block.end(), 0.0);
      std::copy_n(irCopy.begin() + static_cast<std::ptrdiff_t>(first), taps, block.begin());
      double* spectrum = newPartitions.data() + p * kSpectrum;
      fft.Forward(block.data(), spectrum, spectrum + kBins);
    }
    std::vector<double> newDirect(kBlock, 0.0);
    const std::size_t direct = std::min(length, kBlock);
    for (std::size_t k = 0; k < direct; ++k) newDirect[kBlock - 1 - k] = irCopy[k];

    ir.swap(irCopy);
    partitions.swap(newPartitions);
    delayLine.swap(newDelayLine);
    directTaps.swap(newDirect);
    directCount = direct;
    partitionCount = count;
  } catch (const std::bad_alloc&) {
    return false;
  }
  Reset();
  return true;
}

void PartitionedConvolver::Reset() {
  std::fill(history.begin(), history.end(), 0.0);
  std::fill(inputBlock.begin(), inputBlock.end(), 0.0);
  std::fill(accumulator.begin(), accumulator.end(), 0.0);
  std::fill(tailOut.begin(), tailOut.end(), 0.0);
  std::fill(overlap.begin(), overlap.end(), 0.0);
  historyPos = blockPos = delayIndex = tailReadPos = delayedDone = storedBlocks = 0;
}

void PartitionedConvolver::Process(const double* in, double* out, std::size_t n) {
  if (!in || !out) return;
  const double* taps = directTaps.data() + (kBlock - directCount);
  const std::size_t windowOffset = 1 + (kBlock - directCount);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t run = std::min(n - i, kBlock - blockPos);
    for (std::size_t s = i; s < i + run; ++s) {
      double x = in[s];
      if (!std::isfinite(x)) x = 0.0;
      history[historyPos] = x;
      history[historyPos + kBlock] = x;
      // history[historyPos + 1 .. historyPos + 256] now holds x[t-255] .. x[t].
      double y = directCount
                     ? kernels->dotProduct(taps, history.data() + historyPos + windowOffset,
                                           directCount)
                     : 0.0;
      if (partitionCount) y += tailOut[tailReadPos];
      tailReadPos = (tailReadPos + 1) % kBlock;
      out[s] = y;
      inputBlock[blockPos++] = x;
      historyPos = (historyPos + 1) % kBlock;
    }
    i += run;
    if (partitionCount > 1) AdvanceDelayedProducts();
    if (blockPos == kBlock) {
      ProcessPartition();
      blockPos = 0;
    }
  }
}

void PartitionedConvolver::AdvanceDelayedProducts() {
  // The products of partitions 1 .. P-1 with the blocks they pair with are all known
  // while the current block fills; a proportional share is done after every run.
  const std::size_t total = std::min(partitionCount - 1, storedBlocks);
  const std::size_t due = (total * blockPos + kBlock - 1) / kBlock;
  const auto step = static_cast<std::ptrdiff_t>(kSpectrum);
  while (delayedDone < due) {
    const std::size_t partition = delayedDone + 1;
    // Partition i pairs with the block i blocks before the one being filled, whose
    // spectrum sits i slots before delayIndex.
    const std::size_t slot = (delayIndex + partitionCount - partition) % partitionCount;
    const std::size_t count = std::min(due - delayedDone, slot + 1);
    kernels->spectrumMultiplyAccumulate(partitions.data() + partition * kSpectrum, step,
                                        delayLine.data() + slot * kSpectrum, -step, count,
                                        accumulator.data());
    delayedDone += count;
  }
}

void PartitionedConvolver::ProcessPartition() {
  if (partitionCount == 0) return;
  double* newest = delayLine.data() + delayIndex * kSpectrum;
  fft.Forward(inputBlock.data(), newest, newest + kBins);
  kernels->spectrumMultiplyAccumulate(partitions.data(), 0, newest, 0, 1, accumulator.data());
  fft.Inverse(accumulator.data(), accumulator.data() + kBins, timeBlock.data());
  for (std::size_t k = 0; k < kBlock; ++k) {
    tailOut[k] = timeBlock[k] + overlap[k];
    overlap[k] = timeBlock[k + kBlock];
  }
  delayIndex = (delayIndex + 1) % partitionCount;
  storedBlocks = std::min(storedBlocks + 1, partitionCount);
  std::fill(accumulator.begin(), accumulator.end(), 0.0);
  delayedDone = 0;
}
