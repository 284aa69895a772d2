#pragma once
// One analysis of the combined cabinet IR, as the editor's analysis worker publishes it and
// the composer's views show it. The computation is ComputeIRAnalysis; until the spectrum
// computations land it fills only the facts below and leaves the curves empty.

#include <cstddef>
#include <vector>

namespace vorlex {

struct IRAnalysisResult {
  bool valid = false;  // an IR was analysed
  double sampleRate = 0.0;
  double durationSeconds = 0.0;
  std::size_t fftSize = 0;
  std::vector<float> envelope;       // envelope buckets
  std::vector<float> magnitudeDb;    // magnitude response in dB
  std::vector<float> smoothedCurve;  // smoothed log-grid curve
  std::vector<float> energyDecay;
  float minDb = 0.f;
  float maxDb = 0.f;
};

// The analysis worker's computation, on the worker thread: pure, may throw bad_alloc.
// STUB: only `valid`, `sampleRate` and `durationSeconds` are filled; the envelope, spectrum
// and decay computations replace this body.
IRAnalysisResult ComputeIRAnalysis(const std::vector<double>& ir, double sampleRate);

}  // namespace vorlex
