// The composer's IR analysis: bucket layout, the dB response and its reference, the
// smoothing against its direct definition, the energy decay of a known exponential and the
// early stop.

#include "composer/ir_analysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace vorlex {

namespace {

// Checks the IR analysis against slow but plain reference calculations: a direct Fourier sum, a
// term-by-term smoothing and the closed form of a geometric series. The first tests take the
// stages one at a time, from the envelope buckets through the dB response, the transforms and the
// smoothing to the energy decay. The last ones run ComputeIRAnalysis, which fills one
// IRAnalysisResult with the output of these stages, and look at which parts stay empty for silent,
// non-finite or empty input. Noise supplies repeatable input from a fixed seed, so a failure comes
// back on the next run.
std::vector<double> Noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = dist(rng);
  return v;
}

// Sums one bin directly. Samples from x.size() up to n count as zeros, which matches a zero-padded
// transform.
double DftMagnitude(const std::vector<double>& x, std::size_t n, std::size_t k) {
  std::complex<double> sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Reducing i * k modulo n keeps the angle within one turn; the sine and cosine would lose
    // digits at the large products a 65536-point transform reaches.
    const double angle = -2.0 * std::numbers::pi * static_cast<double>((i * k) % n) / n;
    sum += x[i] * std::polar(1.0, angle);
  }
  return std::abs(sum);
}

TEST(IRAnalysisEnvelope, BucketLayout) {
  struct Case {
    std::size_t samples, buckets;
  };
  // Up to 65536 samples each get a bucket of their own. With 100000 samples the 65536 buckets
  // cannot be equal: 34464 hold two samples and 31072 hold one.
  for (const Case c : {Case{1, 1}, Case{10, 10}, Case{65536, 65536}, Case{100000, 65536}}) {
    const auto ir = Noise(c.samples, 1);
    IRAnalysisResult result;
    ComputeEnvelope(ir, result);
    ASSERT_EQ(result.BucketCount(), c.buckets) << c.samples;
    double covered = 0.0;
    for (std::size_t i = 0; i < result.BucketCount(); ++i) {
      // The fifth value of a bucket is its sample count. The sum over the buckets must give the IR
      // length, which shows that no sample is dropped or counted twice.
      const double count = result.envelope[i * kEnvelopeBucketValues + 4];
      EXPECT_TRUE(count == 1.0 || count == 2.0) << c.samples << " bucket " << i;
      covered += count;
    }
    EXPECT_EQ(covered, static_cast<double>(c.samples));
  }
}

TEST(IRAnalysisEnvelope, BucketValuesAndExtremes) {
  const std::vector<double> ir = {0.5, -0.25, 0.75};
  IRAnalysisResult result;
  ComputeEnvelope(ir, result);
  EXPECT_EQ(result.sampleMin, -0.25);
  EXPECT_EQ(result.sampleMax, 0.75);
  // Picks the second bucket, at five values per bucket. It holds the single sample -0.25, so its
  // first four values all equal that sample, sign included, and the count is 1.
  const std::vector<double> second(result.envelope.begin() + 5, result.envelope.begin() + 10);
  EXPECT_EQ(second, (std::vector<double>{-0.25, -0.25, -0.25, -0.25, 1.0}));
}

TEST(IRMagnitudeResponse, SizesOfShortIRs) {
  struct Case {
    std::vector<double> ir;
    std::size_t fftSize, bins;
  };
  // The length is raised to the next power of two and yields fftSize / 2 + 1 bins: 3 samples give
  // 4 points and 3 bins, 5 samples give 8 points and 5 bins.
  for (const Case& c : {Case{{0.3}, 1, 1}, Case{{1, 0.5, 0.25}, 4, 3}, Case{Noise(5, 2), 8, 5}}) {
    std::vector<double> db;
    std::size_t fftSize = 0;
    ASSERT_TRUE(IRMagnitudeResponseDb(c.ir, 48000, db, fftSize, 1000, -140));
    EXPECT_EQ(fftSize, c.fftSize);
    EXPECT_EQ(db.size(), c.bins);
  }
  std::vector<double> db;
  std::size_t fftSize = 0;
  // With one sample the only bin is also the reference, so it reads 0 dB whatever the sample's
  // size.
  ASSERT_TRUE(IRMagnitudeResponseDb({0.3}, 48000, db, fftSize, 1000, -140));
  EXPECT_NEAR(db[0], 0.0, 1e-12);
}

