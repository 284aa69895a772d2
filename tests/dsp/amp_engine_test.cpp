#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/amp_engine.h"
#include "dsp/denormal_guard.h"

// Counts heap allocations while a test asks for it, to show that processing never allocates.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<bool> gCountAllocations{false};
std::atomic<int> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (gCountAllocations.load(std::memory_order_relaxed)) gAllocations.fetch_add(1);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace vorlex {

namespace {

constexpr double kRate = 48000.0;

// A plucked-string-like test signal: decaying partials, restruck every 0.25 s.
std::vector<double> GuitarLike(int n, double amplitude, double rate = kRate) {
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) {
    const double t = std::fmod(i / rate, 0.25);
    const double env = amplitude * std::exp(-6.0 * t);
    const double w = 2 * std::numbers::pi * 196.0 * i / rate;
    x[i] = env * (std::sin(w) + 0.5 * std::sin(2 * w) + 0.25 * std::sin(3 * w)) / 1.75;
  }
  return x;
}

// An engine set up the way the plug-in builds one.
std::unique_ptr<AmpEngine> BuildEngine(int factor, double rate = kRate,
                                       const AmpDNA& dna = DefaultAmpDNA) {
  auto engine = std::make_unique<AmpEngine>(dna);
  engine->oversamplingEnabled = factor > 1;
  engine->SetOversampling(factor);
  engine->sampleRate = rate;
  engine->SetOversampling(engine->OversamplingFactor());
  engine->UpdateSampleRate();
  engine->ApplyDNA(dna);
  engine->Reset();
  return engine;
}

std::vector<double> ProcessAll(AmpEngine& engine, const std::vector<double>& in) {
  std::vector<double> out(in.size());
  EXPECT_TRUE(engine.Process(in.data(), out.data(), static_cast<int>(in.size())));
  return out;
}

double Peak(const std::vector<double>& x, size_t from = 0, size_t to = SIZE_MAX) {
  double peak = 0;
  for (size_t i = from; i < std::min(to, x.size()); ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

TEST(AmpEngine, BuiltWithoutDNAAppliesTheDefault) {
  AmpEngine engine;
  EXPECT_EQ(engine.DNA(), DefaultAmpDNA);
  EXPECT_NEAR(engine.DNAValues().preamp[0].tubeGainDb, 30.67, 0.005);
  EXPECT_EQ(engine.RampLength(), 4800);
  EXPECT_EQ(engine.Knob(kKnobMaster), 50);
  EXPECT_DOUBLE_EQ(engine.MasterGain(), 0.125);
  AmpDNA other = DefaultAmpDNA;
  other[60] = 10;
  AmpEngine built(other);
  EXPECT_EQ(built.DNA(), other);
  EXPECT_EQ(AmpEngine::DecodeDNA(other).powerGainDb, DecodeAmpDNA(other).powerGainDb);
}

TEST(AmpEngine, WithEverySectionBypassedTheOutputIsTheDCBlockedInput) {
  auto engine = BuildEngine(1);
  engine->sectionEnabled.fill(false);
  const auto in = GuitarLike(4800, 0.8);
  Biquad dc(kRate, BiquadParams{2.0, 1.0, 0.0, 0.0, BiquadType::HighPass1});
  dc.enabled = true;
  const auto out = ProcessAll(*engine, in);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(out[i], static_cast<double>(static_cast<float>(dc.Process(in[i])))) << i;
  }
}

// Oversampled with every section bypassed: the input held for `factor` slots through the
// up-sampler, every slot through the down-sampler, the first of each group kept.
TEST(AmpEngine, OversamplingHoldsFiltersAndKeepsTheFirstOfEachGroup) {
  for (int factor : {2, 3, 8}) {
    SCOPED_TRACE(factor);
    auto engine = BuildEngine(factor);
    engine->sectionEnabled.fill(false);
    OversamplingFilter up, down;
    ASSERT_TRUE(up.Design(kRate, AmpEngine::kUpsamplerCutoffHz, factor));
    ASSERT_TRUE(down.Design(kRate, AmpEngine::kDownsamplerCutoffHz, factor));
    Biquad dc(kRate, BiquadParams{2.0, 1.0, 0.0, 0.0, BiquadType::HighPass1});
    dc.enabled = true;
    const auto in = GuitarLike(2000, 0.6);
    const auto out = ProcessAll(*engine, in);
    for (size_t i = 0; i < in.size(); ++i) {
      double first = 0;
      for (int j = 0; j < factor; ++j) {
        const double y = down.Process(up.Process(in[i]));
        if (j == 0) first = y;
      }
      ASSERT_EQ(out[i], static_cast<double>(static_cast<float>(dc.Process(first)))) << i;
    }
  }
}

TEST(AmpEngine, BypassedSectionsMultiplyByTheirBypassGain) {
  struct Case {
    int section;
    double gainDb;
  };
  for (const Case& c :
       {Case{kSectionPreamp1, 6}, Case{kSectionPreamp3, -12}, Case{kSectionToneStack, 20},
        Case{kSectionPowerAmp, -60}, Case{kSectionPreamp4, 60}}) {
    SCOPED_TRACE(c.section);
    auto engine = BuildEngine(1);
    engine->sectionEnabled.fill(false);
    engine->SetSectionBypassGain(c.section, c.gainDb);
    engine->SetSectionBypassGain(c.section, std::numeric_limits<double>::quiet_NaN());  // ignored
    engine->SetSectionBypassGain(9, 30);                                                // ignored
    engine->Reset();
    const double gain = std::pow(10.0, c.gainDb / 20);
    Biquad dc(kRate, BiquadParams{2.0, 1.0, 0.0, 0.0, BiquadType::HighPass1});
    dc.enabled = true;
    const auto in = GuitarLike(2400, 0.5);
    const auto out = ProcessAll(*engine, in);
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_NEAR(out[i], dc.Process(in[i] * gain), 1e-6 * std::max(1.0, gain)) << i;
    }
  }
}

TEST(AmpEngine, ToneStackRunsAfterABypassedStage) {
  auto engine = BuildEngine(1);
  engine->sectionEnabled.fill(false);
  engine->sectionEnabled[kSectionToneStack] = true;
  engine->toneStackPosition = 1;
  engine->Reset();
  std::vector<double> in(48000);
  for (size_t i = 0; i < in.size(); ++i)
    in[i] = 0.5 * std::sin(2 * std::numbers::pi * 700.0 * i / kRate);
  // The default tone stack cuts 700 Hz by about 18 dB.
  const double peak = Peak(ProcessAll(*engine, in), 43200);
  EXPECT_NEAR(peak, 0.5 * 0.125, 0.02);
}

TEST(AmpEngine, GainKnobMovesOnlyTheStagesItAffects) {
  auto engine = BuildEngine(1);
  engine->SetKnobs(100, 50, 50, 50, 50, 50, 50);
  engine->Reset();
  const auto before = engine->StageGains();
  engine->SetKnobs(0, 50, 50, 50, 50, 50, 50);
  const auto after = engine->StageGains();
  // Default DNA: stage 2 takes the gain knob fully, the others not at all.
  EXPECT_EQ(after[0], before[0]);
  EXPECT_NEAR(20 * std::log10(after[1] / before[1]), -120, 1e-9);
  EXPECT_EQ(after[2], before[2]);
  EXPECT_EQ(after[3], before[3]);
  const int ramp = engine->RampLength();
  std::vector<double> silence(1, 0.0), out(1);
  for (int j = 0; j <= ramp; ++j) {
    engine->Process(silence.data(), out.data(), 1);
    const double t = static_cast<double>(j) / ramp;
    const double expected = before[1] + (3 - 2 * t) * t * t * (after[1] - before[1]);
    if (j % 600 == 0 || j == ramp) {
      ASSERT_NEAR(engine->StageGainSmoother(1).Current(), expected, 1e-9 * std::fabs(before[1]))
          << j;
    }
  }
  EXPECT_EQ(engine->StageGainSmoother(1).Current(), after[1]);
  EXPECT_FALSE(engine->StageGainSmoother(1).Ramping());
}

TEST(AmpEngine, OversamplingFactorsAndRates) {
  struct Case {
    int factor;
    double rate;
    bool oversampled;
    int rampLength;
  };
  const Case cases[] = {
      {1, 48000, false, 4800},
      {2, 44100, true, 8820},
      {3, 48000, true, 14400},
      {4, 96000, true, 38400},
      {8, 48000, true, 38400},
      {0, 48000, false, 4800},
      {12, 48000, true, 38400},
      // Too low a rate for the filters' cutoffs: the chain runs at the base rate.
      {2, 16000, false, 1600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.factor << "x at " << c.rate);
    auto engine = BuildEngine(c.factor, c.rate);
    EXPECT_EQ(engine->RunsOversampled(), c.oversampled);
    EXPECT_EQ(engine->RampLength(), c.rampLength);
    const auto out = ProcessAll(*engine, GuitarLike(static_cast<int>(c.rate / 10), 0.5, c.rate));
    for (double y : out) ASSERT_TRUE(std::isfinite(y));
    EXPECT_GT(Peak(out), 1e-4);
  }
}

// After a move to a rate where the designs are refused, the filters designed for the old
// rate are not used.
TEST(AmpEngine, RateDropDoesNotUseStaleOversamplingFilters) {
  auto engine = BuildEngine(2, 48000);
  ASSERT_TRUE(engine->RunsOversampled());
  engine->sampleRate = 16000;
  engine->SetOversampling(engine->OversamplingFactor());
  engine->UpdateSampleRate();
  engine->Reset();
  EXPECT_FALSE(engine->RunsOversampled());
  EXPECT_EQ(engine->ProcessingRate(), 16000);
  engine->sampleRate = 48000;
  engine->SetOversampling(engine->OversamplingFactor());
  EXPECT_TRUE(engine->RunsOversampled());
  EXPECT_EQ(engine->ProcessingRate(), 96000);
}

TEST(AmpEngine, SplitBlocksGiveTheSameOutputAsOneBlock) {
  for (int factor : {1, 4}) {
    SCOPED_TRACE(factor);
    const auto in = GuitarLike(9600, 0.7);
    auto whole = BuildEngine(factor);
    const auto expected = ProcessAll(*whole, in);
    auto split = BuildEngine(factor);
    std::vector<double> out(in);  // processed in place
    std::mt19937 random(7);
    size_t at = 0;
    while (at < in.size()) {
      const int n = std::min<int>(std::uniform_int_distribution<int>(0, 700)(random),
                                  static_cast<int>(in.size() - at));
      ASSERT_TRUE(split->Process(out.data() + at, out.data() + at, n));
      at += n;
    }
    EXPECT_EQ(out, expected);
  }
}

TEST(AmpEngine, ProcessRefusesNullBuffersAndAcceptsEmptyBlocks) {
  AmpEngine engine;
  double buffer[2] = {7, 7};
  EXPECT_FALSE(engine.Process(nullptr, buffer, 1));
  EXPECT_FALSE(engine.Process(buffer, nullptr, 1));
  EXPECT_TRUE(engine.Process(buffer, buffer + 1, 0));
  EXPECT_EQ(buffer[1], 7);
}

// One NaN or infinity in the input must not silence the engine or become a table index:
// the output equals that of an engine that got 0 in its place, also during a crossfade.
TEST(AmpEngine, NonFiniteInputSampleIsProcessedAsZero) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (int factor : {1, 2}) {
    for (double value : bad) {
      SCOPED_TRACE(testing::Message() << factor << "x, " << value);
      auto in = GuitarLike(9600, 0.5);
      auto reference = BuildEngine(factor);
      auto tested = BuildEngine(factor);
      AmpDNA changed = DefaultAmpDNA;
      changed[4] = 180;  // stage 1 supply: its clipper crossfades
      reference->ApplyDNA(changed);
      tested->ApplyDNA(changed);
      auto zeroed = in;
      zeroed[1000] = 0.0;
      in[1000] = value;
      const auto expected = ProcessAll(*reference, zeroed);
      const auto out = ProcessAll(*tested, in);
      EXPECT_EQ(out, expected);
      EXPECT_GT(Peak(out, 4800), 1e-4);
    }
  }
}

