#pragma once
// Zero-latency convolution of one channel with a long impulse response, in double
// precision. The first 256 taps run directly on a 256-sample history; the rest run as
// uniform 256-tap partitions with 512-point spectra, a frequency-domain delay line of past
// input blocks and overlap-add. The partition products of a block are computed while the
// following 256 samples arrive, a share after every run of input, so that no single sample
// carries the whole step: at a block boundary only the newest block's transform, its
// product with the first partition and the inverse transform remain.

#include <cstddef>
#include <vector>

#include "dsp/fft.h"

// The inner loops, in a portable version and, where the processor has them, an AVX2/FMA
// version chosen at run time.
struct ConvolverKernels {
  const char* name;
  // Sum over n of a[k] * b[k].
  double (*dotProduct)(const double* a, const double* b, std::size_t n);
  // acc += sum over p < count of h_p * x_p, bin by bin, where h_p = h + p * hStep and
  // x_p = x + p * xStep are spectra of kSpectrumBins real parts followed by as many
  // imaginary parts (see PartitionedConvolver::kSpectrumDoubles).
  void (*spectrumMultiplyAccumulate)(const double* h, std::ptrdiff_t hStep, const double* x,
                                     std::ptrdiff_t xStep, std::size_t count, double* acc);
};
const ConvolverKernels& PortableConvolverKernels();
// Null when the processor lacks AVX2 or FMA.
const ConvolverKernels* AvxFmaConvolverKernels();
// The fastest version this processor runs.
const ConvolverKernels& SelectedConvolverKernels();

class PartitionedConvolver {
 public:
  static constexpr std::size_t kPartitionSize = 256;
  static constexpr std::size_t kFFTSize = 512;
  // Bins 0..256 of a real 512-point transform, padded for the vector loops.
  static constexpr std::size_t kSpectrumBins = 264;
  static constexpr std::size_t kSpectrumDoubles = 2 * kSpectrumBins;
  static constexpr std::size_t kMaxIRLength = 4000000;

  PartitionedConvolver();

  // Off the audio thread: copies the IR and builds its partition spectra and delay line.
  // False (and the previous IR kept) for more than kMaxIRLength taps, a non-finite tap, or
  // when memory runs out. Resets the state on success.
  bool Prepare(const std::vector<double>& ir);
  // Forgets all past input (history, delay line, tails). No allocation; its cost does not
  // grow with the IR length.
  void Reset();
  // Audio thread; no allocation, lock or free. in and out may be the same buffer. A
  // non-finite input sample counts as 0.
  void Process(const double* in, double* out, std::size_t n);

  std::size_t IRLength() const { return ir.size(); }
  std::size_t PartitionCount() const { return partitionCount; }
  // For tests and benchmarks: run on the given inner loops instead of the selected ones.
  void UseKernels(const ConvolverKernels& k) { kernels = &k; }

 private:
  void ProcessPartition();
  // Completes the delayed partition products up to the share due at the current position.
  void AdvanceDelayedProducts();

  const ConvolverKernels* kernels;
  RealFFT fft;
  std::vector<double> ir;
  std::vector<double> directTaps;  // the first 256 taps reversed, zero-padded in front
  std::size_t directCount = 0;     // min(length, 256)
  std::vector<double> history;     // 256 inputs held twice, so each window is contiguous
  std::size_t historyPos = 0;
  std::size_t blockPos = 0;
  std::vector<double> inputBlock;   // 512 samples: the block being filled, then zeros
  std::vector<double> accumulator;  // spectrum of the next tail block
  std::vector<double> timeBlock;    // 512 samples of the inverse transform
  std::vector<double> partitions;   // partitionCount spectra
  std::vector<double> delayLine;    // partitionCount spectra of past input blocks
  std::size_t partitionCount = 0;
  std::size_t delayIndex = 0;       // slot the next input block's spectrum goes to
  std::size_t delayedDone = 0;      // delayed products of the current block done so far
  // Blocks stored since the last Reset (at most partitionCount). Older slots are never
  // read, so Reset need not clear a delay line that may hold hundreds of megabytes.
  std::size_t storedBlocks = 0;
  std::vector<double> tailOut;
  std::vector<double> overlap;
  std::size_t tailReadPos = 0;
};