TEST(IRMagnitudeResponse, ReferenceIsInterpolatedAtOneKilohertz) {
  // 48 kHz and 65536 points put 1 kHz at bin 1365.33.
  const auto ir = Noise(65536, 3);
  std::vector<double> db;
  std::size_t fftSize = 0;
  ASSERT_TRUE(IRMagnitudeResponseDb(ir, 48000, db, fftSize, 1000, -140));
  ASSERT_EQ(fftSize, 65536u);
  // The reference lies a third of the way from bin 1365 to bin 1366 and is interpolated between
  // magnitudes, not between dB values. Taking the nearest bin instead would shift the whole curve
  // by a constant.
  const double q = 1000.0 / (48000.0 / 65536.0);
  const double m0 = DftMagnitude(ir, 65536, 1365), m1 = DftMagnitude(ir, 65536, 1366);
  const double reference = m0 + (m1 - m0) * (q - 1365.0);
  // Includes both ends of the spectrum, bin 0 and the Nyquist bin 32768.
  for (std::size_t k : {0u, 1u, 1365u, 4000u, 32768u}) {
    EXPECT_NEAR(db[k], 20.0 * std::log10(DftMagnitude(ir, 65536, k) / reference), 1e-6) << k;
  }
}

TEST(IRMagnitudeResponse, ReferenceFallbackAndClamps) {
  // At 4 kHz, [1, 0, 1] has a null at 1 kHz (bin 1 of 4): measured against its peak instead.
  std::vector<double> db;
  std::size_t fftSize = 0;
  // Padded to 4 points, the bins have magnitudes 2, 0 and 2. Dividing by the zero at 1 kHz is
  // impossible, so the peak of 2 becomes the reference: the outer bins read 0 dB and the null
  // lands on the floor of -140.
  ASSERT_TRUE(IRMagnitudeResponseDb({1, 0, 1}, 4000, db, fftSize, 1000, -140));
  ASSERT_EQ(db.size(), 3u);
  EXPECT_NEAR(db[0], 0.0, 1e-9);
  EXPECT_EQ(db[1], -140.0);
  EXPECT_NEAR(db[2], 0.0, 1e-9);
  // A reference 1e-7 of the peak: the peak would read +146 dB and is clamped to 120.
  ASSERT_TRUE(IRMagnitudeResponseDb({1, 0, 1 + 1e-7}, 4000, db, fftSize, 1000, -140));
  // Bin 1 now has a magnitude of 1e-7 against 2 at bin 0, a ratio of 2e7 or 146 dB. That small
  // value still serves as the reference; a fallback to the peak would give 0 dB here.
  EXPECT_EQ(db[0], 120.0);
}

TEST(IRMagnitudeResponse, RefusedInputs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> ir;
    double rate, referenceHz, floorDb;
  };
  // Refused are an empty IR, a NaN or infinite sample, a rate of zero or NaN, a negative reference
  // frequency, and a floor of 0 dB or NaN.
  for (const Case& c :
       {Case{{}, 48000, 1000, -140}, Case{{1, nan}, 48000, 1000, -140},
        Case{{1, inf}, 48000, 1000, -140}, Case{{1}, 0, 1000, -140}, Case{{1}, nan, 1000, -140},
        Case{{1}, 48000, -1, -140}, Case{{1}, 48000, 1000, 0}, Case{{1}, 48000, 1000, nan}}) {
    // Both outputs start with leftovers, to show that a refusal clears them and a caller cannot
    // take old data for a result.
    std::vector<double> db = {1.0};
    std::size_t fftSize = 7;
    EXPECT_FALSE(IRMagnitudeResponseDb(c.ir, c.rate, db, fftSize, c.referenceHz, c.floorDb));
    EXPECT_TRUE(db.empty());
    EXPECT_EQ(fftSize, 0u);
  }
}