// Random DNAs and knobs every block: the output stays finite and within a few times the
// largest gain the power filters can give (their glides add a little). Lowering the rails
// while they crossfade must not amplify the old curve.
TEST(AmpEngine, OutputStaysBoundedUnderDNAAndKnobSweeps) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_real_distribution<double> knob(-10, 110);
  for (int factor : {1, 2}) {
    SCOPED_TRACE(factor);
    auto engine = BuildEngine(factor);
    const auto in = GuitarLike(48000, 1.0);
    std::vector<double> out(in.size());
    double peak = 0;
    for (size_t at = 0; at < in.size(); at += 480) {
      AmpDNA dna;
      for (auto& b : dna) b = static_cast<std::uint8_t>(byte(random));
      if (at % 1920 == 0)
        dna = at % 3840 == 0 ? AmpDNA{} : AmpDNA{[] {
          AmpDNA d;
          d.fill(255);
          return d;
        }()};
      engine->ApplyDNA(dna);
      engine->SetKnobs(knob(random), knob(random), knob(random), knob(random), knob(random),
                       knob(random), knob(random));
      engine->Process(in.data() + at, out.data() + at, 480);
    }
    for (double y : out) {
      ASSERT_TRUE(std::isfinite(y));
      peak = std::max(peak, std::fabs(y));
    }
    EXPECT_LT(peak, 64.0);
  }
}

