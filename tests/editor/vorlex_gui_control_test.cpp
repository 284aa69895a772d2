// The editor control's state: construction, script fitting, effective values, plot marking,
// DNA edits, numeric entries and the idle tick's fades and rate follow.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "editor/vorlex_gui_control.h"
#include "kit/graphics/graphics.h"
#include "ui/theme_palette.h"

namespace vorlex {

namespace {

using Plots = std::array<bool, kPlotCount>;

// The test owns the returned editor and attaches it to no canvas, so tests that draw or check the
// dirty state build their own kit::IGraphics instead. The callbacks are taken by value and moved
// in, so lambdas that capture test locals by reference need those locals to outlive the editor.
std::unique_ptr<VorlexGUIControl> MakeEditor(EditorInitialValues values = {},
                                             EditorCallbacks callbacks = {}) {
  return std::make_unique<VorlexGUIControl>(kit::IRECT(0, 0, 1392, 783), std::move(callbacks),
                                            std::move(values));
}

// Each trim is held to its own range: 30 dB comes down to 24 and -200 dB comes up to -120. The
// effective trims must show the same clamped numbers.
TEST(VorlexGUIControl, ConstructionClampsTheTrims) {
  EditorInitialValues v;
  v.inputGainDb = 30.0;
  v.outputGainDb = -200.0;
  auto e = MakeEditor(v);
  EXPECT_EQ(e->model.inputGainDb, 24.0);
  EXPECT_EQ(e->model.outputGainDb, -120.0);
  EXPECT_EQ(e->model.effectiveInputGainDb, 24.0);
  EXPECT_EQ(e->model.effectiveOutputGainDb, -120.0);
  EXPECT_EQ(e->composer.irInputMenu->GetTitle(), std::string("IR Input"));
}

TEST(VorlexGUIControl, SetScriptFitsThePlayerValues) {
  const std::string script =
      "slider: \"A\"\n"
      "slider: \"B\"\n"
      "switch, 4: \"C\", \"1\", \"2\", \"3\", \"4\"\n";
  // A slider value is clamped to 0..100 and keeps its fraction, while a switch value is rounded to
  // a position from 0 to 3, so 2.5 becomes 3 and 1.4 becomes 1. Missing values are filled with 50
  // for a slider and 0 for a switch; surplus ones are dropped.
  struct Case {
    std::vector<double> given, expected;
  } cases[] = {
      {{120, -3, 2.5}, {100, 0, 3}},
      {{10}, {10, 50, 0}},
      {{1, 2, 3, 4, 5}, {1, 2, 3}},
      {{33.3, 66.6, 1.4}, {33.3, 66.6, 1}},
  };
  auto e = MakeEditor();
  for (const Case& c : cases) {
    e->SetScript(script, c.given);
    ASSERT_TRUE(e->model.parsedScript.error.empty()) << e->model.parsedScript.error;
    EXPECT_EQ(e->model.playerControlValues, c.expected);
  }
  // The missing colon after slider is what makes the parse fail.
  e->SetScript("slider \"A\"", {7, 8});  // does not parse: the values stay as given
  EXPECT_FALSE(e->model.parsedScript.error.empty());
  EXPECT_EQ(e->model.playerControlValues, (std::vector<double>{7, 8}));
}

TEST(VorlexGUIControl, ChangedValuesMarkTheirPlots) {
  // Each preamp stage takes 11 DNA bytes, so byte 11 * 3 + 9 = 42 is row 9 of the fourth stage. A
  // byte or knob may mark one plot, several or none: byte 60 marks the last two, byte 10 marks
  // nothing.
  struct Case {
    int dnaByte;  // -1: a knob instead
    int knob;
    Plots marked;
  } cases[] = {
      {0, -1, {true, false, false, false, false}},
      {3, -1, {true, true, false, false, false}},
      {11 + 5, -1, {false, true, false, false, false}},
      {11 * 3 + 9, -1, {true, false, false, false, false}},
      {10, -1, {false, false, false, false, false}},
      {50, -1, {false, false, true, false, false}},
      {60, -1, {false, false, false, true, true}},
      {66, -1, {false, false, false, false, true}},
      {70, -1, {false, false, false, true, false}},
      {-1, kKnobGain, {false, false, false, false, false}},
      {-1, kKnobMaster, {false, false, false, false, false}},
      {-1, kKnobTreble, {false, false, true, false, false}},
      {-1, kKnobPresence, {false, false, false, true, false}},
  };
  // A new editor for each case keeps one case's change out of the next comparison.
  for (const Case& c : cases) {
    auto e = MakeEditor();
    e->designPlots.plotScheduler.plotDirtyFlags.fill(false);
    if (c.dnaByte >= 0) {
      // Flipping the lowest bit changes the byte whatever its default is, and cannot leave 0..255.
      e->model.dna[static_cast<std::size_t>(c.dnaByte)] ^= 1;
    } else {
      e->model.knobs[static_cast<std::size_t>(c.knob)] += 1.0;
    }
    e->RecomputeEffectiveValues();
    EXPECT_EQ(e->designPlots.plotScheduler.plotDirtyFlags, c.marked) << c.dnaByte << " " << c.knob;
  }
  auto e = MakeEditor();
  e->designPlots.plotScheduler.plotDirtyFlags.fill(false);
  // The DNA passed below is the current one, so the NaN knob is the only difference. NaN compares
  // unequal to everything, but a test such as abs(a - b) > limit would be false for it and miss
  // the change.
  auto previous = e->model.effectiveKnobs;
  previous[kKnobBass] = std::numeric_limits<double>::quiet_NaN();  // a NaN counts as a change
  e->MarkPlotsForChangedValues(e->model.effectiveDNA, previous);
  EXPECT_TRUE(e->designPlots.plotScheduler.plotDirtyFlags[kPlotToneStack]);
}

TEST(VorlexGUIControl, ScriptMappingsDriveTheEffectiveValues) {
  auto e = MakeEditor();
  // With x = 40 the knob formula gives 40 directly, while the DNA formula's 80 is read as a
  // percentage and scaled to a byte.
  e->SetScript("slider: \"Drive\"\ngain = x\ndna 5 = x * 2\n", {40});
  ASSERT_TRUE(e->model.parsedScript.error.empty()) << e->model.parsedScript.error;
  EXPECT_TRUE(e->model.scriptDrivenKnobs[kKnobGain]);
  EXPECT_TRUE(e->model.scriptDrivenDNA[5]);
  EXPECT_FALSE(e->model.scriptDrivenDNA[6]);
  EXPECT_DOUBLE_EQ(e->model.effectiveKnobs[kKnobGain], 40.0);
  EXPECT_EQ(e->model.effectiveDNA[5], 204);  // 80 percent of 255
}

TEST(VorlexGUIControl, DNAPercentRoundsOntoTheSelectedStage) {
  std::vector<std::pair<int, int>> sent;
  EditorCallbacks callbacks;
  callbacks.OnDNAByteChanged = [&](int i, std::uint8_t v) { sent.emplace_back(i, v); };
  auto e = MakeEditor({}, std::move(callbacks));
  // Visible row 0 shows DNA byte 2 and row 1 shows byte 50. Only the preamp byte is shifted by the
  // selected stage, which counts from zero: stage 2 adds 2 * 11.
  e->designPage.dnaRowIndexes = {2, 50};
  e->model.selectedPreampStage = 2;
  // The percentage is scaled by 255 and rounded: 90 gives 229.5 and so 230, 0.4 gives 1.02 and so
  // 1. Anything above 100 ends at 255.
  struct Case {
    int row;
    double percent;
    int index, byte;
  } cases[] = {
      {0, 50.0, 24, 128},  // 127.5 rounds up; row 2 of stage 3 is byte 2 + 22
      {0, 90.0, 24, 230},
      {0, 101.0, 24, 255},
      {1, 0.4, 50, 1},  // the tone stack keeps its index
  };
  for (const Case& c : cases) {
    e->SetDNAPercent(c.row, c.percent);
    EXPECT_EQ(e->model.dna[static_cast<std::size_t>(c.index)], c.byte) << c.percent;
    EXPECT_EQ(e->model.effectiveDNA[static_cast<std::size_t>(c.index)], c.byte);
  }
  EXPECT_EQ(sent.size(), 4u);
  e->SetDNAPercent(1, 0.4);   // the byte it already has: no callback
  e->SetDNAPercent(5, 10.0);  // no such row
  EXPECT_EQ(sent.size(), 4u);
}

TEST(VorlexGUIControl, NumericEntriesCommitOnlyACompleteFiniteNumber) {
  std::vector<std::string> sent;
  EditorCallbacks callbacks;
  callbacks.OnBypassGainChanged = [&](int s, double dB) {
    sent.push_back(std::to_string(s) + " " + std::to_string(dB));
  };
  callbacks.OnTrimGainChanged = [&](bool in, double dB) {
    sent.push_back(std::string(in ? "in " : "out ") + std::to_string(dB));
  };
  auto e = MakeEditor({}, std::move(callbacks));
  // Entries 0 and 1 are the input and output trims; entries 2 and 3 are bypass gains 0 and 1. A
  // leading space or plus sign is accepted, but trailing text refuses the whole entry. Numbers out
  // of range are clamped, not refused: 100 is sent as 60 and -30 as -24.
  struct Case {
    int index;
    const char* text;
    const char* sent;  // nullptr: nothing
  } cases[] = {
      {2, "12.5", "0 12.500000"}, {3, " 100", "1 60.000000"}, {2, "12.5dB", nullptr},
      {2, "", nullptr},           {2, "inf", nullptr},        {0, "-30", "in -24.000000"},
      {1, "+3", "out 3.000000"},
  };
  for (const Case& c : cases) {
    sent.clear();
    e->header.numericEntryIndex = c.index;
    e->header.numericEntryText = c.text;
    e->header.CommitNumericEntry();
    // The entry closes and its text is cleared even when the text was refused.
    EXPECT_EQ(e->header.numericEntryIndex, -1);
    EXPECT_TRUE(e->header.numericEntryText.empty());
    if (c.sent) {
      EXPECT_EQ(sent, std::vector<std::string>{c.sent}) << c.text;
    } else {
      EXPECT_TRUE(sent.empty()) << c.text;
    }
  }
}

TEST(VorlexGUIControl, SetViewModesDoesNothingForTheSameModesUnlessForced) {
  std::vector<std::string> sent;
  EditorCallbacks callbacks;
  callbacks.OnPlayerViewChanged = [&](bool pv) { sent.push_back(pv ? "player" : "design"); };
  callbacks.OnCabSimViewChanged = [&](bool cv) { sent.push_back(cv ? "cab" : "nocab"); };
  auto e = MakeEditor({}, std::move(callbacks));
  e->header.numericEntryIndex = 0;
  e->header.numericEntryText = "5";
  e->SetViewModes(false, false, true, false);
  EXPECT_EQ(e->header.numericEntryIndex, 0);  // not even the open entry is committed
  // Forcing the same modes commits the open entry, yet sends no view callback because neither view
  // changed.
  e->SetViewModes(false, false, true, true);
  EXPECT_EQ(e->header.numericEntryIndex, -1);
  EXPECT_EQ(e->model.inputGainDb, 5.0);
  EXPECT_TRUE(sent.empty());
  e->SetViewModes(true, true, true, false);
  EXPECT_EQ(sent, (std::vector<std::string>{"player", "cab"}));
  EXPECT_EQ(e->header.viewFade, 0.f);
}

TEST(VorlexGUIControl, TheThemeFadeMovesInSteps) {
  // The theme is set before construction because a new editor starts its fade at the current
  // theme, here 0.
  ApplyThemePalette(0);
  kit::IGraphics g(464, 261);
  auto* e =
      static_cast<VorlexGUIControl*>(g.AttachControl(new VorlexGUIControl(g.GetBounds(), {}, {})));
  EXPECT_EQ(e->header.themeFade, 0.f);
  ApplyThemePalette(1);
  const float expected[] = {0.14f, 0.28f, 0.42f};
  for (float value : expected) {
    // Drawing first clears the dirty mark, so the check after the tick sees only what that tick
    // requested.
    g.Draw();
    e->OnEditorIdle();
    EXPECT_NEAR(e->header.themeFade, value, 1e-6);
    EXPECT_TRUE(g.IsDirty());
  }
  // At 0.14 a tick the fade needs eight ticks, the last one clamped from 1.12 to 1. Three are
  // done, so ten more are enough.
  for (int i = 0; i < 10; ++i) e->OnEditorIdle();
  EXPECT_EQ(e->header.themeFade, 1.f);
  // The construction's IR analysis marks the canvas dirty when its result comes in; let it
  // come and be adopted first, so the last tick below really has nothing to do.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The deadline keeps a stuck analysis from hanging the test; the assertion after the loop then
  // reports it.
  while (e->analysis.Processing() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_FALSE(e->analysis.Processing());
  // This tick adopts the finished analysis and the draw after it clears any resulting mark, so
  // both must come before the tick under test.
  e->OnEditorIdle();
  g.Draw();
  e->OnEditorIdle();
  EXPECT_FALSE(g.IsDirty());  // settled: an idle tick with nothing to do redraws nothing
}

TEST(VorlexGUIControl, ThePlotRateFollowsTheProcessingRate) {
  double rate = 96000.0;
  EditorCallbacks callbacks;
  callbacks.GetDSPSampleRate = [&] { return rate; };
  EditorInitialValues values;
  values.playerView = true;  // the player page recomputes no plot, so the flags stay visible
  auto e = MakeEditor(values, std::move(callbacks));
  e->designPlots.plotScheduler.plotDirtyFlags.fill(false);
  e->OnEditorIdle();
  EXPECT_EQ(e->designPlots.plotScheduler.plotSampleRate, 96000.0);
  // Plots 0, 2 and 3 depend on the sample rate; plots 1 and 4 stay unmarked.
  EXPECT_EQ(e->designPlots.plotScheduler.plotDirtyFlags, (Plots{true, false, true, true, false}));
  // The callback captures rate by reference, so the next tick reads NaN. It must neither replace
  // the last good rate nor mark plots.
  rate = std::numeric_limits<double>::quiet_NaN();
  e->OnEditorIdle();
  EXPECT_EQ(e->designPlots.plotScheduler.plotSampleRate, 96000.0);
  e->SetViewModes(false, false, false, false);  // the design page: one plot per tick
  e->OnEditorIdle();
  // The single tick recomputed plot 0, the first one marked, and left 2 and 3 waiting.
  EXPECT_EQ(e->designPlots.plotScheduler.plotDirtyFlags, (Plots{false, false, true, true, false}));
}

TEST(VorlexGUIControl, FillsTheCanvasWithTheHeaderFrameOverThePage) {
  ApplyThemePalette(1);
  kit::IGraphics g(1392, 783);
  g.AttachControl(new VorlexGUIControl(g.GetBounds(), {}, {}));
  g.DrawFrame();
  EXPECT_EQ(g.PixelAt(10, 10), DarkThemePalette().headerFill);
  // Row 72 lies just below the header's lower edge, so it must already show the page background.
  EXPECT_EQ(g.PixelAt(10, 72), DarkThemePalette().background);    // header 68.5 px
  EXPECT_EQ(g.PixelAt(480, 700), DarkThemePalette().background);  // between two columns
}

}  // namespace

}  // namespace vorlex
