#pragma once
// Zero-latency convolution of one channel with a long impulse response, in double
// precision. The first 256 taps run directly on a 256-sample history; the next ones run as
// uniform 256-tap partitions with 512-point spectra, a frequency-domain delay line of past
// input blocks and overlap-add. The partition products of a block are computed while the
// following 256 samples arrive, a share after every run of input, so that no single sample
// carries the whole step: at a block boundary only the newest block's transform, its
// product with the first partition and the inverse transform remain.
//
// A long IR continues in levels of longer partitions (N taps, N from 512 to 8192, each
// level twice as long as the one before it may be), whose products then cost per sample
// what one 256-tap partition costs although they cover N taps. A level of size N starts at
// tap 2N: the output its block of N inputs feeds begins one whole block after the block
// ends, so the block's transform, its products and the inverse transform are all spread
// over the N samples that follow it, and none waits for a block boundary. The levels are
// chosen per IR length by a cost estimate (short IRs stay uniform).

#include <cstddef>
#include <new>
#include <vector>

#include "dsp/fft.h"

namespace vorlex {

// The inner loops, in a portable version and, where the processor has them, AVX2/FMA and
// AVX-512 versions chosen at run time. A spectrum is kSpectrumBins real parts followed by
// as many imaginary parts (PartitionedConvolver::kSpectrumDoubles values).
struct ConvolverKernels {
  const char* name;
  // y[s] = sum over q < tapCount of taps[q] * window[s + q], for s < n.
  void (*directConvolve)(const double* taps, std::size_t tapCount, const double* window, double* y,
                         std::size_t n);
  // acc += sum over p < count of h_p * x_p, bin by bin, with h_p = h + p * hStep and
  // x_p = x + p * xStep.
  void (*spectrumMultiplyAccumulate)(const double* h, std::ptrdiff_t hStep, const double* x,
                                     std::ptrdiff_t xStep, std::size_t count, double* acc);
  // acc_j += h_j * x for j < count, with h_j = h + j * hStep and acc_j = acc + j * accStep:
  // one input spectrum against several partitions, for several output blocks at once.
  void (*spectrumFanOut)(const double* x, const double* h, std::ptrdiff_t hStep, std::size_t count,
                         double* acc, std::ptrdiff_t accStep);
  // The same for inputs x_r = x + r * xStep, r < inputCount, each against the four
  // partitions h_(r+j), j < 4: acc_j += sum over r of h_(r+j) * x_r, with h_i = h + i * hStep
  // and acc_j = acc + j * accStep. The accumulators stay in registers across the inputs.
  void (*spectrumFanOut4)(const double* x, std::ptrdiff_t xStep, std::size_t inputCount,
                          const double* h, std::ptrdiff_t hStep, double* acc,
                          std::ptrdiff_t accStep);
};
const ConvolverKernels& PortableConvolverKernels();
// Null when the processor lacks AVX2 or FMA.
const ConvolverKernels* AvxFmaConvolverKernels();
// Null when the processor lacks AVX-512F.
const ConvolverKernels* Avx512ConvolverKernels();
// The fastest version this processor runs.
const ConvolverKernels& SelectedConvolverKernels();

// Storage on 64-byte boundaries, so that vector loads of a spectrum never straddle two
// cache lines.
template <typename T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};
  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, kAlignment); }
  friend bool operator==(const CacheLineAllocator&, const CacheLineAllocator&) { return true; }
};
using AlignedDoubles = std::vector<double, CacheLineAllocator<double>>;

// Scheduling: the output block that follows input block c needs the products of
// partition i with the spectrum of block c - i for every i. The products with blocks that
// ended before the current group of kBatchBlocks blocks began are computed while that
// group arrives, for all blocks of the next group at once, so that each past spectrum is
// read once per group instead of once per block; the few products with blocks of the
// current and previous group are computed while each block arrives; only the product of
// the newest block with the first partition waits for the block boundary.
class PartitionedConvolver {
 public:
  static constexpr std::size_t kPartitionSize = 256;
  static constexpr std::size_t kFFTSize = 512;
  // Bins 0..256 of a real 512-point transform, padded for the vector loops.
  static constexpr std::size_t kSpectrumBins = 264;
  static constexpr std::size_t kSpectrumDoubles = 2 * kSpectrumBins;
  static constexpr std::size_t kMaxIRLength = 4000000;
  static constexpr std::size_t kBatchBlocks = 4;
  // Longest partition of the later levels: its 16384-point transforms stay a small share
  // of a 64-sample block's period even when two fall into one block.
  static constexpr std::size_t kMaxLevelPartitionSize = 8192;

  PartitionedConvolver();

