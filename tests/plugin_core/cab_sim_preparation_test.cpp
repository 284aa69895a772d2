/*
 * Checks that preparing a cabinet engine from a design in one call gives the same impulse response
 * as separate load, filter, truncation and rate steps. It also checks how two designs are compared
 * to decide whether the cabinet is unchanged, that a saved and reopened single IR prepares
 * identically, and that copying a design without its cabinet samples leaves the original intact.
 * The first two tests are tables whose cases edit a fresh design and state what must follow.
 * Prepared IRs are compared by content and without tolerance, so both routes must end in identical
 * numbers.
 */
#include "plugin/cab_sim_preparation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core_fixture.h"
#include "design/design_document.h"
#include "dsp/cab_sim_engine.h"
#include "support/edit_samples.h"

namespace vorlex {

namespace {

// The step-by-step preparation the single IR went through before (load, filters,
// truncation, rate, each preparing again); the one-step preparation must give the same IR.
CabSimEngine PreparedStepByStep(const AmpDesign& d, double rate) {
  CabSimEngine e;
  std::string error;
  e.LoadIR(d.irSamples, d.sampleRate, static_cast<int>(d.bitDepth), d.irName, error,
           d.floatingPoint);
  e.SetCabinetFilters(d.hpfEnabled, d.hpfHz, d.lpfEnabled, d.lpfHz, error);
  // A non-finite length, or one outside 0.001 to 4.0 seconds, skips the whole step and leaves the
  // engine's own truncation settings: the table's 9 seconds is refused here, its 0.004 passes.
  if (std::isfinite(d.truncationSeconds) && d.truncationSeconds >= 0.001 &&
      d.truncationSeconds <= 4.0) {
    e.truncationEnabled = d.truncationEnabled;
    e.truncationSeconds = d.truncationSeconds;
    // While no host rate is set, the IR is prepared at its own source rate.
    e.PrepareConvolutionIR(e.hostSampleRate > 0 ? e.hostSampleRate : e.sourceSampleRate, error);
  }
  // A rate of 500 fails this range, so the engine stays at the rate it already has; an equal rate
  // needs no second preparation.
  if (std::isfinite(rate) && rate >= 1000 && rate <= 768000 && e.hostSampleRate != rate) {
    e.hostSampleRate = rate;
    e.PrepareConvolutionIR(rate, error);
  }
  return e;
}

TEST(CabSimPreparationTest, OneStepPreparationMatchesTheStepByStepOne) {
  struct Case {
    const char* name;
    std::function<void(AmpDesign&)> edit;
    double rate;
  };
  const std::vector<Case> cases = {
      {"plain at the IR's rate", [](AmpDesign&) {}, 48000},
      {"resampled", [](AmpDesign&) {}, 44100},
      {"filters and truncation",
       [](AmpDesign& d) {
         d.hpfEnabled = true;
         d.hpfHz = 120;
         d.lpfEnabled = true;
         d.lpfHz = 6000;
         d.truncationEnabled = true;
         d.truncationSeconds = 0.004;
       },
       96000},
      {"refused filter keeps the defaults",
       [](AmpDesign& d) {
         d.hpfEnabled = true;
         d.hpfHz = 5;
       },
       48000},
      {"refused truncation keeps the default",
       [](AmpDesign& d) {
         d.truncationEnabled = true;
         d.truncationSeconds = 9;
       },
       48000},
      {"refused rate keeps the IR's own", [](AmpDesign&) {}, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AmpDesign d = DesignWithSingleIR(960, 48000.0);
    c.edit(d);
    CabSimEngine once;
    PrepareCabSimEngine(once, d, c.rate);
    const CabSimEngine steps = PreparedStepByStep(d, c.rate);
    // Both pointers must be set before the comparison below dereferences them; a failed assertion
    // ends the test instead of crashing it.
    ASSERT_TRUE(once.preparedIR);
    ASSERT_TRUE(steps.preparedIR);
    EXPECT_EQ(*once.preparedIR, *steps.preparedIR);
    EXPECT_EQ(once.hostSampleRate, steps.hostSampleRate);
    EXPECT_TRUE(once.enabled);
  }
}

TEST(CabSimPreparationTest, SameCabinetSourceByTable) {
  struct Case {
    const char* name;
    std::function<AmpDesign()> make;
    std::function<void(AmpDesign&)> edit;
    bool same;
    bool sameShape;  // the test that amplifier edits use: sample counts, every setting
  };
  // The two expectations part only in the one-sample case: adding 1e-12 to sample 100 makes the
  // source differ, yet the shape still matches because the sample count and the settings are
  // unchanged.
  const std::vector<Case> cases = {
      {"pool, amplifier edit", [] { return DesignWithPool(); },
       [](AmpDesign& d) {
         d.knobs[0] = 1;
         d.cabSimVolume = 2;
       },
       true, true},
      {"pool, one sample", [] { return DesignWithPool(); },
       [](AmpDesign& d) { EditSamples(d.cabSimPool[0].samples, [](auto& s) { s[100] += 1e-12; }); },
       false, true},
      {"pool, row gain", [] { return DesignWithPool(); },
       [](AmpDesign& d) { d.cabSimPool[0].gainDb = -1; }, false, false},
      {"pool, flat fields are not what it plays", [] { return DesignWithPool(); },
       [](AmpDesign& d) { d.lpfHz = 3000; }, true, true},
      {"single, filter", [] { return DesignWithSingleIR(); },
       [](AmpDesign& d) { d.lpfEnabled = true; }, false, false},
      {"single, truncation", [] { return DesignWithSingleIR(); },
       [](AmpDesign& d) { d.truncationSeconds = 1; }, false, false},
      {"single, switching the cabinet off", [] { return DesignWithSingleIR(); },
       [](AmpDesign& d) { d.cabSimEnabled = false; }, true, true},
      {"single becomes a pool", [] { return DesignWithSingleIR(); },
       [](AmpDesign& d) { d.cabSimPool = DesignWithPool().cabSimPool; }, false, false},
      {"pool, row removed", [] { return DesignWithPool(); },
       [](AmpDesign& d) { d.cabSimPool.pop_back(); }, false, false},
      // Settings compare as whole records: every field counts, and a NaN is never the same.
      {"single, the source file's facts", [] { return DesignWithSingleIR(); },
       [](AmpDesign& d) { d.wasTruncated = true; }, false, false},
      {"pool, the row's source channel", [] { return DesignWithPool(); },
       [](AmpDesign& d) { d.cabSimPool[0].usedLeftChannel = true; }, false, false},
      {"pool, a NaN blend on both sides",
       [] {
         // A NaN compares unequal even to itself, so the untouched copy must still count as a
         // different cabinet.
         AmpDesign d = DesignWithPool();
         d.cabSimPool[0].blend = std::nan("");
         return d;
       },
       [](AmpDesign&) {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AmpDesign before = c.make();
    AmpDesign after = before;
    c.edit(after);
    EXPECT_EQ(SameCabinetSource(before, after), c.same);
    // The reduced design from CabinetPartOf must lead to the same answer as the full one, so it
    // has to carry whatever the comparison reads.
    EXPECT_EQ(SameCabinetSource(CabinetPartOf(before), after), c.same);
    EXPECT_EQ(SameCabinetShape(CabinetPartOf(before), after), c.sameShape);
  }
}

TEST(CabSimPreparationTest, SaveAndReopenKeepsThePreparedIR) {
  // A single IR (also beside an empty pool) is saved as "cabSim" and read back as a
  // one-row pool; at a host rate other than the IR's both forms must prepare the same IR.
  AmpDesign single = DesignWithSingleIR();
  // With both filters and the truncation switched on, a setting lost in saving would change the
  // prepared IR.
  single.hpfEnabled = single.lpfEnabled = single.truncationEnabled = true;
  single.hpfHz = 90.0;
  single.lpfHz = 8000.0;
  single.truncationSeconds = 0.008;
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    CabSimEngine before;
    ASSERT_EQ(PrepareCabSimEngine(before, single, rate), "");
    AmpDesign reopened;
    std::string error;
    // The design goes through dumped text and a fresh parse, not just a json object, so a value
    // that loses precision in writing would show up in the exact comparison below.
    ASSERT_TRUE(
        AmpDesignFromJson(nlohmann::json::parse(AmpDesignToJson(single).dump()), reopened, error))
        << error;
    ASSERT_EQ(reopened.cabSimPool.size(), 1u);
    CabSimEngine after;
    ASSERT_EQ(PrepareCabSimEngine(after, reopened, rate), "");
    ASSERT_TRUE(before.preparedIR && after.preparedIR);
    EXPECT_EQ(*after.preparedIR, *before.preparedIR);
  }
}

TEST(CabSimPreparationTest, CopyWithoutSamplesLeavesTheSourceWhole) {
  AmpDesign d = DesignWithPool();
  // The pool design also gets a flat IR of 100 samples, so both places that hold cabinet samples
  // are filled and must come out empty in the copy.
  d.irSamples = TestIR(100);
  AmpDesign copy;
  CopyDesignWithoutCabinetSamples(d, copy);
  EXPECT_TRUE(copy.cabSimPool.empty());
  EXPECT_TRUE(copy.irSamples.empty());
  EXPECT_EQ(copy.dna, d.dna);
  // The source must still own its 480 pool samples and 100 flat ones, which would fail if the copy
  // had moved them out.
  EXPECT_EQ(d.cabSimPool.size(), 1u);
  EXPECT_EQ(d.cabSimPool[0].samples, TestIR(480));
  EXPECT_EQ(d.irSamples, TestIR(100));
}

}  // namespace

}  // namespace vorlex
