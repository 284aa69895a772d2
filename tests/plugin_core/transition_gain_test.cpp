/*
 * Checks the gain that silences and fades the output around a change. Post leaves a request word
 * in an atomic, ConsumeRequest takes it and turns its millisecond lengths into samples at the
 * given rate, and Process then plays fade-out, hold and fade-in over the blocks that follow. A
 * request ends at full level unless its hold lasts until released.
 */
#include "plugin/transition_gain.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorlex {

namespace {

// The gains of the next `n` samples, applied to a constant signal of 1.
std::vector<double> Gains(TransitionGain& t, int n) {
  std::vector<double> samples(n, 1.0);
  double* channels[] = {samples.data()};
  t.Process(channels, 1, n);
  return samples;
}

TEST(TransitionGainTest, EditRequestWordHasItsFields) {
  // Bit 63 marks a pending request and the fade-out length sits in the lowest bits. The hold of 50
  // ms shifted left by 21 is 0x6400000, and the fade-in of 50 ms shifted left by 42 is
  // 0xC80000000000.
  EXPECT_EQ(kEditTransitionRequest, 0x8000C80006400000ull);
  EXPECT_EQ(MakeTransitionRequest(10, 0, 0), (1ull << 63) | 10);
}

TEST(TransitionGainTest, EditRequestCutsHoldsAndRampsAt48k) {
  TransitionGain t;
  t.Post(kEditTransitionRequest);
  t.ConsumeRequest(48000.0);
  const std::vector<double> g = Gains(t, 2400 + 2400 + 10);
  for (int i = 0; i < 2400; ++i) ASSERT_EQ(g[i], 0.0) << i;
  // The gain steps up before it is applied, so the first sample of the fade-in is 1/2400 rather
  // than 0 and the last is exactly 1.
  for (int k = 1; k <= 2400; ++k) ASSERT_DOUBLE_EQ(g[2399 + k], k / 2400.0) << k;
  for (int i = 4800; i < 4810; ++i) EXPECT_EQ(g[i], 1.0);
  EXPECT_EQ(t.state, kTransitionSteady);
}

TEST(TransitionGainTest, SecondRequestDuringFadeInRestartsFromSilence) {
  TransitionGain t;
  t.Post(kEditTransitionRequest);
  t.ConsumeRequest(48000.0);
  Gains(t, 2400 + 1200);  // half-way up the fade-in
  EXPECT_NEAR(t.gain, 0.5, 1e-12);
  t.Post(kEditTransitionRequest);
  t.ConsumeRequest(48000.0);
  // The edit request has no fade-out: the gain falls from 0.5 to 0 at the first sample, and the
  // whole hold of 2400 samples runs again before the first step up.
  const std::vector<double> g = Gains(t, 2401);
  EXPECT_EQ(g[0], 0.0);
  EXPECT_EQ(g[2399], 0.0);
  EXPECT_DOUBLE_EQ(g[2400], 1.0 / 2400.0);
}

TEST(TransitionGainTest, FadeOutWithoutHoldReturnsToFullAtItsLastSample) {
  TransitionGain t;
  t.Post(MakeTransitionRequest(10, 0, 0));
  t.ConsumeRequest(48000.0);  // 480 samples
  const std::vector<double> g = Gains(t, 481);
  EXPECT_DOUBLE_EQ(g[0], 1.0 - 1.0 / 480.0);
  EXPECT_DOUBLE_EQ(g[478], 1.0 - 479.0 / 480.0);
  // The last step of the fade-out would reach 0, but with no hold and no fade-in the same sample
  // already returns to full level.
  EXPECT_EQ(g[479], 1.0);
  EXPECT_EQ(g[480], 1.0);
}

TEST(TransitionGainTest, RequestsByTable) {
  struct Case {
    const char* name;
    TransitionRequest word;
    double rate;
    int samples;
    std::vector<std::pair<int, double>> expected;  // (index, gain)
    int endState;
  };
  // A hold field of 0x1FFFFF means until released and not a length, which is why that row ends in
  // the muted state. A hold of 1 ms at 48 kHz covers samples 0 to 47, so sample 48 is the first at
  // full level.
  const std::vector<Case> cases = {
      {"hold until released stays muted",
       MakeTransitionRequest(0, 0x1FFFFF, 50),
       48000,
       100000,
       {{0, 0.0}, {99999, 0.0}},
       kTransitionMuted},
      {"rate 0 counts as 48 kHz",
       kEditTransitionRequest,
       0.0,
       4800,
       {{2399, 0.0}, {2400, 1.0 / 2400.0}, {4799, 1.0}},
       kTransitionSteady},
      {"all lengths 0 gives full level at once",
       MakeTransitionRequest(0, 0, 0),
       48000,
       3,
       {{0, 1.0}, {2, 1.0}},
       kTransitionSteady},
      {"hold only: last hold sample still silent",
       MakeTransitionRequest(0, 1, 0),
       48000,
       49,
       {{47, 0.0}, {48, 1.0}},
       kTransitionSteady},
      {"fade-in of 1 ms at 44.1 kHz rounds to 44 samples",
       MakeTransitionRequest(0, 0, 1),
       44100,
       45,
       {{0, 1.0 / 44.0}, {43, 1.0}, {44, 1.0}},
       kTransitionSteady},
      {"not pending does nothing",
       0x0000C80006400000ull,
       48000,
       2,
       {{0, 1.0}, {1, 1.0}},
       kTransitionSteady},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransitionGain t;
    t.Post(c.word);
    t.ConsumeRequest(c.rate);
    const std::vector<double> g = Gains(t, c.samples);
    for (auto [index, gain] : c.expected) EXPECT_DOUBLE_EQ(g[index], gain) << index;
    EXPECT_EQ(t.state, c.endState);
  }
}

TEST(TransitionGainTest, FadeOutWhileSilentCutsAtOnce) {
  TransitionGain t;
  t.Mute();
  t.Post(MakeTransitionRequest(20, 10, 0));
  t.ConsumeRequest(48000.0);
  // The gain is already 0, so the 20 ms fade-out is skipped and the hold of 10 ms, 480 samples,
  // starts directly.
  EXPECT_EQ(t.state, kTransitionHold);
  EXPECT_EQ(t.holdRemaining, 480u);
}

TEST(TransitionGainTest, LaterPostReplacesAnUntakenOne) {
  TransitionGain t;
  t.Post(MakeTransitionRequest(0, 0x1FFFFF, 0));
  t.Post(MakeTransitionRequest(0, 0, 0));
  t.ConsumeRequest(48000.0);
  // There is one slot and no queue. Had the first word been used, the gain would be silent and
  // waiting for release.
  EXPECT_EQ(t.state, kTransitionSteady);
  // Taking a request clears the word, so the next call does not start it again.
  EXPECT_EQ(t.request.load(), 0u);
}

TEST(TransitionGainTest, ZeroFramesChangeNothing) {
  TransitionGain t;
  t.Post(kEditTransitionRequest);
  t.ConsumeRequest(48000.0);
  // Without channels and frames there is nothing to scale, so a null array is accepted and the
  // hold keeps its 2400 samples.
  t.Process(nullptr, 0, 0);
  EXPECT_EQ(t.holdRemaining, 2400u);
}

}  // namespace

}  // namespace vorlex
