/*
 * Checks the comparison of two parameter blocks and the limiting of the tone stack position. Each
 * row edits a copy of a default block, compares it with the untouched one, and tests the flags of
 * single fields as well as the summary AnyEngineChange.
 */
#include "plugin/param_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace vorlex {

namespace {

TEST(ParamBlockTest, ChangesAreFoundPerFieldByTable) {
  struct Case {
    const char* name;
    std::function<void(ParamBlock&)> edit;
    std::function<bool(const ParamBlockChanges&)> expected;
    // Tested apart from the flags because a trim change raises trimsChanged and yet must not count
    // as an engine change.
    bool engineChange;
  };
  const std::vector<Case> cases = {
      {"output trim only", [](ParamBlock& p) { p.outputGainDb = -6; },
       [](const ParamBlockChanges& c) { return c.trimsChanged; }, false},
      {"one DNA byte", [](ParamBlock& p) { p.dna[72] = 1; },
       [](const ParamBlockChanges& c) { return c.dnaChanged && !c.knobsChanged; }, true},
      {"NaN knob always differs", [](ParamBlock& p) { p.knobs[3] = std::nan(""); },
       [](const ParamBlockChanges& c) { return c.knobsChanged; }, true},
      {"section 5 only", [](ParamBlock& p) { p.sections[5] = !p.sections[5]; },
       [](const ParamBlockChanges& c) {
         // The neighbouring section and the bypass are looked at too, so a flag set for more than
         // the edited section fails the row.
         return c.sectionChanged[5] && !c.sectionChanged[4] && !c.bypassChanged;
       },
       true},
      {"tone stack", [](ParamBlock& p) { p.toneStackPosition = 0; },
       [](const ParamBlockChanges& c) { return c.toneStackChanged && !c.trimsChanged; }, true},
      {"oversampling", [](ParamBlock& p) { p.oversampling = 4; },
       [](const ParamBlockChanges& c) { return c.oversamplingChanged; }, true},
      {"nothing", [](ParamBlock&) {},
       [](const ParamBlockChanges& c) { return !c.trimsChanged && !c.dnaChanged; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamBlock applied;
    ParamBlock next = applied;
    c.edit(next);
    const ParamBlockChanges changes = CompareParamBlocks(applied, next);
    EXPECT_TRUE(c.expected(changes));
    EXPECT_EQ(changes.AnyEngineChange(), c.engineChange);
  }
  ParamBlock withNaN;
  withNaN.knobs[0] = std::nan("");
  // NaN is unequal even to itself, so a block holding one differs from itself and reports changed
  // knobs each time.
  EXPECT_TRUE(CompareParamBlocks(withNaN, withNaN).knobsChanged);
}

TEST(ParamBlockTest, ToneStackPositionIsClampedForTheEngines) {
  // The range is 1 to 4, and values inside it pass unchanged.
  EXPECT_EQ(ClampToneStackPosition(0), 1);
  EXPECT_EQ(ClampToneStackPosition(7), 4);
  EXPECT_EQ(ClampToneStackPosition(3), 3);
}

}  // namespace

}  // namespace vorlex