// A DNA change at 8x followed within a second by a switch to 1x shortens the clipper
// crossfades while they run; the output stays near full scale.
TEST(AmpEngine, FactorDropDuringACrossfadeKeepsTheOutputBounded) {
  auto engine = BuildEngine(8);
  const auto in = GuitarLike(48000, 0.8);
  std::vector<double> out(in.size());
  engine->Process(in.data(), out.data(), 4800);
  AmpDNA changed = DefaultAmpDNA;
  for (int k = 0; k < 4; ++k) changed[11 * k + 4] = 120;  // every stage's supply
  changed[61] = 150;                                      // and the rails
  changed[62] = 150;
  engine->ApplyDNA(changed);
  // 25 ms into the 100 ms crossfade, which at 8x has 28800 of its 38401 samples to go.
  engine->Process(in.data() + 4800, out.data() + 4800, 1200);
  ASSERT_GT(engine->stages[0].clipper.Remaining(), 20000);
  engine->oversamplingEnabled = false;
  engine->SetOversampling(1);
  engine->Process(in.data() + 6000, out.data() + 6000, static_cast<int>(in.size()) - 6000);
  for (int k = 0; k < 4; ++k) {
    EXPECT_GE(engine->stages[k].clipper.CrossfadeWeight(), 0.0);
    EXPECT_LE(engine->stages[k].clipper.CrossfadeWeight(), 1.0);
  }
  EXPECT_LT(Peak(out), 4.0);
}

