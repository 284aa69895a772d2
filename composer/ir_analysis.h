#pragma once
// The analysis of the combined cabinet IR that the composer shows: a bucketed sample
// envelope, the magnitude response in dB against its level at 1 kHz, a smoothed trend on a
// logarithmic grid and the energy decay. Pure computations on any thread; the editor's
// analysis worker runs ComputeIRAnalysis off the editor's thread. The spectrum primitives
// serve the design plots too.

#include <atomic>
#include <complex>
#include <cstddef>
#include <vector>

namespace vorlex {

constexpr std::size_t kAnalysisBucketLimit = 65536;
constexpr std::size_t kAnalysisSmoothingPoints = 2048;
constexpr double kAnalysisSmoothingAmount = 0.05;
constexpr double kAnalysisReferenceHz = 1000.0;
constexpr double kAnalysisFloorDb = -140.0;
constexpr double kAnalysisCeilingDb = 120.0;
constexpr std::size_t kAnalysisMaxSamples = 4000000;
constexpr double kAnalysisLowestHz = 20.0;
// Values per envelope bucket: minimum, maximum, first sample, last sample, sample count.
constexpr std::size_t kEnvelopeBucketValues = 5;

struct IRAnalysisResult {
  std::vector<double> envelope;            // kEnvelopeBucketValues doubles per bucket
  std::vector<double> spectrumDb;          // bins 0 .. fftSize/2
  std::vector<double> smoothedSpectrumDb;  // kAnalysisSmoothingPoints values, or empty
  std::vector<double> energyDecayDb;       // one value per bucket, or empty
  std::size_t fftSize = 0;
  double sampleRate = 0.0;
  double sampleMin = 0.0;
  double sampleMax = 0.0;
  double durationSeconds = 0.0;
  // False when a sample is NaN or infinite: such an IR has no spectrum and no decay, and its
  // envelope is not drawn.
  bool finiteSamples = true;

  std::size_t BucketCount() const { return envelope.size() / kEnvelopeBucketValues; }
};

// Asked between the steps of a long computation; a set flag makes the computation give up
// early (its result is then incomplete and must be dropped). Null: never stop.
using AnalysisStopFlag = const std::atomic<bool>*;

// The unnormalised forward transform in place. False when data is empty or its size is not
// a power of two (or when stopped).
bool FFTForwardInPlace(std::vector<std::complex<double>>& data, AnalysisStopFlag stop = nullptr);

// N/2 + 1 frequencies k * rate / N and magnitudes |X_k| of x (N a power of two).
bool MagnitudeSpectrum(const std::vector<double>& x, double sampleRate,
                       std::vector<double>& frequencies, std::vector<double>& magnitudes,
                       AnalysisStopFlag stop = nullptr);

// The response of ir in dB relative to its magnitude at referenceHz (or at its peak when
// it is silent there), on fftSize/2 + 1 bins, clamped to floorDb .. kAnalysisCeilingDb.
bool IRMagnitudeResponseDb(const std::vector<double>& ir, double sampleRate,
                           std::vector<double>& outDb, std::size_t& fftSize, double referenceHz,
                           double floorDb, AnalysisStopFlag stop = nullptr);

// One value per fractional bin position: a Blackman-weighted mean whose half width grows
// with the bin index (about 1 bin low down), or the interpolated curve where the window
// does not fit.
bool SmoothSpectrumLogGrid(const std::vector<double>& curveDb, const std::vector<double>& positions,
                           std::vector<double>& out, double amount,
                           AnalysisStopFlag stop = nullptr);

// Envelope buckets and extremes of ir (at most kAnalysisBucketLimit buckets). A stopped
// computation leaves the envelope incomplete.
void ComputeEnvelope(const std::vector<double>& ir, IRAnalysisResult& result,
                     AnalysisStopFlag stop = nullptr);

// Backward-integrated energy in dB from each bucket's start; empty for a silent IR.
void ComputeEnergyDecay(const std::vector<double>& ir, IRAnalysisResult& result,
                        AnalysisStopFlag stop = nullptr);

// The whole analysis of one IR at its rate. Returns false only when stopped.
bool ComputeIRAnalysis(const std::vector<double>& ir, double sampleRate, IRAnalysisResult& result,
                       AnalysisStopFlag stop = nullptr);

}  // namespace vorlex
