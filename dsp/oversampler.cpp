/*
 * Runs a 22nd-order low-pass over whole groups of oversampled samples, each group as one
 * matrix-vector product, which works because the filter is linear. Design sets up the biquad
 * cascade, and BuildGroupMaps then records its response to unit states and inputs as the columns
 * of two matrices. ProcessHeld expands one input into a group and ProcessKeepFirst reduces a group
 * to one output; both need a successful Design first and both advance the same state, so one
 * object follows one signal. The product has a portable, an AVX2/FMA and an AVX-512 version,
 * chosen when the program runs.
 */
#include "dsp/oversampler.h"

#include <cmath>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vorlex {

namespace {

// A multiple of both vector widths: 32 doubles fill eight AVX registers or four AVX-512 ones, with
// no leftover rows to handle.
constexpr int kRows = 32;  // OversamplingFilter::kMapRows

// result[r] = sum over c < columns of map[c * kRows + r] * v[c], for r < kRows.
void ApplyMapPortable(const double* map, int columns, const double* v, double* result) {
  double acc[kRows] = {};
  for (int c = 0; c < columns; ++c) {
    const double* column = map + c * kRows;
    const double x = v[c];
    for (int r = 0; r < kRows; ++r) acc[r] += column[r] * x;
  }
  for (int r = 0; r < kRows; ++r) result[r] = acc[r];
}

#if defined(__x86_64__)
// May be called only after the processor check in ApplyMapVersion, since the target attribute
// allows instructions that an older processor lacks.
__attribute__((target("avx2,fma"))) void ApplyMapAvxFma(const double* map, int columns,
                                                        const double* v, double* result) {
  __m256d acc[8];
  for (auto& a : acc) a = _mm256_setzero_pd();
  for (int c = 0; c < columns; ++c) {
    const double* column = map + c * kRows;
    const __m256d x = _mm256_broadcast_sd(v + c);
#pragma GCC unroll 8
    // The aligned load requires map to start on a 32-byte boundary. A column is 256 bytes, so the
    // later ones are then aligned too; result is stored unaligned and has no such need.
    for (int r = 0; r < 8; ++r) acc[r] = _mm256_fmadd_pd(_mm256_load_pd(column + 4 * r), x, acc[r]);
  }
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) _mm256_storeu_pd(result + 4 * r, acc[r]);
}

// Even and odd columns into separate sums, which halves the chain of dependent adds.
__attribute__((target("avx512f"))) void ApplyMapAvx512(const double* map, int columns,
                                                       const double* v, double* result) {
  __m512d even[4], odd[4];
  for (int r = 0; r < 4; ++r) even[r] = odd[r] = _mm512_setzero_pd();
  int c = 0;
  for (; c + 2 <= columns; c += 2) {
    const double* column = map + c * kRows;
    const __m512d x0 = _mm512_set1_pd(v[c]);
    const __m512d x1 = _mm512_set1_pd(v[c + 1]);
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
      // These loads need 64-byte alignment, stricter than in the AVX2 version.
      even[r] = _mm512_fmadd_pd(_mm512_load_pd(column + 8 * r), x0, even[r]);
      odd[r] = _mm512_fmadd_pd(_mm512_load_pd(column + kRows + 8 * r), x1, odd[r]);
    }
  }
  // An odd count leaves one column after the pairs: of 25, the loop takes 24 and the last joins
  // the even sums.
  if (c < columns) {
    const double* column = map + c * kRows;
    const __m512d x0 = _mm512_set1_pd(v[c]);
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r)
      even[r] = _mm512_fmadd_pd(_mm512_load_pd(column + 8 * r), x0, even[r]);
  }
#pragma GCC unroll 4
  for (int r = 0; r < 4; ++r) _mm512_storeu_pd(result + 8 * r, _mm512_add_pd(even[r], odd[r]));
}
#endif

using ApplyMapFunction = void (*)(const double*, int, const double*, double*);

// The version for 0 (portable), 1 (AVX2/FMA) or 2 (AVX-512), null where the processor
// lacks it.
ApplyMapFunction ApplyMapVersion(int version) {
  if (version == 0) return ApplyMapPortable;
#if defined(__x86_64__)
  // Needed in case this runs before the processor data is set up, as it may for a filter
  // constructed during static initialisation.
  __builtin_cpu_init();
  if (version == 1 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    return ApplyMapAvxFma;
  if (version == 2 && __builtin_cpu_supports("avx512f")) return ApplyMapAvx512;
#endif
  return nullptr;
}

ApplyMapFunction FastestApplyMap() {
  // Probed once, from the widest version down, and kept for later filters. Fused multiply-adds
  // round once, not twice, so the versions can differ in the last bits.
  static const ApplyMapFunction fastest = [] {
    for (int version = 2; version > 0; --version)
      if (ApplyMapFunction f = ApplyMapVersion(version)) return f;
    return ApplyMapVersion(0);
  }();
  return fastest;
}

}  // namespace

// Ties the layout together: 24 state values and up to 8 outputs fill the 32 rows exactly.
static_assert(OversamplingFilter::kMaxFactor == 8 && kRows == 2 + 2 * 11 + 8);