TEST(MagnitudeSpectrumTest, MatchesTheDirectTransform) {
  // Runs down to one point, where bin 0 is the whole spectrum. The magnitudes are raw sums, not
  // scaled by n.
  for (std::size_t n : {1u, 2u, 4u, 8u, 64u, 1024u}) {
    const auto x = Noise(n, static_cast<unsigned>(n));
    std::vector<double> frequencies, magnitudes;
    ASSERT_TRUE(MagnitudeSpectrum(x, 1000.0, frequencies, magnitudes));
    ASSERT_EQ(magnitudes.size(), n / 2 + 1);
    for (std::size_t k = 0; k < magnitudes.size(); ++k) {
      EXPECT_NEAR(magnitudes[k], DftMagnitude(x, n, k), 1e-9) << n << " bin " << k;
      EXPECT_DOUBLE_EQ(frequencies[k], k * 1000.0 / n);
    }
  }
  std::vector<double> frequencies, magnitudes;
  // Lengths that are no power of two are refused here, not padded as IRMagnitudeResponseDb does.
  EXPECT_FALSE(MagnitudeSpectrum(Noise(6, 1), 1000.0, frequencies, magnitudes));
  EXPECT_FALSE(MagnitudeSpectrum({}, 1000.0, frequencies, magnitudes));
}

TEST(MagnitudeSpectrumTest, SinePeaksAtItsFrequency) {
  const double rate = 48000.0;
  const std::size_t n = 4096;
  // A whole number of periods, 100, fits into the block, so the sine does not leak into
  // neighbouring bins.
  const double hz = 100 * rate / n;  // exactly bin 100
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = std::sin(2.0 * std::numbers::pi * hz * i / rate);
  std::vector<double> frequencies, magnitudes;
  ASSERT_TRUE(MagnitudeSpectrum(x, rate, frequencies, magnitudes));
  const auto peak = std::max_element(magnitudes.begin(), magnitudes.end()) - magnitudes.begin();
  EXPECT_EQ(peak, 100);
  // A real sine of amplitude 1 splits evenly between its positive and negative frequency, which
  // leaves n / 2 = 2048 in this bin.
  EXPECT_NEAR(magnitudes[100], n / 2.0, 1e-6);
}

TEST(FFTForward, MatchesTheDirectTransformAndRefusesOtherSizes) {
  const auto x = Noise(16, 9);
  std::vector<std::complex<double>> data(x.begin(), x.end());
  ASSERT_TRUE(FFTForwardInPlace(data));
  // The in-place transform returns the full 16 bins, so the mirrored upper half is compared too.
  for (std::size_t k = 0; k < 16; ++k)
    EXPECT_NEAR(std::abs(data[k]), DftMagnitude(x, 16, k), 1e-12);
  // Twelve points are no power of two, and an empty vector is refused as well.
  std::vector<std::complex<double>> odd(12), none;
  EXPECT_FALSE(FFTForwardInPlace(odd));
  EXPECT_FALSE(FFTForwardInPlace(none));
}

// The smoothing's definition evaluated term by term with cosines.
double DirectSmoothed(const std::vector<double>& curve, double position, double amount) {
  const double last = curve.size() - 1.0;
  const double c = std::clamp(position, 0.0, last);
  // The half-width in bins grows a little faster than the position, since the logarithm ratio is 1
  // near bin 1000 and larger above it. With an amount of 0.05, position 1000 averages 50 bins to
  // each side. The lower limit of 1 keeps the division by w below defined at position 0.
  const double w = std::max(1.0, c * amount * std::log1p(c) / std::log(1001.0));
  const auto i0 = static_cast<std::size_t>(c);
  // On the last bin i1 stays equal to i0, so the interpolation never reads past the curve.
  const std::size_t i1 = std::min<std::size_t>(i0 + 1, curve.size() - 1);
  const double interpolated = curve[i0] + (curve[i1] - curve[i0]) * (c - i0);
  // A window that would reach below bin 0 is not used. With an amount of 0.05 this concerns
  // positions under 1, such as 0.4, which are interpolated between bins 0 and 1.
  if (c < w) return interpolated;
  double sum = 0.0, weights = 0.0;
  for (double k = std::ceil(c - w); k <= std::floor(c + w); k += 1.0) {
    const double d = (k - c) / w;
    // A Blackman window: 1 at the centre, and 0.42 - 0.5 + 0.08 = 0 at a distance of w.
    const double weight =
        0.42 + 0.5 * std::cos(std::numbers::pi * d) + 0.08 * std::cos(2 * std::numbers::pi * d);
    // Past the upper end the last value is repeated, so the window keeps its full weight there.
    sum += weight * curve[static_cast<std::size_t>(std::clamp(k, 0.0, last))];
    weights += weight;
  }
  return weights > 0.0 ? sum / weights : interpolated;
}