// A DNA change that reaches a running engine without an edit transition (a MIDI-driven
// script control) must not click: re-applying the same DNA changes nothing, and a small
// tone-stack change moves the output only by what the new setting sounds like.
TEST(AmpEngine, DNAChangeOnARunningEngineDoesNotClick) {
  for (double amplitude : {0.0, 0.3}) {
    SCOPED_TRACE(amplitude);
    const auto in = GuitarLike(24000, amplitude);
    auto reference = BuildEngine(1);
    const auto expected = ProcessAll(*reference, in);

    auto same = BuildEngine(1);
    std::vector<double> out(in.size());
    same->Process(in.data(), out.data(), 12000);
    same->ApplyDNA(DefaultAmpDNA);
    same->Process(in.data() + 12000, out.data() + 12000, 12000);
    EXPECT_EQ(out, expected);

    auto changed = BuildEngine(1);
    changed->Process(in.data(), out.data(), 12000);
    AmpDNA dna = DefaultAmpDNA;
    dna[44] += 1;  // tone-stack high-pass, a barely audible change
    changed->ApplyDNA(dna);
    changed->Process(in.data() + 12000, out.data() + 12000, 12000);
    double deviation = 0;
    for (size_t i = 12000; i < out.size(); ++i)
      deviation = std::max(deviation, std::fabs(out[i] - expected[i]));
    EXPECT_LT(deviation, 0.003);
  }
}

TEST(AmpEngine, NonFiniteKnobsKeepTheirValue) {
  AmpEngine engine;
  engine.SetKnobs(std::numeric_limits<double>::quiet_NaN(), 150, -4, 20, 80,
                  std::numeric_limits<double>::infinity(), 10);
  EXPECT_EQ(engine.Knob(kKnobGain), 50);
  EXPECT_EQ(engine.Knob(kKnobBass), 100);
  EXPECT_EQ(engine.Knob(kKnobMid), 0);
  EXPECT_EQ(engine.Knob(kKnobResonance), 50);
  EXPECT_DOUBLE_EQ(engine.MasterGain(), 0.512);
  EXPECT_EQ(engine.toneStack.bass, 100);
}

