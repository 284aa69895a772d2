/*
 * Checks the FFT routines against slow, directly written references: a DFT by double loop, a
 * convolution by double loop, and the complex transform as the yardstick for the real one. Inputs
 * are seeded random signals, so a failure repeats. The minimum-phase tests have no such reference
 * and check properties instead: the magnitude spectrum stays and the energy moves to the front.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/fft.h"

namespace vorlex {

namespace {

using Complex = std::complex<double>;

std::vector<Complex> NaiveDFT(const std::vector<Complex>& x, bool inverse) {
  const std::size_t n = x.size();
  std::vector<Complex> out(n);
  const double sign = inverse ? 1.0 : -1.0;
  for (std::size_t k = 0; k < n; ++k) {
    Complex sum = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
      // Taking k * t modulo n keeps the angle within one turn, where cos and sin lose no accuracy
      // to a large argument. For n = 8, k = 5, t = 7 the product 35 becomes 3, the same point on
      // the circle.
      const double angle =
          sign * 2.0 * std::numbers::pi * static_cast<double>((k * t) % n) / static_cast<double>(n);
      sum += x[t] * Complex(std::cos(angle), std::sin(angle));
    }
    out[k] = inverse ? sum / static_cast<double>(n) : sum;
  }
  return out;
}

std::vector<double> RandomSignal(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = dist(rng);
  return v;
}

// Gives the full convolution with its tail, a.size() + b.size() - 1 samples. At least one input
// must be non-empty, or the unsigned size wraps.
std::vector<double> DirectConvolution(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out(a.size() + b.size() - 1, 0.0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
  return out;
}

// Pads the IR with zeros to n points, so n must be at least ir.size() or the copy would run past
// x.
std::vector<double> MagnitudeSpectrum(const std::vector<double>& ir, std::size_t n) {
  std::vector<Complex> x(n);
  for (std::size_t i = 0; i < ir.size(); ++i) x[i] = ir[i];
  FFTInPlace(x, false);
  std::vector<double> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = std::abs(x[i]);
  return m;
}

}  // namespace

TEST(FFTInPlace, MatchesNaiveDFTForwardAndInverse) {
  for (std::size_t n : {1u, 2u, 8u, 64u, 1024u}) {
    for (bool inverse : {false, true}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " inverse=" << inverse);
      const auto re = RandomSignal(n, 1), im = RandomSignal(n, 2);
      std::vector<Complex> x(n);
      for (std::size_t i = 0; i < n; ++i) x[i] = {re[i], im[i]};
      const auto expected = NaiveDFT(x, inverse);
      FFTInPlace(x, inverse);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_NEAR(x[i].real(), expected[i].real(), 1e-11) << i;
        ASSERT_NEAR(x[i].imag(), expected[i].imag(), 1e-11) << i;
      }
    }
  }
}

TEST(RealFFT, MatchesTheComplexTransformBothWays) {
  for (std::size_t n : {4u, 16u, 512u}) {
    SCOPED_TRACE(n);
    RealFFT fft(n);
    const auto signal = RandomSignal(n, 3);
    std::vector<Complex> full(signal.begin(), signal.end());
    FFTInPlace(full, false);
    std::vector<double> re(fft.BinCount()), im(fft.BinCount()), back(n);
    fft.Forward(signal.data(), re.data(), im.data());
    for (std::size_t k = 0; k < fft.BinCount(); ++k) {
      EXPECT_NEAR(re[k], full[k].real(), 1e-12) << k;
      EXPECT_NEAR(im[k], full[k].imag(), 1e-12) << k;
    }
    // Getting the signal back without a further factor shows that Inverse includes the 1/n
    // scaling.
    fft.Inverse(re.data(), im.data(), back.data());
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(back[i], signal[i], 1e-14) << i;
  }
}

TEST(ConvolveFFT, MatchesDirectConvolution) {
  const std::pair<std::size_t, std::size_t> sizes[] = {
      {1, 1}, {1, 7}, {5, 3}, {100, 37}, {513, 256}};
  for (auto [na, nb] : sizes) {
    SCOPED_TRACE(testing::Message() << na << " x " << nb);
    const auto a = RandomSignal(na, 4), b = RandomSignal(nb, 5);
    std::vector<double> out;
    ASSERT_TRUE(ConvolveFFT(a, b, out));
    const auto expected = DirectConvolution(a, b);
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-11) << i;
  }
}

// The 7.0 in out is a marker: a refused call must leave the caller's vector as it was. Two inputs
// of 2,000,001 samples would give 2 * 2,000,001 - 1 = 4,000,001.
TEST(ConvolveFFT, RefusesEmptyInputsAndResultsPastTheLimit) {
  std::vector<double> out{7.0};
  EXPECT_FALSE(ConvolveFFT({}, {1.0}, out));
  EXPECT_FALSE(ConvolveFFT({1.0}, {}, out));
  const std::vector<double> big(2000001, 0.0);
  EXPECT_FALSE(ConvolveFFT(big, big, out));  // 4,000,001 samples
  EXPECT_EQ(out, std::vector<double>{7.0});
}

TEST(MinimumPhaseTransform, KeepsAOneSampleIR) {
  std::vector<double> ir{0.75};
  ASSERT_TRUE(MinimumPhaseTransform(ir));
  ASSERT_EQ(ir.size(), 1u);
  EXPECT_NEAR(ir[0], 0.75, 1e-12);
}

TEST(MinimumPhaseTransform, KeepsTheMagnitudeAndMovesEnergyForward) {
  // A mixed-phase IR: a delayed, decaying burst, short against the IR so that its
  // minimum-phase version has died away well before the end.
  std::vector<double> ir(256, 0.0);
  const auto noise = RandomSignal(24, 6);
  // The envelope falls from 1 to exp(-2.3), about 0.1, over the 24 samples, and the burst ends at
  // sample 123 of 256.
  for (std::size_t i = 0; i < 24; ++i) ir[100 + i] = noise[i] * std::exp(-0.1 * i);
  std::vector<double> mp = ir;
  ASSERT_TRUE(MinimumPhaseTransform(mp));
  ASSERT_EQ(mp.size(), ir.size());
  // 512 points are twice the IR length, so the magnitudes are also compared between the bins of a
  // 256-point transform.
  const auto before = MagnitudeSpectrum(ir, 512), after = MagnitudeSpectrum(mp, 512);
  for (std::size_t k = 0; k < 512; ++k)
    EXPECT_NEAR(after[k], before[k], 1e-5) << k;  // cepstral aliasing
  double early = 0, total = 0;
  for (std::size_t i = 0; i < mp.size(); ++i) {
    total += mp[i] * mp[i];
    if (i < 16) early += mp[i] * mp[i];
  }
  EXPECT_GT(early, 0.8 * total);  // the original has none of it before sample 100
}

TEST(MinimumPhaseTransform, RefusesIRsLongerThanTheLimit) {
  // The single non-zero sample shows that a refusal leaves the IR unchanged, and it keeps the IR
  // from being all zeros, so that the length is what gets it refused.
  std::vector<double> ir(kMaxMinimumPhaseLength + 1, 0.0);
  ir[5] = 1.0;
  EXPECT_FALSE(MinimumPhaseTransform(ir));
  EXPECT_EQ(ir[5], 1.0);
}

}  // namespace vorlex
