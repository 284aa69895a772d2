// The convolver's later levels of longer partitions: where they start, that an IR crossing
// their boundaries still comes out whole from the first sample, that any split of the
// input into blocks gives the same convolution, and that their work is spread.

#include <gtest/gtest.h>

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

using Sizes = std::vector<std::size_t>;

}  // namespace

TEST(ConvolverLevels, ChosenPerIRLength) {
  // Short IRs stay uniform; longer ones get one level whose cost grows slowly with the IR.
  for (std::size_t taps : {1u, 256u, 2048u, 20000u}) {
    EXPECT_TRUE(PartitionedConvolver::ChooseLevelSizes(taps).empty()) << taps;
  }
  for (std::size_t taps : {96000u, 192000u, 768000u, 4000000u}) {
    const Sizes sizes = PartitionedConvolver::ChooseLevelSizes(taps);
    ASSERT_FALSE(sizes.empty()) << taps;
    PartitionedConvolver c;
    ASSERT_TRUE(c.Prepare(std::vector<double>(taps, 0.25)));
    EXPECT_EQ(c.LevelSizes(), sizes) << taps;
    // The 256-tap partitions stop where the first level starts.
    EXPECT_EQ(c.ShortPartitionCount(), (2 * sizes[0] - 256) / 256) << taps;
    EXPECT_EQ(c.PartitionCount(), (taps - 1) / 256) << taps;
  }
}

TEST(ConvolverLevels, RefusesBadLevelListsAndDropsLevelsTheIRDoesNotReach) {
  const auto ir = RandomSignal(3000, 1);
  for (const Sizes& bad :
       {Sizes{256}, Sizes{1000}, Sizes{16384}, Sizes{2048, 1024}, Sizes{1024, 1024}, Sizes{0}}) {
    PartitionedConvolver c;
    EXPECT_FALSE(c.Prepare(ir, bad)) << bad.size() << " " << bad[0];
  }
  PartitionedConvolver c;
  // 3000 taps reach the 512 level (from 1024) but not the 2048 one (from 4096).
  ASSERT_TRUE(c.Prepare(ir, {512, 2048}));
  EXPECT_EQ(c.LevelSizes(), Sizes{512});
  EXPECT_EQ(c.ShortPartitionCount(), 3u);
}

TEST(ConvolverLevels, ImpulseGivesTheIRAcrossLevelBoundaries) {
  struct Case {
    Sizes levels;
    std::vector<std::size_t> lengths;  // around the level starts and partition edges
  };
  const Case cases[] = {
      {{512}, {1023, 1024, 1025, 1536, 1537, 3000}},
      {{512, 2048}, {4095, 4096, 4097, 6144, 6145, 9000}},
      {{1024, 8192}, {2047, 2049, 16383, 16385, 25000}},
  };
  for (const ConvolverKernels* kernels : AllKernels()) {
    for (const Case& test : cases) {
      for (std::size_t length : test.lengths) {
        // Block sizes that are not powers of two, and one longer than a level's block.
        for (std::size_t block : {1u, 64u, 100u, 333u, 4097u}) {
          if (block == 1 && length > 5000) continue;  // keeps the run short
          SCOPED_TRACE(testing::Message() << kernels->name << " first level " << test.levels[0]
                                          << " taps=" << length << " block=" << block);
          const auto ir = RandomSignal(length, static_cast<unsigned>(length));
          PartitionedConvolver c;
          c.UseKernels(*kernels);
          ASSERT_TRUE(c.Prepare(ir, test.levels));
          // An impulse inside a block, so that its blocks' overlaps carry the IR too.
          constexpr std::size_t kAt = 300;
          std::vector<double> in(kAt + length + 3000, 0.0);
          in[kAt] = 1.0;
          const auto out = RunInBlocks(c, in, {block});
          for (std::size_t t = 0; t < out.size(); ++t) {
            const double expected = t >= kAt && t < kAt + length ? ir[t - kAt] : 0.0;
            ASSERT_NEAR(out[t], expected, 1e-12) << "sample " << t;
          }
        }
      }
    }
  }
}

TEST(ConvolverLevels, AnyBlockSplitGivesTheSameConvolution) {
  // Random splits (1 to 5000 samples, past a level's block and its boundaries), a signal
  // that starts after a Reset in the middle of a block, and in-place processing.
  const auto ir = RandomSignal(20000, 2);
  const auto in = RandomSignal(40000, 3);
  std::vector<double> expected;
  ASSERT_TRUE(ConvolveFFT(in, ir, expected));
  std::mt19937 rng(4);
  std::uniform_int_distribution<std::size_t> blockSize(1, 5000);
  for (const ConvolverKernels* kernels : AllKernels()) {
    for (const Sizes& levels : {Sizes{512, 2048}, Sizes{4096}, Sizes{1024, 2048, 4096}}) {
      SCOPED_TRACE(testing::Message()
                   << kernels->name << " levels " << levels.size() << " from " << levels[0]);
      std::vector<std::size_t> blocks(30);
      for (auto& b : blocks) b = blockSize(rng);
      PartitionedConvolver c;
      c.UseKernels(*kernels);
      ASSERT_TRUE(c.Prepare(ir, levels));
      const auto noise = RandomSignal(777, 5);
      std::vector<double> scratch(noise.size());
      c.Process(noise.data(), scratch.data(), noise.size());
      c.Reset();
      auto buffer = in;
      std::size_t pos = 0, which = 0;
      while (pos < buffer.size()) {
        const std::size_t n = std::min(blocks[which++ % blocks.size()], buffer.size() - pos);
        c.Process(buffer.data() + pos, buffer.data() + pos, n);
        pos += n;
      }
      for (std::size_t t = 0; t < buffer.size(); ++t)
        ASSERT_NEAR(buffer[t], expected[t], 1e-10) << "sample " << t;
    }
  }
}

namespace {

std::size_t gChunkProducts = 0;

void CountingMAC(const double* h, std::ptrdiff_t hStep, const double* x, std::ptrdiff_t xStep,
                 std::size_t count, double* acc) {
  gChunkProducts += count;
  PortableConvolverKernels().spectrumMultiplyAccumulate(h, hStep, x, xStep, count, acc);
}

}  // namespace

TEST(ConvolverLevels, SpreadTheirProductsOverTheFollowingBlock) {
  // The 256-tap partitions (their batches use the fan-out loops, not counted here)
  // up to tap 8192, then 45 partitions of 4096 taps: 16 chunk products each per 4096
  // samples, 720 in all, spread over three quarters of the block.
  ConvolverKernels counting = PortableConvolverKernels();
  counting.spectrumMultiplyAccumulate = CountingMAC;
  const auto ir = RandomSignal(192000, 6);
  PartitionedConvolver c;
  c.UseKernels(counting);
  ASSERT_TRUE(c.Prepare(ir, {4096}));
  const auto in = RandomSignal(4096 * 60, 7);
  std::size_t most = 0, total = 0;
  double out = 0.0;
  for (std::size_t t = 0; t < in.size(); ++t) {
    gChunkProducts = 0;
    c.Process(&in[t], &out, 1);
    if (t >= 4096 * 50) {  // the delay line is full
      most = std::max(most, gChunkProducts);
      total += gChunkProducts;
    }
  }
  // Besides a few 256-tap products per sample, at most one or two chunk products.
  EXPECT_LE(most, 8u);
  EXPECT_GE(total, 10u * 720u);
}

}  // namespace vorlex