// Once built, nothing the audio thread calls allocates: processing, DNA and knob changes,
// bypass gains, oversampling switches, resets.
TEST(AmpEngine, AudioThreadCallsDoNotAllocate) {
  auto engine = BuildEngine(1);
  std::vector<double> buffer = GuitarLike(4096, 0.5);
  AmpDNA changed = DefaultAmpDNA;
  changed[4] = 100;
  gAllocations = 0;
  gCountAllocations = true;
  for (int factor : {2, 8, 4, 1}) {
    engine->oversamplingEnabled = factor > 1;
    engine->SetOversampling(factor);
    engine->Process(buffer.data(), buffer.data(), 1024);
    engine->ApplyDNA(changed);
    engine->SetKnobs(10, 20, 30, 40, 50, 60, 70);
    engine->SetSectionBypassGain(2, -6);
    engine->Process(buffer.data() + 1024, buffer.data() + 1024, 1024);
    engine->ApplyDNA(DefaultAmpDNA);
    engine->Reset();
    engine->Process(buffer.data() + 2048, buffer.data() + 2048, 2048);
  }
  gCountAllocations = false;
  EXPECT_EQ(gAllocations.load(), 0);
}

// One record configures an engine completely: each setting reaches it (rate and tone-stack
// position made usable), and an engine configured from other settings before plays, once
// reset, exactly as one built fresh from the new ones.
TEST(AmpEngine, SettingsConfigureAnEngineCompletely) {
  struct Case {
    const char* what;
    int oversampling;
    std::int32_t toneStack;
    double rate;
    int expectedFactor;
    int expectedToneStack;
    double expectedRate;
  };
  const std::vector<Case> cases = {
      {"plain", 1, 4, kRate, 1, 4, kRate},
      {"oversampled", 4, 2, kRate, 4, 2, kRate},
      {"tone stack below 1", 2, 0, 44100.0, 2, 1, 44100.0},
      {"tone stack above 4, no rate", 8, 9, 0.0, 8, 4, 48000.0},
  };
  AmpSettings other;
  other.dna = DefaultAmpDNA;
  other.dna[5] = 17;
  other.knobs.fill(5.0);
  other.sections = {false, true, false, true, false, true};
  other.bypassGainDb.fill(-12.0);
  other.oversampling = 2;
  other.toneStackPosition = 3;
  const std::vector<double> input = GuitarLike(4800, 0.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AmpSettings settings;
    settings.dna = DefaultAmpDNA;
    settings.knobs = {70.0, 40.0, 55.0, 60.0, 30.0, 45.0, 65.0};
    settings.sections = {true, true, false, true, true, true};
    settings.bypassGainDb = {0.0, 0.0, -6.0, 0.0, 0.0, 0.0};
    settings.oversampling = c.oversampling;
    settings.toneStackPosition = c.toneStack;

    const auto fresh = BuildAmpEngine(settings, c.rate);
    EXPECT_EQ(fresh->OversamplingFactor(), c.expectedFactor);
    EXPECT_EQ(fresh->toneStackPosition, c.expectedToneStack);
    EXPECT_EQ(fresh->sampleRate, c.expectedRate);
    for (int k = 0; k < kAmpKnobCount; ++k) EXPECT_EQ(fresh->Knob(k), settings.knobs[k]);
    EXPECT_EQ(fresh->sectionEnabled, settings.sections);

    const auto reused = BuildAmpEngine(other, 96000.0);
    ConfigureAmpEngine(*reused, settings, c.rate);
    reused->Reset();
    EXPECT_EQ(ProcessAll(*reused, input), ProcessAll(*fresh, input));
  }
}

TEST(DenormalGuard, FlushesSubnormalsWhileHeld) {
  volatile double tiny = std::numeric_limits<double>::min();
  volatile double half = 0.5;
  {
    DenormalGuard guard;
    EXPECT_EQ(tiny * half, 0.0);
  }
  EXPECT_GT(tiny * half, 0.0);
}

}  // namespace

}  // namespace vorlex
