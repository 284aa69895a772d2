/*
 * Checks the amplifier design model: how DNA bytes are turned into display text, which defaults a
 * design starts with, how copies treat their samples, and what validation accepts. The formatting
 * table runs through one helper, once in the ambient locale and once under a German one, so both
 * runs must give identical strings. The remaining tests build their own designs and share no
 * state. Most failure checks fill the output with junk first, to show that the call itself cleared
 * or replaced it.
 */
#include "design/amp_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/edit_samples.h"
#include "support/german_locale.h"

namespace vorlex {

namespace {

// One DNA position, its raw byte and the exact text expected. Position 0 with byte 96 works out as
// 0.2 + 2499.8 * (96 / 255)^3 = 133.58 Hz; from 10 upwards one decimal is shown, hence "133.6 Hz".
struct FormatCase {
  int index;
  std::uint8_t value;
  const char* text;
};

// Every unit kind, the kHz switch, the sign of dB values, the decimals rule at 10 and the
// table's ends.
const FormatCase kFormatCases[] = {
    {0, 255, "2.50 kHz"},   // AC coupling 2500 Hz, cubic
    {0, 0, "0.20 Hz"},      //
    {0, 96, "133.6 Hz"},    // 133.58 Hz
    {2, 0, "-32.0 dB"},     // colour gain
    {2, 128, "+0.13 dB"},   // -32 + 64 * 128 / 255 = 0.125...
    {2, 255, "+32.0 dB"},   //
    {60, 24, "+6.02 dB"},   // two decimals below 10, also in dB
    {4, 255, "600.0 V"},    // B+ supply
    {62, 255, "-600.0 V"},  // negative rail
    {62, 0, "-4.50 V"},     //
    {5, 128, "50.2"},       // "%" prints no unit
    {52, 255, "10.0"},      // mid Q: "." prints no unit; exactly 10 has one decimal
    {52, 0, "0.10"},        //
    {48, 0, "10.0 Hz"},     // exactly 10 Hz
    {72, 255, "+12.0 dB"},  // last row
    {69, 255, "500.0 Hz"},  // resonance f0
    {70, 1, "+0.05 dB"},    //
    {55, 255, "10.0 kHz"},  // 10000 Hz -> 10 kHz; decimals chosen after the switch
};

void ExpectFormats() {
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(std::to_string(c.index) + "/" + std::to_string(c.value));
    char buffer[kDNAValueTextSize];
    // A refusal returns from this helper at once, so the rows after it are not tried; the trace
    // above names the row as index/value.
    ASSERT_TRUE(FormatDNAValue(c.index, c.value, buffer));
    EXPECT_STREQ(buffer, c.text);
  }
}

TEST(FormatDNAValue, FollowsTheUnitAndDecimalRules) {
  ExpectFormats();
}

// The expected strings keep their decimal point although snprintf itself writes a comma here. The
// probe shows that first, because otherwise the table could pass without the locale having had any
// effect.
TEST(FormatDNAValue, UsesADecimalPointUnderAGermanLocale) {
  test::GermanNumericLocale german;
  if (!german.active()) GTEST_SKIP() << "no German locale on this machine";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  ASSERT_STREQ(probe, "2,5");  // the locale really is active
  ExpectFormats();
}

// The table's last position is 72, so 73 and -1 are the nearest indices outside it. A refusal
// still writes an empty string, which lets a caller print the buffer regardless.
TEST(FormatDNAValue, RefusesBadArguments) {
  char buffer[kDNAValueTextSize] = "junk";
  EXPECT_FALSE(FormatDNAValue(73, 0, buffer));
  EXPECT_STREQ(buffer, "");
  // The first refusal emptied the buffer, so it is filled again to make the second check
  // meaningful.
  std::snprintf(buffer, sizeof buffer, "junk");
  EXPECT_FALSE(FormatDNAValue(-1, 0, buffer));
  EXPECT_STREQ(buffer, "");
  EXPECT_FALSE(FormatDNAValue(0, 0, nullptr));
}

TEST(AmpDesign, DefaultsAndDefaultDesign) {
  AmpDesign plain;
  EXPECT_EQ(plain.name, "Untitled");
  EXPECT_TRUE(IsUtcTimestamp(plain.createdAt)) << plain.createdAt;
  for (std::uint8_t b : plain.dna) EXPECT_EQ(b, 0);
  // Validate has to clear an old message on success, not just return true.
  std::string error = "x";
  EXPECT_TRUE(plain.Validate(error));
  EXPECT_EQ(error, "");

  AmpDesign design;
  design.name = "changed";
  MakeDefaultAmpDesign(design);
  EXPECT_EQ(design.name, "Untitled");
  // The count runs over the whole DNA, so one more byte departing from DefaultAmpDNA fails here
  // even if the stage loop below doesn't look at it.
  int differing = 0;
  for (int i = 0; i < kAmpDNASize; ++i) {
    if (design.dna[i] != DefaultAmpDNA[i]) ++differing;
  }
  EXPECT_EQ(differing, 8);
  for (int stage = 0; stage < kPreampStageCount; ++stage) {
    // Each preamp stage takes 11 consecutive bytes; for stage 3 these two checks read bytes 40 and
    // 41.
    EXPECT_EQ(design.dna[11 * stage + 7], 0);
    EXPECT_EQ(design.dna[11 * stage + 8], 191);
  }
}

// The comparison is exact, without a tolerance: the constants must be the very doubles pow returns
// for 10^-1.2 and 10^1.2, about 0.063 and 15.85.
TEST(AmpDesign, VolumeBoundsAreThePowValues) {
  EXPECT_EQ(kCabSimVolumeMin, std::pow(10.0, -24.0 / 20.0));
  EXPECT_EQ(kCabSimVolumeMax, std::pow(10.0, 24.0 / 20.0));
}

TEST(AmpDesign, NamesOfKnobsAndSections) {
  const char* knobs[] = {"gain", "bass", "mid", "treble", "master", "resonance", "presence"};
  for (int i = 0; i < kAmpKnobCount; ++i) EXPECT_STREQ(AmpKnobName(i), knobs[i]);
  const char* sections[] = {"preamp1", "preamp2", "preamp3", "preamp4", "toneStack", "powerAmp"};
  for (int i = 0; i < kAmpSectionCount; ++i) EXPECT_STREQ(AmpSectionName(i), sections[i]);
  // An index outside the list gives an empty string and not a null pointer, which EXPECT_STREQ
  // would tell apart.
  EXPECT_STREQ(AmpKnobName(7), "");
  EXPECT_STREQ(AmpKnobName(-1), "");
  EXPECT_STREQ(AmpSectionName(6), "");
}

TEST(AmpDesign, CopiesShareTheSamplesAndSurviveSelfAssignment) {
  AmpDesign design;
  VorlexCabSimIRRow row;
  row.samples = std::vector<double>(1000, 0.25);
  design.cabSimPool.assign(3, row);
  design.irSamples = std::vector<double>(10, 0.5);
  design.script = "slider: \"Drive\"";

  // A copy (a baseline, a job) shares every sample buffer instead of copying it...
  AmpDesign copy = design;
  // Addresses are compared because equal contents would not tell a shared buffer from a duplicate.
  EXPECT_EQ(copy.irSamples.data(), design.irSamples.data());
  for (std::size_t r = 0; r < 3; ++r)
    EXPECT_EQ(copy.cabSimPool[r].samples.data(), design.cabSimPool[r].samples.data()) << r;
  // ...and a change of the copy's samples leaves the original's as they were.
  EditSamples(copy.cabSimPool[1].samples, [](std::vector<double>& s) { s[5] = 9.0; });
  EXPECT_EQ(design.cabSimPool[1].samples[5], 0.25);
  EXPECT_EQ(copy.cabSimPool[1].samples[5], 9.0);
  // Editing row 1 separates that row alone; row 0 of the copy still points at the original's
  // buffer.
  EXPECT_EQ(copy.cabSimPool[0].samples.data(), design.cabSimPool[0].samples.data());

  // Through the reference both sides of the assignments are the same object. A move that emptied
  // its source would lose the rows, samples and script checked below.
  AmpDesign& alias = design;
  design = alias;
  design = std::move(alias);
  EXPECT_EQ(design.cabSimPool.size(), 3u);
  EXPECT_EQ(design.irSamples.size(), 10u);
  EXPECT_EQ(design.script, "slider: \"Drive\"");

  // The workspace holds a whole design as its baseline, so a self-move has to keep the nested rows
  // as well.
  WorkspaceState workspace;
  workspace.currentDesignPath = "/tmp/a.vrx";
  workspace.presetBaseline = design;
  WorkspaceState& workspaceAlias = workspace;
  workspace = std::move(workspaceAlias);
  EXPECT_EQ(workspace.currentDesignPath, "/tmp/a.vrx");
  EXPECT_EQ(workspace.presetBaseline.cabSimPool.size(), 3u);
}

// The form and the range of each field are checked, not the calendar: 31 February passes because
// days run from 1 to 31 in whatever month. Second 60, a lower-case z and a missing leading zero
// are refused.
TEST(AmpDesign, TimestampForm) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"2024-02-31T23:59:59Z", true},   {"1970-01-01T00:00:00Z", true},
      {"2024-13-01T00:00:00Z", false},  {"2024-00-01T00:00:00Z", false},
      {"2024-01-00T00:00:00Z", false},  {"2024-01-32T00:00:00Z", false},
      {"2024-01-01T24:00:00Z", false},  {"2024-01-01T00:60:00Z", false},
      {"2024-01-01T00:00:60Z", false},  {"2024-01-01T00:00:00z", false},
      {"2024-01-01T00:00:00ZZ", false}, {"2024-01-01 00:00:00Z", false},
      {"2024-1-01T00:00:00Z", false},   {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtcTimestamp(c.text), c.ok) << c.text;
}