TEST(SmoothSpectrum, EqualsItsDirectDefinition) {
  const auto curve = Noise(200001, 4);
  // Covers the interpolated start, fractional and whole positions, a window running over the upper
  // end at 199990, and positions outside the curve on both sides, which are clamped to its ends.
  std::vector<double> positions = {0.0,     0.4,     1.0,      3.7,      10.0,     99.5,
                                   1000.25, 54321.5, 199990.0, 200000.0, 250000.0, -5.0};
  std::vector<double> out;
  ASSERT_TRUE(SmoothSpectrumLogGrid(curve, positions, out, 0.05));
  ASSERT_EQ(out.size(), positions.size());
  for (std::size_t j = 0; j < positions.size(); ++j) {
    EXPECT_NEAR(out[j], DirectSmoothed(curve, positions[j], 0.05), 1e-9) << positions[j];
  }
  EXPECT_FALSE(SmoothSpectrumLogGrid({}, positions, out, 0.05));
  EXPECT_FALSE(SmoothSpectrumLogGrid(curve, {}, out, 0.05));
  EXPECT_FALSE(SmoothSpectrumLogGrid(curve, positions, out, 0.0));
  EXPECT_FALSE(SmoothSpectrumLogGrid(curve, positions, out, std::nan("")));
  EXPECT_TRUE(out.empty());
}

TEST(EnergyDecay, KnownExponential) {
  const double a = 0.999;
  const std::size_t count = 1000;
  std::vector<double> ir(count);
  for (std::size_t i = 0; i < count; ++i) ir[i] = std::pow(a, static_cast<double>(i));
  IRAnalysisResult result;
  ComputeEnergyDecay(ir, result);
  ASSERT_EQ(result.energyDecayDb.size(), count);
  // The squared samples form a geometric series with ratio a * a, so the total energy has a closed
  // form, about 432.6 here.
  const double a2 = a * a, total = (1 - std::pow(a2, count)) / (1 - a2);
  for (std::size_t s : {0u, 1u, 500u, 999u}) {
    // The energy from sample s to the end, by the same formula with count - s terms. It equals the
    // total at s = 0, giving 0 dB, and is the last sample alone at s = 999.
    const double energy = std::pow(a2, s) * (1 - std::pow(a2, count - s)) / (1 - a2);
    EXPECT_NEAR(result.energyDecayDb[s], 10 * std::log10(energy / total), 1e-9) << s;
  }
}

TEST(IRAnalysisWhole, SilentNonFiniteAndEmptyIRs) {
  IRAnalysisResult result;
  // Silence counts as a completed analysis. Its total energy is zero, so there is no decay curve
  // to normalise, and the 128-point spectrum has its 65 bins at the floor.
  ASSERT_TRUE(ComputeIRAnalysis(std::vector<double>(100, 0.0), 48000, result));
  EXPECT_TRUE(result.energyDecayDb.empty());
  EXPECT_EQ(result.sampleMin, 0.0);
  EXPECT_EQ(result.sampleMax, 0.0);
  ASSERT_EQ(result.spectrumDb.size(), 65u);
  for (double v : result.spectrumDb) EXPECT_EQ(v, -140.0);
  EXPECT_EQ(result.smoothedSpectrumDb.size(), kAnalysisSmoothingPoints);

  // The same result object is used again, so the arrays filled by the silent IR must be emptied.
  // The envelope is still built from the infinite sample, one bucket for each of the three
  // samples.
  ASSERT_TRUE(
      ComputeIRAnalysis({1.0, std::numeric_limits<double>::infinity(), 0.5}, 48000, result));
  EXPECT_TRUE(result.spectrumDb.empty());
  EXPECT_TRUE(result.smoothedSpectrumDb.empty());
  EXPECT_TRUE(result.energyDecayDb.empty());
  EXPECT_EQ(result.fftSize, 0u);
  EXPECT_EQ(result.BucketCount(), 3u);
  EXPECT_FALSE(result.finiteSamples);
  // Comparisons with NaN are false, so a minimum or maximum can pass over it; finiteSamples has to
  // come from a check of its own.
  ASSERT_TRUE(ComputeIRAnalysis({0.0, std::nan(""), 0.5}, 48000, result));
  EXPECT_FALSE(result.finiteSamples) << "a NaN the extremes do not see";
  ASSERT_TRUE(ComputeIRAnalysis({0.0, 0.5}, 48000, result));
  EXPECT_TRUE(result.finiteSamples);

  // An empty IR succeeds too, and the rate is stored although there is nothing to analyse.
  ASSERT_TRUE(ComputeIRAnalysis({}, 44100, result));
  EXPECT_EQ(result.sampleRate, 44100.0);
  EXPECT_TRUE(result.envelope.empty());
  EXPECT_EQ(result.durationSeconds, 0.0);

  // No rate: envelope and decay, no spectrum, no duration.
  ASSERT_TRUE(ComputeIRAnalysis({1.0, 0.5}, 0.0, result));
  EXPECT_TRUE(result.spectrumDb.empty());
  EXPECT_EQ(result.energyDecayDb.size(), 2u);
  EXPECT_EQ(result.durationSeconds, 0.0);
}

