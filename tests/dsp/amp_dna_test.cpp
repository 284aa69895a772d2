/*
 * Checks the decoding of amp DNA, an array of bytes that each map to one physical value. Single
 * bytes go through DecodeDNAByte, whole arrays through DecodeAmpDNA, whose result can be read by
 * index or by named field, and both views must agree. The parameter table's texts are checked as
 * well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "dsp/amp_dna.h"

namespace vorlex {

namespace {

// A tolerance of 0.0 demands an exact match, used where a byte sits at an end of its range.
struct DecodeCase {
  const char* what;
  int index;
  std::uint8_t byte;
  double expected;
  double tolerance;
};

TEST(AmpDNA, DecodesBytesByTheTable) {
  // Worked through for byte 96: 96/255 is about 0.3765, its cube about 0.05336, and 0.2 + 2499.8
  // times that is about 133.58. The negative rail grows more negative as its byte rises, from -4.5
  // to -600.
  const DecodeCase cases[] = {
      {"stage AC coupling at 96", 0, 96, 0.2 + 2499.8 * std::pow(96.0 / 255.0, 3), 1e-9},
      {"stage AC coupling at 96 is about 133.58 Hz", 0, 96, 133.58, 0.01},
      {"stage AC coupling at 0", 0, 0, 0.2, 0.0},
      {"stage AC coupling at 255", 0, 255, 2500.0, 0.0},
      {"negative rail at 255", 62, 255, -600.0, 0.0},
      {"negative rail at 0", 62, 0, -4.5, 0.0},
      {"crossover range at 0 stays above zero", 66, 0, 1.0, 0.0},
      {"linear colour gain at 128", 2, 128, -32.0 + 64.0 * 128.0 / 255.0, 1e-12},
      {"stage 4 bandwidth at 255", 42, 255, 18000.0, 0.0},
      {"mid Q at 0", 52, 0, 0.1, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(DecodeDNAByte(c.index, c.byte), c.expected, c.tolerance);
  }
}

TEST(AmpDNA, DecodedDefaultHasTheDocumentedValues) {
  const AmpDNAValues v = DecodeAmpDNA(DefaultAmpDNA);
  // The expected figures have two decimals, so 0.005 allows for their rounding.
  EXPECT_NEAR(v.preamp[0].tubeGainDb, 30.67, 0.005);
  EXPECT_NEAR(v.preamp[0].supplyVolts, 327.69, 0.005);
  EXPECT_NEAR(v.powerGainDb, 44.17, 0.005);
  EXPECT_NEAR(v.railPositiveVolts, 408.15, 0.005);
  EXPECT_NEAR(v.railNegativeVolts, -366.43, 0.005);
  EXPECT_DOUBLE_EQ(v.preamp[1].gainKnobEffectPercent, 100.0);
  EXPECT_DOUBLE_EQ(v.preamp[3].acCouplingHz, 0.2);
}

TEST(AmpDNA, IndexedEntriesFollowDNAOrder) {
  // Each named entry must be the one its DNA byte decodes into: give every byte a
  // distinct value and check both views agree.
  AmpDNA dna{};
  // Multiplying by 3 keeps the bytes distinct even after wrapping at 256, for up to 256 entries;
  // index 72 gives 217.
  for (int i = 0; i < kAmpDNASize; ++i) dna[i] = static_cast<std::uint8_t>(3 * i + 1);
  const AmpDNAValues v = DecodeAmpDNA(dna);
  for (int i = 0; i < kAmpDNASize; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i], DecodeDNAByte(i, dna[i]));
  }
  // Preamp stages are 11 entries apart, so index 31 is entry 9 of the third stage (2 * 11 + 9). A
  // shifted or swapped field would pick up another byte.
  EXPECT_EQ(v.preamp[2].bandwidthHz, DecodeDNAByte(31, dna[31]));
  EXPECT_EQ(v.hpfHzMin, DecodeDNAByte(44, dna[44]));
  EXPECT_EQ(v.trebleHzMax, DecodeDNAByte(59, dna[59]));
  EXPECT_EQ(v.powerGainDb, DecodeDNAByte(60, dna[60]));
  EXPECT_EQ(v.presenceGainMaxDb, DecodeDNAByte(72, dna[72]));
}

TEST(AmpDNA, TableTextsKeepTheirAligningBlanks) {
  const struct {
    int index;
    const char* name;
    const char* unit;
  } rows[] = {
      {0, "PREAMP 1: AC COUPLING", "Hz"},        {3, "PREAMP 1:  TUBE: GAIN", "dB"},
      {14, "PREAMP 2:  TUBE: GAIN", "dB"},       {29, "PREAMP 3:  TUBE: CUT-OFF SHARP", "%"},
      {43, "PREAMP 4: GAIN KNOB EFFECT", "%"},   {44, "TONESTACK:    HPF: f0 MIN", "Hz"},
      {46, "TONESTACK:   BASS: GAIN MIN", "dB"}, {52, "TONESTACK:    MID: Q MIN", "."},
      {59, "TONESTACK: TREBLE: f0 MAX", "Hz"},   {61, "POWERAMP: RAIL: POSITIVE", "V"},
      {71, "POWERAMP:  PRESENCE: f0", "Hz"},     {72, "POWERAMP:  PRESENCE: GAIN MAX", "dB"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_STREQ(DNAParameterTable[r.index].name, r.name);
    EXPECT_STREQ(DNAParameterTable[r.index].unit, r.unit);
  }
  for (int stage = 1; stage < kPreampStageCount; ++stage) {
    for (int j = 0; j < kPreampStageSize; ++j) {
      std::string first = DNAParameterTable[j].name;
      // Character 7 is the stage digit in "PREAMP 1". With stage at 1 it becomes 2, and the text
      // must equal the row one stage further on, blanks included.
      first[7] = static_cast<char>('1' + stage);
      EXPECT_EQ(first, DNAParameterTable[kPreampStageSize * stage + j].name);
    }
  }
}

}  // namespace

}  // namespace vorlex