// Validation stops at the first failure, so its order is visible in the message: knobs come before
// bypass gains, and knobs are taken in their index order.
TEST(AmpDesign, ValidateNamesTheFirstFailure) {
  const struct {
    const char* what;
    void (*change)(AmpDesign&);
    const char* message;
  } cases[] = {
      {"time stamp", [](AmpDesign& d) { d.createdAt = "yesterday"; },
       "createdAt must use UTC timestamp format YYYY-MM-DDTHH:MM:SSZ"},
      {"tone stack 0", [](AmpDesign& d) { d.toneStackPosition = 0; },
       "amplifier.toneStackPosition must be from 1 to 4"},
      {"tone stack 5", [](AmpDesign& d) { d.toneStackPosition = 5; },
       "amplifier.toneStackPosition must be from 1 to 4"},
      {"input trim", [](AmpDesign& d) { d.inputGainDb = 24.000001; },
       "inputGainDb must be from -24 to +24 dB and outputGainDb from -120 to +24 dB"},
      {"output trim NaN", [](AmpDesign& d) { d.outputGainDb = std::nan(""); },
       "inputGainDb must be from -24 to +24 dB and outputGainDb from -120 to +24 dB"},
      {"knob", [](AmpDesign& d) { d.knobs[kKnobTreble] = 100.0000001; },
       "amplifier.knobs.treble must be a finite number from 0 to 100"},
      {"first knob in order",
       [](AmpDesign& d) {
         // Both knobs are out of range, but bass has the lower index and is the one reported.
         d.knobs[kKnobPresence] = -1;
         d.knobs[kKnobBass] = INFINITY;
       },
       "amplifier.knobs.bass must be a finite number from 0 to 100"},
      {"bypass", [](AmpDesign& d) { d.bypassGainDb[kSectionToneStack] = -60.5; },
       "amplifier.bypassGainDb.toneStack must be from -60 to +60 dB"},
      {"knob before bypass",
       [](AmpDesign& d) {
         d.bypassGainDb[0] = 99;
         d.knobs[kKnobGain] = 101;
       },
       "amplifier.knobs.gain must be a finite number from 0 to 100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh design per row keeps one row's fault from hiding the next one's.
    AmpDesign design;
    c.change(design);
    std::string error;
    EXPECT_FALSE(design.Validate(error));
    EXPECT_EQ(error, c.message);
  }
  // The limits themselves are allowed: these values sit exactly on them.
  AmpDesign edges;
  edges.knobs[0] = 0;
  edges.knobs[1] = 100;
  edges.inputGainDb = -24;
  edges.outputGainDb = -120;
  edges.bypassGainDb[5] = 60;
  edges.toneStackPosition = 1;
  std::string error;
  EXPECT_TRUE(edges.Validate(error)) << error;
}

}  // namespace

}  // namespace vorlex