OversamplingFilter::OversamplingFilter() : applyMap(FastestApplyMap()) {
  // The pole pairs of a 22nd-order Butterworth low-pass.
  for (int j = 0; j < kSectionCount; ++j) {
    // The Q rises from about 0.501 for the first section to about 7.01 for the eleventh.
    sectionQ[j] = 1.0 / (2.0 * std::cos((2 * j + 1) * std::numbers::pi / 44.0));
  }
}

bool OversamplingFilter::Design(double baseRate, double cutoffHz, int factor) {
  if (!(baseRate > 0.0) || factor < 2 || factor > kMaxFactor) return false;
  // Keeps the cutoff below the oversampled Nyquist frequency: factor 2 at 48000 Hz allows less
  // than about 45714 of 48000 Hz. The negated tests also refuse NaN, and a refusal leaves an
  // earlier design in place.
  if (!(cutoffHz < factor * baseRate / 2.1)) return false;
  for (int j = 0; j < kSectionCount; ++j) {
    Biquad& section = sections[j];
    section.enabled = true;
    section.SetSampleRate(factor * baseRate);
    section.Design(BiquadParams{cutoffHz, sectionQ[j], 0.0, 0.0, BiquadType::LowPass2}, true);
    section.SettleToInput(0.0);
    const BiquadCoefficients c = section.CurrentCoefficients();
    kernels[j] = Kernel{c.b0, c.b1, c.b2, c.a1, c.a2};
  }
  // Must follow the loop, because the maps are measured by running the new cascade. The measuring
  // overwrites state, so it is cleared afterwards.
  BuildGroupMaps(factor);
  state.fill(0.0);
  designed = true;
  designedBaseRate = baseRate;
  designedCutoffHz = cutoffHz;
  designedFactor = factor;
  return true;
}

void OversamplingFilter::BuildGroupMaps(int factor) {
  // The cascade is linear, so each column is what one group of samples makes of one unit
  // state value or one unit input, the rest 0.
  const auto column = [&](int stateIndex, int inputIndex, double* out) {
    state.fill(0.0);
    if (stateIndex >= 0) state[stateIndex] = 1.0;
    double outputs[kMaxFactor] = {};
    for (int t = 0; t < factor; ++t) {
      // Index -2 holds the input at 1 for the whole group, -1 matches no step and leaves it at 0,
      // and 0 or more gives a single 1 at that step.
      const double x = inputIndex == -2 ? 1.0 : (t == inputIndex ? 1.0 : 0.0);
      outputs[t] = Process(x);
    }
    // Rows past the last output stay 0: with factor 4 only rows 0 to 27 carry values.
    for (int r = 0; r < kMapRows; ++r) out[r] = 0.0;
    for (int r = 0; r < kStateSize; ++r) out[r] = state[r];
    for (int t = 0; t < factor; ++t) out[kStateSize + t] = outputs[t];
  };
  heldMap.fill(0.0);
  keepFirstMap.fill(0.0);
  // What the state alone contributes does not depend on the input, so these columns are the same
  // in both maps.
  for (int m = 0; m < kStateSize; ++m) {
    column(m, -1, heldMap.data() + m * kMapRows);
    column(m, -1, keepFirstMap.data() + m * kMapRows);
  }
  column(-1, -2, heldMap.data() + kStateSize * kMapRows);  // the held input
  for (int i = 0; i < factor; ++i) column(-1, i, keepFirstMap.data() + (kStateSize + i) * kMapRows);
}

// Returns false and keeps the current version when the processor lacks the one asked for.
bool OversamplingFilter::UseGroupMapVersion(int version) {
  const ApplyMapFunction f = ApplyMapVersion(version);
  if (!f) return false;
  applyMap = f;
  return true;
}

void OversamplingFilter::ProcessHeld(double x, double* out) {
  // The extra column is the input, which stands for the whole group because it is held.
  alignas(64) double v[kHeldColumns];
  alignas(64) double result[kMapRows];
  for (int m = 0; m < kStateSize; ++m) v[m] = state[m];
  v[kStateSize] = x;
  applyMap(heldMap.data(), kHeldColumns, v, result);
  for (int m = 0; m < kStateSize; ++m) state[m] = result[m];
  for (int t = 0; t < designedFactor; ++t) out[t] = result[kStateSize + t];
}

double OversamplingFilter::ProcessKeepFirst(const double* in) {
  alignas(64) double v[kKeepFirstColumns];
  alignas(64) double result[kMapRows];
  for (int m = 0; m < kStateSize; ++m) v[m] = state[m];
  for (int t = 0; t < designedFactor; ++t) v[kStateSize + t] = in[t];
  // Lower factors multiply only the columns they use.
  applyMap(keepFirstMap.data(), kStateSize + designedFactor, v, result);
  for (int m = 0; m < kStateSize; ++m) state[m] = result[m];
  // The other outputs are dropped, but their inputs still had to enter the product: the next group
  // starts from the state they leave.
  return result[kStateSize];
}

}  // namespace vorlex