  // Off the audio thread: builds the IR's partition spectra and delay lines, with the
  // levels ChooseLevelSizes gives for its length. False (and the previous IR kept) for
  // more than kMaxIRLength taps, a non-finite tap, or when memory runs out. Resets the
  // state on success.
  bool Prepare(const std::vector<double>& ir);
  // The same with the partition sizes of the later levels given (for tests and
  // benchmarks): strictly increasing powers of two from 512 to kMaxLevelPartitionSize,
  // level N covering taps 2N up to the next level's start. False for any other list.
  // Levels the IR does not reach are left out.
  bool Prepare(const std::vector<double>& ir, const std::vector<std::size_t>& levelSizes);
  // The partition sizes of the levels past the 256-tap partitions that cost least for an
  // IR of this length (empty: uniform 256-tap partitions throughout).
  static std::vector<std::size_t> ChooseLevelSizes(std::size_t irLength);
  // Forgets all past input (history, delay line, tails). No allocation; its cost does not
  // grow with the IR length.
  void Reset();
  // Audio thread; no allocation, lock or free. in and out may be the same buffer. A
  // non-finite input sample counts as 0.
  void Process(const double* in, double* out, std::size_t n);

  std::size_t IRLength() const { return irLength; }
  // The taps past the direct part in 256-tap partitions, however the levels cover them.
  std::size_t PartitionCount() const {
    return irLength > kPartitionSize ? (irLength - 1) / kPartitionSize : 0;
  }
  // The 256-tap partitions of the first level, and the later levels' partition sizes.
  std::size_t ShortPartitionCount() const { return partitionCount; }
  std::vector<std::size_t> LevelSizes() const;
  // Bytes held for the prepared IR (spectra, delay lines and working buffers; not the
  // transforms' tables, which all convolvers share).
  std::size_t MemoryBytes() const;
  // For tests and benchmarks: run on the given inner loops instead of the selected ones.
  void UseKernels(const ConvolverKernels& k) { kernels = &k; }

 private:
  void ProcessPartition();
  // Completes the partition products due at the current position in the block and group.
  void AdvanceRecentProducts();
  void AdvanceBatchProducts();
  double* Spectrum(AlignedDoubles& v, std::size_t index) {
    return v.data() + index * kSpectrumDoubles;
  }

  // A uniform level of N-tap partitions starting at tap 2N. A spectrum of its 2N-point
  // transform is stored as N / 256 chunks in the layout of a 256-tap partition's
  // spectrum (264 real parts, then 264 imaginary parts), so that the same inner loops
  // serve it chunk by chunk; chunk c of every partition (and of every past block) lie
  // side by side, so that one chunk's products stream through contiguous memory.
  struct Level {
    Level(std::size_t size, std::size_t count);
    std::size_t size;                    // N
    std::size_t chunks;                  // N / 256
    std::size_t count;                   // partitions
    RealFFT fft;                         // 2N points
    AlignedDoubles partitions;           // count * chunks spectrum chunks
    AlignedDoubles delayLine;            // past blocks' spectra, block k in k mod count
    AlignedDoubles accumulator;          // chunks spectrum chunks
    std::vector<double> filling;         // the block being filled (N samples)
    std::vector<double> pending;         // 2N: the last complete block, then zeros
    std::vector<double> binsRe, binsIm;  // chunks * 264 bins for the transforms
    std::vector<double> timeBlock;       // 2N samples of the inverse transform
    std::vector<double> output;          // the N samples being played
    std::vector<double> overlap;         // the second half of the last inverse transform
    std::size_t pos = 0;                 // samples of the current block so far
    std::size_t blocks = 0;              // blocks completed since the last Reset
    bool transformed = false;            // the pending block's spectrum is in the delay line
    std::size_t productsDone = 0;        // chunk products of the pending block's output done
  };
  void ResetLevel(Level& level);
  // The level's share of the work due once `pos` samples of its current block are in.
  void AdvanceLevel(Level& level);
  bool PrepareLevels(const std::vector<double>& ir, const std::vector<std::size_t>& sizes);

  const ConvolverKernels* kernels;
  RealFFT fft;
  std::size_t irLength = 0;
  std::vector<Level> levels;
  std::vector<double> directTaps;   // the first min(length, 256) taps, reversed
  std::vector<double> directInput;  // the last 255 inputs, then the current run
  std::size_t blockPos = 0;
  std::vector<double> inputBlock;  // 512 samples: the block being filled, then zeros
  AlignedDoubles accumulators;     // 2 * kBatchBlocks spectra, output block c in c mod 8
  std::vector<double> timeBlock;   // 512 samples of the inverse transform
  AlignedDoubles partitions;       // partitionCount spectra
  AlignedDoubles delayLine;        // spectra of past input blocks, block k in k mod P
  std::size_t partitionCount = 0;
  // Blocks completed since the last Reset; blocks before it are never read, so Reset
  // need not clear a delay line that may hold hundreds of megabytes.
  std::size_t blockCount = 0;
  std::size_t recentDone = 0;  // products of the current block's own share done so far
  std::size_t batchDone = 0;   // past spectra of the current group's share done so far
  std::vector<double> tailOut;
  std::vector<double> overlap;
  std::size_t tailReadPos = 0;
};

}  // namespace vorlex
