/*
 * Gives the tests sample AmpDesign values and a check that two of them agree. A test starts from
 * SampleDesign, adds a cabinet with GiveSingleIR or GivePool, sends the design through the code
 * under test and hands the outcome to ExpectSameDesign, which calls ExpectSameRow for pool rows.
 * WithSingleIRAsPool adjusts the expected side where the reader has turned a single IR into a
 * pool. The helpers keep no state between calls.
 */
#pragma once
// Helpers shared by the design tests: whole-file reading and writing,
// sample designs and a field-by-field comparison of designs.

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "design/amp_design.h"
#include "support/temp_folder.h"

namespace vorlex {

using test::TempFolder;

// A file that cannot be opened gives an empty string, so a caller cannot tell it from an empty
// file. Binary mode keeps line endings as stored.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream flushes and closes when it goes out of scope on return, so the caller can read the
// path right away. A failed open or write is not reported.
inline void WriteWholeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A design with every non-cabinet field away from its default.
inline AmpDesign SampleDesign() {
  AmpDesign d;
  MakeDefaultAmpDesign(d);
  d.name = "Glass Bridge";
  d.author = "Vorlex";
  d.createdAt = "2025-03-04T05:06:07Z";
  d.description = "Two lines\nwith \"quotes\" and a tab\t.";
  // 37 is odd, so no byte repeats within 256 entries and a shifted or swapped byte shows up. The
  // values start 11, 48, 85; i = 6 gives 233 and i = 7 gives 270, which wraps to 14.
  for (int i = 0; i < kAmpDNASize; ++i) d.dna[i] = static_cast<std::uint8_t>((i * 37 + 11) % 256);
  for (int k = 0; k < kAmpKnobCount; ++k) d.knobs[k] = 10.0 * k + 0.125;
  d.sections = {true, false, true, true, false, true};
  // -0.0 beside 0.0 catches a writer that drops the sign of zero, which ExpectSameDesign sees by
  // comparing bit patterns.
  d.bypassGainDb = {-60.0, 0.5, 0.0, -0.0, 12.25, 60.0};
  d.toneStackPosition = 2;
  d.oversampling = 4;
  d.amplifierEnabled = false;
  d.inputGainDb = -3.5;
  d.outputGainDb = -120.0;
  d.script = "slider: \"Drive\"\ngain = x\n";
  d.playerControlValues = {0.0, 42.5, 100.0};
  d.cabSimEnabled = true;
  d.cabSimVolume = 0.5;
  return d;
}

// With scale 1 the samples run 0.731, -0.3655, 0.2437 and so on. Neighbours differ in sign and
// size, so a dropped or reordered sample is noticed. A count of zero gives an empty vector.
inline std::vector<double> SampleIR(std::size_t count, double scale = 1.0) {
  std::vector<double> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = scale * (i % 2 ? -1.0 : 1.0) / (1.0 + static_cast<double>(i)) * 0.731;
  }
  return samples;
}

// Fills the flat fields with one IR, as the IR import does for an empty pool.
inline void GiveSingleIR(AmpDesign& d, std::size_t count) {
  d.hasCabSimIR = true;
  d.irName = "Closed Back 2x12.wav";
  d.sampleRate = 48000.0;
  d.bitDepth = 24;
  d.floatingPoint = false;
  d.truncationEnabled = true;
  d.truncationSeconds = 0.25;
  d.hpfEnabled = true;
  d.hpfHz = 80.0;
  d.lpfEnabled = true;
  d.lpfHz = 9000.0;
  d.wasTruncated = true;
  d.usedLeftChannel = true;
  d.originalFrames = 250000;
  d.originalChannels = 2;
  d.irSamples = SampleIR(count);
}

// The scale of 0.5 sets these samples apart from those of GiveSingleIR: the first is 0.3655, not
// 0.731. Fields not set here keep the row's defaults.
inline VorlexCabSimIRRow SampleIRRow(const std::string& name, std::size_t count) {
  VorlexCabSimIRRow row;
  row.nodeType = CabSimNodeType::IR;
  row.name = name;
  row.sampleRate = 44100.0;
  row.bitDepth = 16;
  row.originalChannels = 1;
  row.originalFrames = count;
  row.samples = SampleIR(count, 0.5);
  row.gainDb = -3.0;
  row.blend = 0.75;
  row.mptEnabled = true;
  row.hpfEnabled = true;
  row.hpfHz = 60.0;
  row.truncationEnabled = true;
  row.truncationFadeOut = true;
  row.truncationSeconds = 0.5;
  return row;
}