TEST(IRAnalysisWhole, DurationAndSmoothedGrid) {
  IRAnalysisResult result;
  ASSERT_TRUE(ComputeIRAnalysis(Noise(24000, 5), 48000, result));
  EXPECT_DOUBLE_EQ(result.durationSeconds, 0.5);
  // 24000 samples are padded to 32768 points, while the duration comes from the unpadded length.
  EXPECT_EQ(result.fftSize, 32768u);
  EXPECT_EQ(result.smoothedSpectrumDb.size(), kAnalysisSmoothingPoints);
  // A rate of 40 Hz or less has no smoothed trend.
  ASSERT_TRUE(ComputeIRAnalysis(Noise(64, 5), 40, result));
  // At 40 Hz the spectrum ends at 20 Hz; the response itself is still computed.
  EXPECT_FALSE(result.spectrumDb.empty());
  EXPECT_TRUE(result.smoothedSpectrumDb.empty());
}

// A decaying sine between two bins: the dB response peaks within one bin of its frequency,
// read on the axis of the rate the IR was analysed at.
TEST(IRAnalysisWhole, ASineIRPeaksAtItsFrequency) {
  struct Case {
    double rate, hz;
  };
  for (const Case c : {Case{44100.0, 3000.0}, Case{48000.0, 3000.0}, Case{96000.0, 187.3}}) {
    // A quarter of a second. At 44.1 kHz that is 11025 samples and 16384 points, which puts 3000
    // Hz at bin 1114.56.
    std::vector<double> ir(static_cast<std::size_t>(c.rate / 4));
    for (std::size_t i = 0; i < ir.size(); ++i) {
      const double t = i / c.rate;
      // The decay has fallen to about 0.7 % at the end of the IR, so cutting it off there hardly
      // disturbs the peak.
      ir[i] = std::sin(2.0 * std::numbers::pi * c.hz * t) * std::exp(-t / 0.05);
    }
    IRAnalysisResult result;
    ASSERT_TRUE(ComputeIRAnalysis(ir, c.rate, result));
    const auto peak = std::max_element(result.spectrumDb.begin(), result.spectrumDb.end()) -
                      result.spectrumDb.begin();
    // The spacing uses the padded fftSize; the IR length would give a wrong axis.
    const double binHz = c.rate / static_cast<double>(result.fftSize);
    EXPECT_NEAR(static_cast<double>(peak) * binHz, c.hz, binHz) << c.rate;
  }
}

TEST(IRAnalysisWhole, AStopFlagEndsTheComputation) {
  // The flag is already set when the call begins, so the result does not depend on timing. Once it
  // is cleared, the same pointer lets the analysis finish.
  std::atomic<bool> stop{true};
  IRAnalysisResult result;
  EXPECT_FALSE(ComputeIRAnalysis(Noise(4096, 6), 48000, result, &stop));
  stop = false;
  EXPECT_TRUE(ComputeIRAnalysis(Noise(4096, 6), 48000, result, &stop));
}

}  // namespace

}  // namespace vorlex
