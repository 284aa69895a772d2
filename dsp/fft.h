#pragma once
// The system's FFT: an iterative radix-2 decimation-in-time transform on power-of-two
// lengths (forward unnormalised, inverse divided by N), FFT convolution and the
// minimum-phase transform built on it, and the fixed-size plans the cabinet convolver runs
// on the audio thread. Twiddle factors come from a table computed directly with cos/sin,
// which equals repeated multiplication to rounding and drifts less on long transforms.
// Everything here is re-entrant: plans are immutable once built.

#include <complex>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace vorlex {

// Longest result ConvolveFFT produces, and the largest transform it would use.
constexpr std::size_t kMaxConvolutionLength = 4000000;
constexpr std::size_t kMaxConvolutionFFTSize = 8388608;
// Longest IR the minimum-phase transform accepts (its transform is twice as long).
constexpr std::size_t kMaxMinimumPhaseLength = 2097152;

// Any thread. The length must be a power of two (callers guarantee it); allocates a
// twiddle table of N/2 values.
void FFTInPlace(std::vector<std::complex<double>>& data, bool inverse);

// Linear convolution of a and b (length len(a) + len(b) - 1). False when either is empty,
// when the result would pass kMaxConvolutionLength, or when memory runs out.
// `giveUp`, when set, is asked between the transforms; once it answers true the
// convolution stops and fails, leaving `out` as it was.
bool ConvolveFFT(const std::vector<double>& a, const std::vector<double>& b,
                 std::vector<double>& out, const std::function<bool()>& giveUp = {});

// Real-cepstrum minimum-phase version of ir, same length, in place. False (ir unchanged)
// for IRs longer than kMaxMinimumPhaseLength or when memory runs out.
bool MinimumPhaseTransform(std::vector<double>& ir);

// A complex transform of one power-of-two size with its twiddle table. Built off the audio
// thread; Transform never allocates and may run on any number of threads at once.
class FFTPlan {
 public:
  explicit FFTPlan(std::size_t size);

  std::size_t Size() const { return size; }
  // In place on Size() values; the inverse divides by Size().
  void Transform(std::complex<double>* data, bool inverse) const;

 private:
  std::size_t size;
  std::vector<std::complex<double>> twiddles;  // e^(-2 pi i k / size), k < size / 2
};

// The transform of a real signal of a power-of-two length N >= 4, through one complex
// transform of N/2 points held in split real and imaginary arrays (its butterflies run as
// vector loops, in an AVX2 version where the processor has it). Its spectrum is held as
// bins 0..N/2 in split real and imaginary arrays (the other bins are their conjugates).
// Owns its scratch buffers, so one object serves one thread; Forward and Inverse never
// allocate. Its tables depend on the size alone and never change, so every transform of
// one size in the process shares them (each long cabinet would otherwise hold its own).
class RealFFT {
 public:
  explicit RealFFT(std::size_t size);

  std::size_t Size() const { return size; }
  std::size_t BinCount() const { return size / 2 + 1; }
  // in: N samples. re, im: BinCount() values each.
  void Forward(const double* in, double* re, double* im);
  // re, im: BinCount() values (the imaginary parts of bins 0 and N/2 are ignored).
  // out: N samples, divided by N like FFTInPlace's inverse.
  void Inverse(const double* re, const double* im, double* out);

 private:
  struct Tables {
    explicit Tables(std::size_t size);
    std::vector<std::size_t> bitReversed;    // of the N/2-point transform
    std::vector<double> stageCos, stageSin;  // stage of length L at L/2 .. L-1
    std::vector<double> joinCos, joinSin;    // e^(-2 pi i k / N), k <= N/2
  };
  // The tables of this size, made once while any transform of the size exists. Any thread
  // but the audio thread (takes a lock, may allocate).
  static std::shared_ptr<const Tables> SharedTables(std::size_t size);

  std::size_t size;
  std::shared_ptr<const Tables> tables;
  const std::size_t* bitReversed;  // the tables' arrays, valid while `tables` is held
  const double* stageCos;
  const double* stageSin;
  const double* joinCos;
  const double* joinSin;
  std::vector<double> zr, zi;                // the N/2-point working arrays
  std::vector<double> unpackedR, unpackedI;  // the inverse's input before bit reversal
};

}  // namespace vorlex