// a and b are indexes into the pool the row will join; GivePool passes 0 and 1. The row gets no
// samples of its own.
inline VorlexCabSimIRRow SampleMixRow(std::int32_t a, std::int32_t b) {
  VorlexCabSimIRRow row;
  row.nodeType = CabSimNodeType::MIX;
  row.name = "MIX 1";
  row.sampleRate = 48000.0;
  row.mixInputA = a;
  row.mixInputB = b;
  row.mixPosition = 0.25;
  row.outEnabled = true;
  return row;
}

// A pool of two chained IR rows and a MIX of them, mirrored into the flat fields as the
// IR pool actions keep it.
inline void GivePool(AmpDesign& d) {
  // Rows refer to each other by index, so the pool must start empty for the indexes 0 and 1 below
  // to hit the intended rows.
  d.cabSimPool.clear();
  d.cabSimPool.push_back(SampleIRRow("Room.wav", 5));
  VorlexCabSimIRRow second = SampleIRRow("Close \xC3\xA9 mic.wav", 3);
  second.inputIndex = 0;
  second.outEnabled = false;
  second.skipNormalization = true;
  second.phaseInverted = true;
  d.cabSimPool.push_back(second);
  d.cabSimPool.push_back(SampleMixRow(0, 1));
  // Taken after the last push_back, because growing the vector may move its rows and leave the
  // reference dangling.
  const VorlexCabSimIRRow& first = d.cabSimPool[0];
  d.hasCabSimIR = true;
  d.irSamples = first.samples;
  d.irName = first.name;
  d.sampleRate = first.sampleRate;
  d.bitDepth = static_cast<std::uint32_t>(first.bitDepth);
  d.floatingPoint = first.floatingPoint;
  d.originalChannels = static_cast<std::uint32_t>(first.originalChannels);
  d.originalFrames = first.originalFrames;
  d.wasTruncated = first.wasTruncated;
  d.usedLeftChannel = first.usedLeftChannel;
  d.hpfEnabled = first.hpfEnabled;
  d.hpfHz = first.hpfHz;
  d.lpfEnabled = first.lpfEnabled;
  d.lpfHz = first.lpfHz;
  d.truncationEnabled = first.truncationEnabled;
  d.truncationSeconds = first.truncationSeconds;
}

// Doubles compared by bit pattern, so that -0.0 and 0.0 differ.
#define VORLEX_EXPECT_SAME_DOUBLE(a, b) \
  EXPECT_EQ(std::bit_cast<std::uint64_t>(double(a)), std::bit_cast<std::uint64_t>(double(b))) << #a

// The samples vector compares with ==, where -0.0 equals 0.0; the scalar doubles go by bits.
inline void ExpectSameRow(const VorlexCabSimIRRow& a, const VorlexCabSimIRRow& b) {
  EXPECT_EQ(a.nodeType, b.nodeType);
  EXPECT_EQ(a.name, b.name);
  VORLEX_EXPECT_SAME_DOUBLE(a.sampleRate, b.sampleRate);
  EXPECT_EQ(a.bitDepth, b.bitDepth);
  EXPECT_EQ(a.floatingPoint, b.floatingPoint);
  EXPECT_EQ(a.originalChannels, b.originalChannels);
  EXPECT_EQ(a.originalFrames, b.originalFrames);
  EXPECT_EQ(a.wasTruncated, b.wasTruncated);
  EXPECT_EQ(a.usedLeftChannel, b.usedLeftChannel);
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_EQ(a.inputIndex, b.inputIndex);
  EXPECT_EQ(a.mixInputA, b.mixInputA);
  EXPECT_EQ(a.mixInputB, b.mixInputB);
  VORLEX_EXPECT_SAME_DOUBLE(a.mixPosition, b.mixPosition);
  EXPECT_EQ(a.outEnabled, b.outEnabled);
  EXPECT_EQ(a.mptEnabled, b.mptEnabled);
  EXPECT_EQ(a.skipNormalization, b.skipNormalization);
  EXPECT_EQ(a.phaseInverted, b.phaseInverted);
  VORLEX_EXPECT_SAME_DOUBLE(a.blend, b.blend);
  VORLEX_EXPECT_SAME_DOUBLE(a.gainDb, b.gainDb);
  EXPECT_EQ(a.hpfEnabled, b.hpfEnabled);
  EXPECT_EQ(a.lpfEnabled, b.lpfEnabled);
  EXPECT_EQ(a.truncationEnabled, b.truncationEnabled);
  EXPECT_EQ(a.truncationFadeOut, b.truncationFadeOut);
  VORLEX_EXPECT_SAME_DOUBLE(a.hpfHz, b.hpfHz);
  VORLEX_EXPECT_SAME_DOUBLE(a.lpfHz, b.lpfHz);
  VORLEX_EXPECT_SAME_DOUBLE(a.truncationSeconds, b.truncationSeconds);
}

