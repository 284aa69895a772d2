/*
 * Checks the start-up sequence that waits, measures the output in windows until one is steady or a
 * time-out expires, fades in and then counts as running. ComputeLengths comes first, since it
 * turns the sample rate into the counters. For each block the caller gathers statistics if the
 * settle phase is on and then calls Advance, which moves the phases on and starts the fade in the
 * TransitionGain passed to it.
 */
#include "plugin/startup_settle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vorlex {

namespace {

struct Lengths {
  double rate;
  // In samples: 50 ms of wait, 5 ms each for window and fade-in, and one second of time-out. At 48
  // kHz that is 2400, 240, 240 and 48000.
  int wait, window, fadeIn, timeout;
};

TEST(StartupSettleTest, LengthsRoundHalfAwayFromZero) {
  const std::vector<Lengths> table = {
      {48000, 2400, 240, 240, 48000}, {44100, 2205, 221, 221, 44100},  // 220.5 rounds up
      {22050, 1103, 110, 110, 22050},                                  // 1102.5 rounds up
      {0, 2400, 240, 240, 48000},                                      // no rate yet: as 48 kHz
      {-1, 2400, 240, 240, 48000},    {100, 5, 1, 1, 100},             // never below one sample
  };
  for (const Lengths& l : table) {
    SCOPED_TRACE(l.rate);
    StartupSettle s;
    EXPECT_FALSE(s.LengthsComputed());
    s.ComputeLengths(l.rate);
    EXPECT_EQ(s.waitRemaining, l.wait);
    EXPECT_EQ(s.windowLength, l.window);
    EXPECT_EQ(s.fadeInLength, l.fadeIn);
    EXPECT_EQ(s.timeoutRemaining, l.timeout);
  }
}

// Drives the settle with blocks of `output` (a constant or a generator), the way the block
// code does, and returns the sample index at which the fade-in started (-1: never).
template <typename Generator>
long FadeInStart(double rate, int blockSize, Generator output, long limit) {
  StartupSettle s;
  TransitionGain t;
  s.ComputeLengths(rate);
  t.Mute();
  std::vector<double> block(blockSize);
  long position = 0;
  while (position < limit) {
    // Read before the block, so the block in which the wait runs out still counts as waiting and
    // is not measured. The first window begins with the next block.
    const std::int32_t phase = s.phase;
    for (int i = 0; i < blockSize; ++i) block[i] = output(position + i);
    double* channels[] = {block.data()};
    if (phase == kPhaseSettle) s.GatherStats(channels, 1, blockSize);
    s.Advance(phase, blockSize, 1, t);
    // Moved on before the check, so the index returned is the first sample after the block that
    // ended the settling.
    position += blockSize;
    if (s.phase == kPhaseFadeIn) {
      EXPECT_EQ(t.state, kTransitionFadeIn);
      EXPECT_EQ(t.rampSamples, static_cast<std::uint64_t>(s.fadeInLength));
      return position;
    }
  }
  return -1;
}

TEST(StartupSettleTest, SilentChainFadesInAfterWaitAndOneWindow) {
  struct Case {
    double rate;
    int block;
    long expected;
  };
  // Wait and window both end on block boundaries. At 44.1 kHz in blocks of 64, 2205 samples take
  // 35 blocks (2240) and 221 take 4 (256); with blocks of 4096 each takes one block.
  const std::vector<Case> cases = {
      {48000, 64, 2432 + 256},  // wait ends in the block ending at 2432; window of 4 blocks
      {48000, 1, 2400 + 240},  {44100, 1, 2205 + 221},
      {44100, 64, 2240 + 256}, {48000, 4096, 4096 + 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
    EXPECT_EQ(FadeInStart(
                  c.rate, c.block, [](long) { return 0.0; }, 200000),
              c.expected);
  }
}

TEST(StartupSettleTest, SteadyDcAlsoSettles) {
  // Steadiness is judged by spread and step, not by level, so a constant 0.25 takes as long as
  // silence.
  EXPECT_EQ(FadeInStart(
                48000, 1, [](long) { return 0.25; }, 200000),
            2400 + 240);
}

TEST(StartupSettleTest, NeverSettlingChainTimesOutAfterOneSecond) {
  // A full-scale square wave never settles; the time-out ends at the window in which it
  // expires.
  const long start = FadeInStart(
      48000, 64, [](long i) { return (i / 7) % 2 ? 0.5 : -0.5; }, 200000);
  // The time-out runs from the start of the settle phase at 2432, not from the first sample. The
  // upper bound allows one more window of 256.
  EXPECT_GE(start, 2432 + 48000);
  EXPECT_LE(start, 2432 + 48000 + 256);
}

TEST(StartupSettleTest, SteadinessJudgeByTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double minS, maxS, step;
    int nProc;
    bool steady;
  };
  // Near zero a spread of 1e-7 passes and 2e-7 fails, while at level 1.0 a spread of 5e-5 passes:
  // the limit grows with the level but has a floor.
  const std::vector<Case> cases = {
      {"exact silence", 0, 0, 0, 1, true},
      {"within the absolute floor", 0, 1e-7, 1e-7, 1, true},
      {"above the absolute floor", 0, 2e-7, 0, 1, false},
      {"relative threshold at 1.0", 0.99995, 1.0, 0.00005, 1, true},
      {"step too large", 0.5, 0.5, 0.01, 1, false},
      {"NaN is never steady", nan, nan, 0, 1, false},
      {"no channels is steady", 1, -1, 5, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartupSettle s;
    // Both channels get the row's values, and nProc says how many are judged. With 0 even a step
    // of 5 does no harm.
    for (int ch = 0; ch < 2; ++ch) {
      s.minSample[ch] = c.minS;
      s.maxSample[ch] = c.maxS;
      s.maxStep[ch] = c.step;
    }
    EXPECT_EQ(s.WindowIsSteady(c.nProc), c.steady);
  }
}

TEST(StartupSettleTest, FadeInThenRunning) {
  StartupSettle s;
  TransitionGain t;
  s.ComputeLengths(48000);
  s.phase = kPhaseFadeIn;
  s.fadeInRemaining = 240;
  s.Advance(kPhaseFadeIn, 200, 1, t);
  EXPECT_EQ(s.phase, kPhaseFadeIn);
  // 40 of the 240 samples are left, so this block overshoots the fade-in, which must end the
  // phase.
  s.Advance(kPhaseFadeIn, 200, 1, t);
  EXPECT_EQ(s.phase, kPhaseRunning);
}

TEST(StartupSettleTest, ZeroFramesChangeNoCounter) {
  StartupSettle s;
  TransitionGain t;
  s.ComputeLengths(48000);
  s.Advance(kPhaseWait, 0, 1, t);
  EXPECT_EQ(s.waitRemaining, 2400);
  EXPECT_EQ(s.phase, kPhaseWait);
}

}  // namespace

}  // namespace vorlex
