/*
 * Tests the evaluation of a pool of IR rows, a graph in which a row can take another row's output
 * as input and the rows enabled for output are summed into one IR. Small pools with results worked
 * out by hand cover the graph and the steps within a row. Others check that failures report the
 * right message and leave no output, that a caller's check can stop the work, and that size and
 * memory limits hold. The rest cover deleting rows and the single-IR path, whose samples must
 * equal those of a one-row pool.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/cab_sim_engine.h"
#include "dsp/fft.h"
#include "dsp/ir_pool.h"
#include "support/address_space_limit.h"

namespace vorlex {

namespace {

VorlexCabSimIRRow IRRow(std::vector<double> samples, double rate = 48000.0) {
  VorlexCabSimIRRow row;
  row.samples = std::move(samples);
  row.sampleRate = rate;
  return row;
}

// An input of -1 stands for the unit impulse rather than a row. Position 0 would give input A
// alone and 1 input B alone; at 0.25 the output is 0.75 * A + 0.25 * B.
VorlexCabSimIRRow MixRow(int a, int b, double position) {
  VorlexCabSimIRRow row;
  row.nodeType = CabSimNodeType::MIX;
  row.mixInputA = a;
  row.mixInputB = b;
  row.mixPosition = position;
  return row;
}

// For pools that must evaluate. The error text starts out filled, so the check also shows that
// success clears it.
std::vector<double> Evaluate(const std::vector<VorlexCabSimIRRow>& rows, double rate = 48000.0) {
  std::vector<double> out;
  std::string error = "stale";
  EXPECT_TRUE(EvaluateIRPool(rows, rate, out, error)) << error;
  EXPECT_EQ(error, "");
  return out;
}

double Energy(const std::vector<double>& v) {
  double e = 0;
  for (double x : v) e += x * x;
  return e;
}

}  // namespace

TEST(EvaluateIRPool, RefusesBadPoolsWithTheFirstFailingCheck) {
  const auto ok = IRRow({1.0, 0.5});
  auto selfInput = ok;
  selfInput.inputIndex = 0;
  auto farInput = ok;
  farInput.inputIndex = 64;
  // -1 is the lowest valid input and means no row, so -2 is the first value below the range.
  auto belowNone = MixRow(-2, -1, 0.5);
  auto feedsOne = ok, feedsZero = ok;
  // With these two as rows 0 and 1, each waits for the other. Both indices are in range, so only
  // the cycle check can refuse the pool.
  feedsOne.inputIndex = 1;
  feedsZero.inputIndex = 0;
  auto silent = ok;
  silent.outEnabled = false;
  auto noSamples = IRRow({});
  auto badRate = IRRow({1.0}, 999.0);
  // The samples are subnormal but not zero. Their squares underflow to 0, so the row's energy is 0
  // and there is no finite factor that would normalise it.
  auto tiny = IRRow({8.6e-322, 0.0, 8.6e-322});
  // 1.7e308 is just below the largest double, about 1.8e308. A gain of 24 dB is a factor of about
  // 15.8 and overflows it; normalisation is skipped, as it would scale the samples down first.
  auto huge = IRRow({1.7e308, -1.7e308});
  huge.skipNormalization = true;
  huge.gainDb = 24.0;
  auto nanCut = ok;
  nanCut.truncationEnabled = true;
  nanCut.truncationSeconds = NAN;
  auto nanMix = MixRow(-1, -1, NAN);
  auto longMpt = IRRow(std::vector<double>(kMaxMinimumPhaseLength + 1, 0.001));
  longMpt.mptEnabled = true;
  struct Case {
    const char* name;
    std::vector<VorlexCabSimIRRow> rows;
    double rate;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"rate too low", {ok}, 999.0, "Invalid cabsim pool or sample rate"},
      {"rate not finite", {ok}, NAN, "Invalid cabsim pool or sample rate"},
      {"65 rows", std::vector<VorlexCabSimIRRow>(65, ok), 48000.0,
       "Invalid cabsim pool or sample rate"},
      {"own input", {selfInput}, 48000.0, "IR pool graph contains an invalid input"},
      {"input 64 of 3", {ok, farInput, ok}, 48000.0, "IR pool graph contains an invalid input"},
      {"mix input -2", {belowNone}, 48000.0, "IR pool graph contains an invalid input"},
      {"cycle", {feedsOne, feedsZero}, 48000.0, "IR pool graph contains a cycle"},
      {"empty samples", {ok, noSamples}, 48000.0, "IR pool contains invalid row data"},
      {"row rate", {badRate}, 48000.0, "IR pool contains invalid row data"},
      {"long MPT",
       {longMpt},
       48000.0,
       "MPT is unsupported for source IRs longer than 2,097,152 samples"},
      {"no output", {silent, silent}, 48000.0, "No IR rows are assigned to output"},
      {"tiny row", {tiny}, 48000.0, "IR level is too low to normalize safely"},
      {"overflowing gain", {huge}, 48000.0, "Combined IR contains samples that are not finite"},
      {"NaN truncation", {nanCut}, 48000.0, "IR pool contains invalid row data"},
      {"NaN mix position", {nanMix}, 48000.0, "IR pool contains invalid row data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled beforehand, so that the check for an empty vector shows the failure cleared it.
    std::vector<double> out{1.0, 2.0};
    std::string error;
    EXPECT_FALSE(EvaluateIRPool(c.rows, c.rate, out, error));
    EXPECT_EQ(error, c.message);
    EXPECT_TRUE(out.empty());
  }
}

TEST(EvaluateIRPool, EmptyPoolGivesAnEmptyIR) {
  std::vector<double> out{1.0};
  std::string error = "stale";
  EXPECT_TRUE(EvaluateIRPool({}, 48000.0, out, error));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(error, "");
}

TEST(EvaluateIRPool, MixRowsBlendTheirInputs) {
  // Both inputs the unit impulse.
  EXPECT_EQ(Evaluate({MixRow(-1, -1, 0.3)}), std::vector<double>{1.0});
  // Inputs of 3 and 5 samples at 0.25: the output is as long as the longer one.
  auto a = IRRow({3, 0, 4});  // unit energy after normalisation: {0.6, 0, 0.8}
  auto b = IRRow({0, 0, 0, 0, 2});
  // With both inputs kept out of the sum, only the MIX row reaches the output. b normalises to a
  // single 1 at sample 4, which the position turns into 0.25.
  a.outEnabled = b.outEnabled = false;
  const auto out = Evaluate({a, b, MixRow(0, 1, 0.25)});
  const std::vector<double> expected{0.75 * 0.6, 0.0, 0.75 * 0.8, 0.0, 0.25};
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-15) << i;
}

TEST(EvaluateIRPool, ChainedRowsConvolve) {
  auto first = IRRow({1.0, 2.0, 3.0});
  first.outEnabled = false;
  first.skipNormalization = true;
  auto second = IRRow({1.0, -1.0});
  second.skipNormalization = true;
  second.inputIndex = 0;
  // 20 dB is a factor of 10. {1, 2, 3} convolved with {1, -1} is {1, 1, 1, -3}, and the gain makes
  // it {10, 10, 10, -30}.
  second.gainDb = 20.0;
  const auto out = Evaluate({first, second});
  const std::vector<double> expected{10.0, 10.0, 10.0, -30.0};
  ASSERT_EQ(out.size(), 4u);  // len0 + len1 - 1
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(out[i], expected[i], 1e-12) << i;
}

TEST(EvaluateIRPool, RowProcessingSteps) {
  {
    SCOPED_TRACE("blend 0.5 keeps 0.125 of the IR and adds 0.875 at sample 0");
    auto row = IRRow({0.0, 1.0});
    // The weight of the IR is the cube of the setting: 0.5 * 0.5 * 0.5 = 0.125. The IR already has
    // unit energy, so normalisation changes nothing here.
    row.blend = 0.5;
    const auto out = Evaluate({row});
    EXPECT_NEAR(out[0], 0.875, 1e-15);
    EXPECT_NEAR(out[1], 0.125, 1e-15);
  }
  {
    SCOPED_TRACE("truncation of 1 ms at 48 kHz with fade-out");
    auto row = IRRow(std::vector<double>(1000, 1.0));
    row.skipNormalization = true;
    row.truncationEnabled = row.truncationFadeOut = true;
    // 0.001 s * 48000 Hz = 48 samples. The fade leaves sample 12, a quarter of the way in, at full
    // level and brings the last one down to 0.001, which is -60 dB.
    row.truncationSeconds = 0.001;
    const auto out = Evaluate({row});
    ASSERT_EQ(out.size(), 48u);
    EXPECT_NEAR(out[0], 1.0, 1e-15);
    EXPECT_NEAR(out[12], 1.0, 1e-15);
    EXPECT_NEAR(out[47], 0.001, 1e-15);
  }
  {
    SCOPED_TRACE("phase inversion and gain");
    auto row = IRRow({2.0});
    row.phaseInverted = true;
    // Normalisation turns the 2.0 into 1.0 before the gain of 10^(-0.3), about 0.501, and the
    // inversion gives it a minus sign.
    row.gainDb = -6.0;
    const auto out = Evaluate({row});
    EXPECT_NEAR(out[0], -std::pow(10.0, -6.0 / 20.0), 1e-15);
  }
  {
    SCOPED_TRACE("summing two rows in index order");
    // {0, 0, 4} normalises to {0, 0, 1}. The sum is as long as the longer row, and the shorter one
    // counts as zero past its end.
    auto out = Evaluate({IRRow({1.0}), IRRow({0.0, 0.0, 4.0})});
    EXPECT_EQ(out, (std::vector<double>{1.0, 0.0, 1.0}));
  }
}

TEST(EvaluateIRPool, GivesUpBetweenItsStepsWhenAsked) {
  // A chain of three rows: the check is asked before each row, between the transforms of
  // each chained convolution and before the sum.
  const std::vector<VorlexCabSimIRRow> rows = [] {
    std::vector<VorlexCabSimIRRow> r = {IRRow({1.0, 0.5}), IRRow({1.0, 0.25}), IRRow({1.0})};
    r[1].inputIndex = 0;
    r[2].inputIndex = 1;
    r[0].outEnabled = r[1].outEnabled = false;
    return r;
  }();
  int steps = 0;
  std::vector<double> whole;
  std::string error;
  // ++steps < 0 is false on each call, so this run counts the questions without stopping. The
  // count then sets the range of the loop below.
  ASSERT_TRUE(EvaluateIRPool(rows, 48000.0, whole, error, [&] { return ++steps < 0; })) << error;
  EXPECT_EQ(whole, Evaluate(rows));
  EXPECT_GE(steps, 4);
  for (int stepsBeforeGivingUp = 0; stepsBeforeGivingUp < steps; ++stepsBeforeGivingUp) {
    SCOPED_TRACE(stepsBeforeGivingUp);
    int asked = 0;
    std::vector<double> out = {7.0};
    // Staleness lasts: once the check says so it keeps saying so.
    EXPECT_FALSE(
        EvaluateIRPool(rows, 48000.0, out, error, [&] { return asked++ >= stepsBeforeGivingUp; }));
    EXPECT_EQ(error, kIRPoolGaveUpMessage);
    EXPECT_TRUE(out.empty());
    // The first yes comes on question stepsBeforeGivingUp + 1, so the bound leaves room for one
    // more question on the way out.
    EXPECT_LE(asked, stepsBeforeGivingUp + 2) << "no step runs after giving up";
  }
}

TEST(EvaluateIRPool, ResamplingDoublesTheLengthAndKeepsTheLevel) {
  // A smooth IR at 48 kHz evaluated at 96 kHz: twice the taps, each scaled by one half, so
  // the sum of the taps (the level of the kernel) stays where it was.
  std::vector<double> ir(480);
  for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = std::exp(-0.01 * i);
  auto row = IRRow(ir);
  const auto at48 = Evaluate({row}, 48000.0);
  // The row's own rate stays at 48 kHz; only the target rate differs between the two runs.
  const auto at96 = Evaluate({row}, 96000.0);
  EXPECT_NEAR(Energy(at48), 1.0, 1e-12);  // unit energy before resampling
  ASSERT_EQ(at96.size(), 2 * ir.size());
  double sum48 = 0, sum96 = 0;
  for (double v : at48) sum48 += v;
  for (double v : at96) sum96 += v;
  EXPECT_NEAR(20 * std::log10(sum96 / sum48), 0.0, 0.05);
  EXPECT_NEAR(at96[2], at48[1] / 2, 1e-15);  // sample 2 at 96 kHz sits on sample 1
}

TEST(EvaluateIRPool, OversizedRowsFailWithTheLimitMessageWithoutBeingBuilt) {
  // 4,000,000 samples at 1 kHz would become 3.07e9 samples (24 GB) at 768 kHz.
  auto huge = IRRow(std::vector<double>(4000000, 0.001), 1000.0);
  // Normalisation is skipped, so nothing but the size can make this row fail.
  huge.skipNormalization = true;
  std::vector<double> out;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(EvaluateIRPool({huge}, 768000.0, out, error));
  EXPECT_EQ(error, "Combined IR exceeds the 4,000,000-sample safety limit");
  // Through a MIX row and as the input of another row, too.
  huge.outEnabled = false;
  // The row no longer goes to the output itself, but the MIX row needs it, so its size still
  // counts.
  EXPECT_FALSE(EvaluateIRPool({huge, MixRow(0, -1, 0.5)}, 768000.0, out, error));
  EXPECT_EQ(error, "Combined IR exceeds the 4,000,000-sample safety limit");
  auto consumer = IRRow({1.0});
  consumer.inputIndex = 0;
  EXPECT_FALSE(EvaluateIRPool({huge, consumer}, 768000.0, out, error));
  EXPECT_EQ(error, "Combined IR exceeds the 4,000,000-sample safety limit");
  // A row nobody uses does not stop the pool.
  const auto rest = Evaluate({huge, IRRow({1.0}, 1000.0)}, 768000.0);
  // One sample at 1 kHz lasts 1 ms, which is 768 samples at 768 kHz.
  EXPECT_EQ(rest.size(), 768u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(EvaluateIRPool, RowsResampleLikeTheSingleIR) {
  // A one-row pool and the same IR loaded alone prepare the same samples at any host rate,
  // so a design does not change its sound between the two forms.
  std::vector<double> ir(2000);
  for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = std::sin(0.3 * i) * std::exp(-0.002 * i);
  auto row = IRRow(ir);
  row.hpfEnabled = row.lpfEnabled = row.truncationEnabled = true;
  row.hpfHz = 80.0;
  row.lpfHz = 7000.0;
  // 0.03 s is 1440 samples at 48 kHz, fewer than the 2000 of the IR, so the truncation really cuts
  // something off.
  row.truncationSeconds = 0.03;
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    CabSimEngine engine;
    std::string error;
    // Filters, truncation and host rate are set before LoadIR, so that the preparedIR it leaves
    // can be compared with a row that has the same settings.
    ASSERT_TRUE(engine.SetCabinetFilters(true, 80.0, true, 7000.0, error)) << error;
    engine.truncationEnabled = true;
    engine.truncationSeconds = 0.03;
    engine.hostSampleRate = rate;
    ASSERT_TRUE(engine.LoadIR(ir, 48000.0, 24, "ir", error, false)) << error;
    ASSERT_TRUE(engine.preparedIR);
    // Compared exactly, not within a tolerance: both paths must do the same arithmetic in the same
    // order.
    EXPECT_EQ(Evaluate({row}, rate), *engine.preparedIR);
  }
}

TEST(EvaluateIRPool, TheNamedStepsComposeToTheRowEvaluation) {
  std::vector<double> ir(300);
  for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = std::cos(0.2 * i) / (1.0 + i);
  auto row = IRRow(ir);
  row.mptEnabled = row.phaseInverted = row.hpfEnabled = true;
  row.truncationEnabled = row.truncationFadeOut = true;
  row.truncationSeconds = 0.004;
  row.blend = 0.8;
  row.gainDb = 6.0;
  std::vector<double> s = ir;
  std::string error;
  ASSERT_TRUE(NormalizeIRToUnitEnergy(s, error));
  ASSERT_TRUE(MinimumPhaseIR(s, error));
  BlendIRWithImpulse(s, row.blend);
  FilterIR(s, 48000.0, true, row.hpfHz, false, row.lpfHz);
  TruncateIR(s, 48000.0, row.truncationSeconds, true);
  InvertIRPolarity(s);
  // 0.004 s * 48000 Hz = 192 of the 300 samples.
  ASSERT_EQ(s.size(), 192u);
  std::vector<double> processed;
  // ProcessIRRowSource covers the steps up to and including the polarity inversion. The gain is
  // not in its result yet; it comes in through RowOutputWeight below.
  ASSERT_TRUE(ProcessIRRowSource(row, processed, error));
  EXPECT_EQ(processed, s);
  const double weight = RowOutputWeight(row);
  for (double& v : s) v *= weight;
  EXPECT_EQ(Evaluate({row}), s);
  // NaN goes to the lower bound, while infinity is clamped like any number that is too large.
  EXPECT_EQ(ClampSetting(NAN, 0.001, 4.0), 0.001);
  EXPECT_EQ(ClampSetting(INFINITY, 0.001, 4.0), 4.0);
}

namespace {

// In a child process: limits the address space to what is mapped now plus 100 MB, then
// evaluates. Exit code 0 when the evaluation failed with the memory message.
[[noreturn]] void EvaluateUnderMemoryLimit(const std::vector<VorlexCabSimIRRow>& rows) {
  // The rows were built before this call, so the 100 MB are left for what the evaluation itself
  // allocates.
  test::LimitAddressSpaceTo(std::size_t{100} << 20);
  std::vector<double> out;
  std::string error;
  const bool ok = EvaluateIRPool(rows, 48000.0, out, error);
  // _Exit ends the child at once, without running destructors or exit handlers. Code 0 needs all
  // three: a failure, the memory message and an empty output.
  std::_Exit(!ok && error == "Not enough memory to evaluate the IR pool" && out.empty() ? 0 : 1);
}

}  // namespace

TEST(EvaluateIRPoolDeathTest, RunningOutOfMemoryIsAFailureWithAMessage) {
  VORLEX_SKIP_WITHOUT_ADDRESS_SPACE_LIMIT();
  // Two chained rows of 2,000,000 samples need about 200 MB for their FFT convolution.
  auto first = IRRow(std::vector<double>(2000000, 0.001));
  // The chained result would have 2,000,000 + 2,000,000 - 1 = 3,999,999 samples, just within the
  // 4,000,000 limit, so the size check does not refuse the pool before memory runs out.
  first.skipNormalization = true;
  first.outEnabled = false;
  auto second = first;
  second.outEnabled = true;
  second.inputIndex = 0;
  const std::vector<VorlexCabSimIRRow> rows{first, second};
  EXPECT_EXIT(EvaluateUnderMemoryLimit(rows), testing::ExitedWithCode(0), "");
}

TEST(DeleteIRPoolRow, RewiresTheGraph) {
  {
    SCOPED_TRACE("deleting the middle of the chain 0 -> 1 -> 2");
    std::vector<VorlexCabSimIRRow> rows{IRRow({1}), IRRow({2}), IRRow({3})};
    rows[1].inputIndex = 0;
    rows[2].inputIndex = 1;
    ASSERT_TRUE(DeleteIRPoolRow(rows, 1));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].samples, std::vector<double>{1});
    EXPECT_EQ(rows[1].samples, std::vector<double>{3});
    // The last row took its input from the deleted one and now takes over that row's own input,
    // row 0, so the chain stays joined.
    EXPECT_EQ(rows[1].inputIndex, 0);
  }
  {
    SCOPED_TRACE("deleting a MIX row that feeds an IR row and a MIX row");
    std::vector<VorlexCabSimIRRow> rows{IRRow({1}), MixRow(0, -1, 0.5), IRRow({2}),
                                        MixRow(1, 2, 0.5)};
    rows[2].inputIndex = 1;
    ASSERT_TRUE(DeleteIRPoolRow(rows, 1));
    ASSERT_EQ(rows.size(), 3u);
    // A deleted MIX row has two inputs and no single one to hand on, so its consumers fall back to
    // -1. The reference to row 2 becomes 1 because that row moved down by one place.
    EXPECT_EQ(rows[1].inputIndex, -1);
    EXPECT_EQ(rows[2].mixInputA, -1);
    EXPECT_EQ(rows[2].mixInputB, 1);
  }
  {
    SCOPED_TRACE("out of range");
    std::vector<VorlexCabSimIRRow> rows{IRRow({1})};
    EXPECT_FALSE(DeleteIRPoolRow(rows, 1));
    EXPECT_EQ(rows.size(), 1u);
  }
}

TEST(ProcessCabSimIR, NormalisesTruncatesAndFilters) {
  std::vector<double> out;
  std::string error = "stale";
  double gain = 0;
  // At 1 kHz, 2 ms keeps two samples.
  ASSERT_TRUE(ProcessCabSimIR({3.0, 4.0, 0.0, 0.0}, 1000, false, 20, false, 10000, true, 0.002, out,
                              error, &gain));
  EXPECT_EQ(error, "");
  // The energy is 3 * 3 + 4 * 4 = 25, so the gain is 1 / sqrt(25) = 0.2 and the samples become 0.6
  // and 0.8.
  EXPECT_NEAR(gain, 0.2, 1e-15);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NEAR(out[0], 0.6, 1e-15);
  EXPECT_NEAR(out[1], 0.8, 1e-15);

  // A high-pass removes the DC of a long constant IR.
  ASSERT_TRUE(ProcessCabSimIR(std::vector<double>(48000, 1.0), 48000, true, 100, false, 10000,
                              false, 4.0, out, error, nullptr));
  EXPECT_LT(std::abs(out.back()), 1e-6);

  struct Bad {
    double rate, hpf, lpf, truncation;
  };
  // Each entry has one value out of range and the others valid. The calls leave both filters and
  // the truncation switched off, so the settings are checked even when they are not in use.
  for (const Bad& b : {Bad{999, 20, 10000, 4}, Bad{48000, 9, 10000, 4}, Bad{48000, 20, 18001, 4},
                       Bad{48000, 20, 10000, 0.0009}, Bad{48000, NAN, 10000, 4}}) {
    EXPECT_FALSE(ProcessCabSimIR({1.0}, b.rate, false, b.hpf, false, b.lpf, false, b.truncation,
                                 out, error, nullptr));
    EXPECT_EQ(error, "IR processing settings are invalid");
  }
  // The square of 1e-320 underflows to 0, so there is no energy to normalise by.
  EXPECT_FALSE(
      ProcessCabSimIR({1e-320}, 48000, false, 20, false, 10000, false, 4, out, error, nullptr));
  EXPECT_EQ(error, "IR level is too low to normalize safely");
}

// A single long row is asked about between its processing and its resampling, so a
// caller that stops waiting is not held up by the row.
TEST(EvaluateIRPool, GivesUpInsideALongRow) {
  // 44.1 kHz differs from the 48 kHz of the evaluation, so the row has to go through resampling as
  // well.
  VorlexCabSimIRRow row = IRRow(std::vector<double>(1000000, 0.001));
  row.sampleRate = 44100.0;
  int steps = 0;
  std::vector<double> whole;
  std::string error;
  ASSERT_TRUE(EvaluateIRPool({row}, 48000.0, whole, error, [&] { return ++steps < 0; })) << error;
  EXPECT_GE(steps, 4) << "before the row, after its processing and after its resampling";
  for (int stepsBeforeGivingUp = 1; stepsBeforeGivingUp < steps; ++stepsBeforeGivingUp) {
    int asked = 0;
    EXPECT_FALSE(EvaluateIRPool({row}, 48000.0, whole, error,
                                [&] { return asked++ >= stepsBeforeGivingUp; }));
    EXPECT_EQ(error, kIRPoolGaveUpMessage);
    // Tighter than for the chain above: after the first yes, on question stepsBeforeGivingUp + 1,
    // the check must not be asked again.
    EXPECT_LE(asked, stepsBeforeGivingUp + 1);
  }
}

}  // namespace vorlex
