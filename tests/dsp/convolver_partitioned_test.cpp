/*
 * Checks a partitioned convolver against a plain time-domain sum over many filter lengths, call
 * sizes and kernel sets. Seeded signals go through Prepare and then Process, and the output must
 * match the reference whatever the block split, in place, after a Reset and after a refused IR. A
 * second group calls the kernels directly and compares the vector versions with the portable one.
 * The last test swaps in kernels that add to a shared counter, which shows how much spectral work
 * a single sample triggers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dsp/convolver_test_support.h"
#include "dsp/fft.h"
#include "dsp/partitioned_convolver.h"

namespace vorlex {

namespace {

using test::AllKernels;
using test::RandomSignal;
using test::RunInBlocks;

// Returns as many samples as x has, so the tail past the end of the input is dropped, as in a
// streamed run. The test k <= t keeps the unsigned t - k from wrapping. With x = {1, 2} and h =
// {3, 4}, y[0] = 3 and y[1] = 3 * 2 + 4 * 1 = 10.
std::vector<double> DirectConvolution(const std::vector<double>& x, const std::vector<double>& h) {
  std::vector<double> y(x.size(), 0.0);
  for (std::size_t t = 0; t < x.size(); ++t) {
    double sum = 0.0;
    for (std::size_t k = 0; k < h.size() && k <= t; ++k) sum += h[k] * x[t - k];
    y[t] = sum;
  }
  return y;
}

}  // namespace

TEST(PartitionedConvolver, ImpulseGivesTheIRFromTheFirstSample) {
  for (const ConvolverKernels* kernels : AllKernels()) {
    // 255, 256 and 257 straddle the length at which the first partition appears; 511 and 512 come
    // up to the end of that partition.
    for (std::size_t length : {1u, 255u, 256u, 257u, 511u, 512u, 1000u, 5000u}) {
      for (std::size_t block : {1u, 63u, 64u, 256u, 1000u}) {
        SCOPED_TRACE(testing::Message()
                     << kernels->name << " taps=" << length << " block=" << block);
        const auto ir = RandomSignal(length, static_cast<unsigned>(length));
        PartitionedConvolver c;
        c.UseKernels(*kernels);
        ASSERT_TRUE(c.Prepare(ir));
        std::vector<double> in(length + 600, 0.0);
        in[0] = 1.0;
        const auto out = RunInBlocks(c, in, {block});
        for (std::size_t t = 0; t < out.size(); ++t)
          ASSERT_NEAR(out[t], t < length ? ir[t] : 0.0, 1e-12) << "sample " << t;
      }
    }
  }
}

TEST(PartitionedConvolver, MatchesDirectConvolutionInRandomBlockSizes) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> blockSize(1, 700);
  for (const ConvolverKernels* kernels : AllKernels()) {
    // 1537 and 1793 taps: six and seven partitions, the fewest that the grouped products serve.
    for (std::size_t length : {255u, 256u, 257u, 768u, 769u, 1000u, 1537u, 1793u, 3000u}) {
      SCOPED_TRACE(testing::Message() << kernels->name << " taps=" << length);
      std::vector<std::size_t> blocks(40);
      for (auto& b : blocks) b = blockSize(rng);
      const auto ir = RandomSignal(length, 21);
      const auto in = RandomSignal(8000, 22);
      PartitionedConvolver c;
      c.UseKernels(*kernels);
      ASSERT_TRUE(c.Prepare(ir));
      const auto out = RunInBlocks(c, in, blocks);
      const auto expected = DirectConvolution(in, ir);
      for (std::size_t t = 0; t < out.size(); ++t)
        ASSERT_NEAR(out[t], expected[t], 1e-10) << "sample " << t;
    }
  }
}

TEST(PartitionedConvolver, PartitionsFollowTheTapsPastTheDirectPart) {
  // The first 256 taps need no partition, and each further 256, or part of them, needs one: 1000
  // taps leave 744, which is 2.9 partitions, so 3; 48000 leave 47744, which is 186.5, so 187.
  const std::pair<std::size_t, std::size_t> cases[] = {{1, 0},   {256, 0},  {257, 1},
                                                       {512, 1}, {1000, 3}, {48000, 187}};
  for (auto [taps, partitions] : cases) {
    PartitionedConvolver c;
    ASSERT_TRUE(c.Prepare(std::vector<double>(taps, 0.5)));
    EXPECT_EQ(c.PartitionCount(), partitions) << taps;
  }
}

// The reference is computed from a copy with zeros in place of the NaN and the infinity. A NaN
// that got into the convolver's history would reach later output samples, and ASSERT_NEAR fails on
// NaN.
TEST(PartitionedConvolver, WorksInPlaceAndTreatsNonFiniteInputAsSilence) {
  const auto ir = RandomSignal(1300, 31);
  auto in = RandomSignal(3000, 32);
  auto clean = in;
  in[100] = std::numeric_limits<double>::quiet_NaN();
  in[2000] = std::numeric_limits<double>::infinity();
  clean[100] = clean[2000] = 0.0;
  PartitionedConvolver c;
  ASSERT_TRUE(c.Prepare(ir));
  auto buffer = in;
  for (std::size_t pos = 0; pos < buffer.size(); pos += 64)
    c.Process(buffer.data() + pos, buffer.data() + pos,
              std::min<std::size_t>(64, buffer.size() - pos));
  const auto expected = DirectConvolution(clean, ir);
  for (std::size_t t = 0; t < buffer.size(); ++t) ASSERT_NEAR(buffer[t], expected[t], 1e-10) << t;
}

TEST(PartitionedConvolver, ResetForgetsTheTail) {
  const auto ir = RandomSignal(2000, 41);
  PartitionedConvolver c;
  ASSERT_TRUE(c.Prepare(ir));
  // 1500 samples are fewer than the 2000 taps, so much of the response is still to come when Reset
  // is called. 1500 is also no multiple of 256, so the run stops inside a partition-sized block.
  const auto noise = RandomSignal(1500, 42);
  std::vector<double> scratch(noise.size());
  c.Process(noise.data(), scratch.data(), noise.size());
  c.Reset();
  std::vector<double> in(3000, 0.0), out(3000);
  in[0] = 1.0;
  c.Process(in.data(), out.data(), in.size());
  for (std::size_t t = 0; t < out.size(); ++t)
    ASSERT_NEAR(out[t], t < ir.size() ? ir[t] : 0.0, 1e-12) << t;
}

TEST(PartitionedConvolver, RefusedIRsKeepThePreviousOne) {
  PartitionedConvolver c;
  ASSERT_TRUE(c.Prepare({0.5, 0.25}));
  std::vector<double> bad{1.0, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_FALSE(c.Prepare(bad));
  EXPECT_FALSE(c.Prepare(std::vector<double>(PartitionedConvolver::kMaxIRLength + 1, 0.0)));
  EXPECT_EQ(c.IRLength(), 2u);
  const double in[3] = {1.0, 0.0, 0.0};
  double out[3];
  c.Process(in, out, 3);
  EXPECT_EQ(out[0], 0.5);
  EXPECT_EQ(out[1], 0.25);
  EXPECT_EQ(out[2], 0.0);
}

namespace {

void ExpectSameAsPortable(const ConvolverKernels& fast) {
  SCOPED_TRACE(fast.name);
  const ConvolverKernels& portable = PortableConvolverKernels();
  const auto taps = RandomSignal(256, 51), window = RandomSignal(256 + 300, 52);
  for (std::size_t tapCount : {1u, 7u, 256u}) {
    // Sizes such as 1, 3 and 37 are no multiple of a vector width of 4 or 8, so leftover samples
    // are exercised too. The furthest read is window[255 + 255], inside its 556 samples.
    for (std::size_t n : {1u, 3u, 8u, 37u, 64u, 256u}) {
      std::vector<double> yFast(n), yPortable(n);
      fast.directConvolve(taps.data(), tapCount, window.data(), yFast.data(), n);
      portable.directConvolve(taps.data(), tapCount, window.data(), yPortable.data(), n);
      for (std::size_t s = 0; s < n; ++s) {
        double expected = 0;
        // Tap q meets window[s + q] with both indices rising, so the kernel itself reverses
        // nothing. A convolution comes out only if one of the two arrays is handed over in reverse
        // time order.
        for (std::size_t q = 0; q < tapCount; ++q) expected += taps[q] * window[s + q];
        ASSERT_NEAR(yFast[s], expected, 1e-12) << tapCount << " " << n << " " << s;
        ASSERT_NEAR(yPortable[s], expected, 1e-12) << tapCount << " " << n << " " << s;
      }
    }
  }

  constexpr std::size_t kSpectrum = PartitionedConvolver::kSpectrumDoubles;
  constexpr std::size_t kBins = PartitionedConvolver::kSpectrumBins;
  const auto h = RandomSignal(6 * kSpectrum, 53), x = RandomSignal(5 * kSpectrum, 54);
  const auto step = static_cast<std::ptrdiff_t>(kSpectrum);
  // h walks forward while x walks backward, as the delay line is read.
  std::vector<double> accFast = RandomSignal(kSpectrum, 55), accPortable = accFast;
  // Starting at the fifth spectrum of x with a negative step pairs h spectrum i with x spectrum 4
  // - i. The accumulators start from the same random values, so a kernel that overwrites would
  // differ from one that adds.
  fast.spectrumMultiplyAccumulate(h.data(), step, x.data() + 4 * kSpectrum, -step, 5,
                                  accFast.data());
  portable.spectrumMultiplyAccumulate(h.data(), step, x.data() + 4 * kSpectrum, -step, 5,
                                      accPortable.data());
  for (std::size_t k = 0; k < kSpectrum; ++k) ASSERT_NEAR(accFast[k], accPortable[k], 1e-12) << k;
  // Both compute the complex products themselves.
  std::vector<double> acc(kSpectrum, 0.0);
  fast.spectrumMultiplyAccumulate(h.data(), step, x.data(), step, 1, acc.data());
  // A spectrum keeps its real parts first and its imaginary parts from kBins on, so the two lines
  // below are (a + ib)(c + id) = (ac - bd) + i(ad + bc), bin by bin.
  for (std::size_t k = 0; k < kBins; ++k) {
    EXPECT_NEAR(acc[k], h[k] * x[k] - h[kBins + k] * x[kBins + k], 1e-15);
    EXPECT_NEAR(acc[kBins + k], h[k] * x[kBins + k] + h[kBins + k] * x[k], 1e-15);
  }
  // One input spectrum against three partitions into three accumulators.
  std::vector<double> fanFast = RandomSignal(3 * kSpectrum, 56), fanPortable = fanFast;
  fast.spectrumFanOut(x.data(), h.data(), step, 3, fanFast.data(), step);
  portable.spectrumFanOut(x.data(), h.data(), step, 3, fanPortable.data(), step);
  for (std::size_t k = 0; k < 3 * kSpectrum; ++k)
    ASSERT_NEAR(fanFast[k], fanPortable[k], 1e-12) << k;
  // One to three inputs against four partitions each (pairs and a single one).
  for (std::size_t inputs = 1; inputs <= 3; ++inputs) {
    std::vector<double> batchFast = RandomSignal(4 * kSpectrum, 57), batchPortable = batchFast;
    // newest points at the last of the inputs in use and the step is negative, so with three
    // inputs the kernel reads spectra 2, 1 and 0 of x.
    const double* newest = x.data() + (inputs - 1) * kSpectrum;
    fast.spectrumFanOut4(newest, -step, inputs, h.data(), step, batchFast.data(), step);
    portable.spectrumFanOut4(newest, -step, inputs, h.data(), step, batchPortable.data(), step);
    for (std::size_t k = 0; k < 4 * kSpectrum; ++k)
      ASSERT_NEAR(batchFast[k], batchPortable[k], 1e-12) << inputs << " " << k;
  }
}

}  // namespace

TEST(ConvolverKernels, VectorVersionsAgreeWithThePortableOne) {
  const auto all = AllKernels();
  if (all.size() < 2) GTEST_SKIP() << "no vector kernels on this processor";
  for (std::size_t v = 1; v < all.size(); ++v) ExpectSameAsPortable(*all[v]);
}

namespace {

// Kernels that count the partition products they compute, to see how a block's work is
// spread over the samples that follow it.
std::size_t gProducts = 0;

void CountingMAC(const double* h, std::ptrdiff_t hStep, const double* x, std::ptrdiff_t xStep,
                 std::size_t count, double* acc) {
  gProducts += count;
  PortableConvolverKernels().spectrumMultiplyAccumulate(h, hStep, x, xStep, count, acc);
}
void CountingFanOut(const double* x, const double* h, std::ptrdiff_t hStep, std::size_t count,
                    double* acc, std::ptrdiff_t accStep) {
  gProducts += count;
  PortableConvolverKernels().spectrumFanOut(x, h, hStep, count, acc, accStep);
}
void CountingFanOut4(const double* x, std::ptrdiff_t xStep, std::size_t inputCount, const double* h,
                     std::ptrdiff_t hStep, double* acc, std::ptrdiff_t accStep) {
  // Each input is multiplied with four partitions, so three inputs count as 12 products.
  gProducts += 4 * inputCount;
  PortableConvolverKernels().spectrumFanOut4(x, xStep, inputCount, h, hStep, acc, accStep);
}
// The fields are set by position. directConvolve is the portable one without a counter, so only
// work on spectra shows up in gProducts.
const ConvolverKernels kCountingKernels{"counting", PortableConvolverKernels().directConvolve,
                                        CountingMAC, CountingFanOut, CountingFanOut4};

}  // namespace

TEST(PartitionedConvolver, SpreadsEachBlocksWorkOverTheFollowingSamples) {
  // 78 partitions. Done at once, a block boundary would carry all 78 products; spread, no
  // single sample carries more than a few.
  const auto shortIR = RandomSignal(20000, 61);
  PartitionedConvolver c;
  c.UseKernels(kCountingKernels);
  ASSERT_TRUE(c.Prepare(shortIR));
  ASSERT_EQ(c.PartitionCount(), 78u);
  // These are 120 blocks of 256. The delay line needs 78 of them to fill, which leaves 42 with
  // full work, or 42 * 78 = 3276 products against the 3120 asked for below.
  const auto in = RandomSignal(256 * 120, 62);
  std::size_t most = 0, total = 0;
  std::vector<double> out(1);
  for (double x : in) {
    gProducts = 0;
    c.Process(&x, out.data(), 1);
    most = std::max(most, gProducts);
    total += gProducts;
  }
  // Once the delay line is full every block takes all 78 products.
  EXPECT_GT(total, 40u * 78u);
  // An even spread would be 78 / 256, less than one product per sample, but the kernels work in
  // groups: one spectrumFanOut4 call with two inputs already counts 8.
  EXPECT_LE(most, 8u);

  // Four seconds at 48 kHz, against the FFT convolution.
  const auto ir = RandomSignal(192000, 64);
  std::vector<double> longInput = RandomSignal(200000, 63), expected;
  ASSERT_TRUE(ConvolveFFT(longInput, ir, expected));
  PartitionedConvolver fast;
  ASSERT_TRUE(fast.Prepare(ir));
  const auto got = RunInBlocks(fast, longInput, {64, 100, 1, 513});
  // expected also holds the tail and is longer than got, so got sets the range. The stride of 7
  // shares no factor with 256, so the checks still land on every position within a block.
  for (std::size_t t = 0; t < got.size(); t += 7) ASSERT_NEAR(got[t], expected[t], 1e-9) << t;
}

}  // namespace vorlex