// Compares member by member, so a failure names the field that differs. A new AmpDesign field
// stays unchecked until it gets a line here.
inline void ExpectSameDesign(const AmpDesign& a, const AmpDesign& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.author, b.author);
  EXPECT_EQ(a.createdAt, b.createdAt);
  EXPECT_EQ(a.description, b.description);
  EXPECT_EQ(a.dna, b.dna);
  for (int k = 0; k < kAmpKnobCount; ++k) VORLEX_EXPECT_SAME_DOUBLE(a.knobs[k], b.knobs[k]);
  EXPECT_EQ(a.sections, b.sections);
  for (int s = 0; s < kAmpSectionCount; ++s)
    VORLEX_EXPECT_SAME_DOUBLE(a.bypassGainDb[s], b.bypassGainDb[s]);
  EXPECT_EQ(a.toneStackPosition, b.toneStackPosition);
  EXPECT_EQ(a.oversampling, b.oversampling);
  EXPECT_EQ(a.amplifierEnabled, b.amplifierEnabled);
  VORLEX_EXPECT_SAME_DOUBLE(a.inputGainDb, b.inputGainDb);
  VORLEX_EXPECT_SAME_DOUBLE(a.outputGainDb, b.outputGainDb);
  EXPECT_EQ(a.script, b.script);
  EXPECT_EQ(a.playerControlValues, b.playerControlValues);
  EXPECT_EQ(a.hasCabSimIR, b.hasCabSimIR);
  EXPECT_EQ(a.cabSimEnabled, b.cabSimEnabled);
  VORLEX_EXPECT_SAME_DOUBLE(a.cabSimVolume, b.cabSimVolume);
  EXPECT_EQ(a.hpfEnabled, b.hpfEnabled);
  EXPECT_EQ(a.lpfEnabled, b.lpfEnabled);
  VORLEX_EXPECT_SAME_DOUBLE(a.hpfHz, b.hpfHz);
  VORLEX_EXPECT_SAME_DOUBLE(a.lpfHz, b.lpfHz);
  EXPECT_EQ(a.irName, b.irName);
  VORLEX_EXPECT_SAME_DOUBLE(a.sampleRate, b.sampleRate);
  EXPECT_EQ(a.bitDepth, b.bitDepth);
  EXPECT_EQ(a.floatingPoint, b.floatingPoint);
  EXPECT_EQ(a.truncationEnabled, b.truncationEnabled);
  VORLEX_EXPECT_SAME_DOUBLE(a.truncationSeconds, b.truncationSeconds);
  EXPECT_EQ(a.wasTruncated, b.wasTruncated);
  EXPECT_EQ(a.usedLeftChannel, b.usedLeftChannel);
  EXPECT_EQ(a.originalFrames, b.originalFrames);
  EXPECT_EQ(a.originalChannels, b.originalChannels);
  EXPECT_EQ(a.irSamples, b.irSamples);
  // Stops on a size mismatch, since the loop could otherwise index past the end of the shorter
  // pool. ASSERT leaves this function but not the calling test.
  ASSERT_EQ(a.cabSimPool.size(), b.cabSimPool.size());
  for (std::size_t i = 0; i < a.cabSimPool.size(); ++i) {
    SCOPED_TRACE("pool row " + std::to_string(i));
    ExpectSameRow(a.cabSimPool[i], b.cabSimPool[i]);
  }
}

// The single IR of `d` as the reader turns it into a one-row pool.
inline AmpDesign WithSingleIRAsPool(AmpDesign d) {
  VorlexCabSimIRRow row;
  row.name = d.irName;
  row.sampleRate = d.sampleRate;
  row.bitDepth = static_cast<std::int32_t>(d.bitDepth);
  row.floatingPoint = d.floatingPoint;
  row.originalChannels = static_cast<std::int32_t>(d.originalChannels);
  row.originalFrames = d.originalFrames;
  row.wasTruncated = d.wasTruncated;
  row.usedLeftChannel = d.usedLeftChannel;
  row.samples = d.irSamples;
  row.hpfEnabled = d.hpfEnabled;
  row.hpfHz = d.hpfHz;
  row.lpfEnabled = d.lpfEnabled;
  row.lpfHz = d.lpfHz;
  row.truncationEnabled = d.truncationEnabled;
  row.truncationSeconds = d.truncationSeconds;
  d.cabSimPool = {row};
  return d;
}

}  // namespace vorlex
