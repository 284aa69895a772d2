// The factory designs of resources/Presets as a player meets them: each loads, has a player
// page of two to five controls, is an amplifier of its own, and played by a guitar at a
// normal level it stays below the output clipper at a level close to the others'.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "design/amp_design.h"
#include "design/controls_script.h"
#include "dsp/amp_dna.h"
#include "plugin/design_player.h"
#include "plugin/player_controls.h"
#include "support/factory_designs.h"

namespace vorlex {

namespace {

constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// A DI guitar string picked once: 3 s of a slightly inharmonic string whose upper partials
// die away faster, with a 2 ms attack, peaking at -6 dBFS. On the open A string (110 Hz) its
// RMS is about -26 dBFS.
std::vector<double> GuitarPluck(double fundamentalHz) {
  std::vector<double> out(static_cast<std::size_t>(3.0 * kRate), 0.0);
  const double decaySeconds = 0.45, pickPosition = 0.2;
  for (int h = 1; h <= 30; ++h) {
    const double hz = fundamentalHz * h * std::sqrt(1.0 + 0.0004 * h * h);
    if (hz > 0.45 * kRate) break;
    const double amplitude = std::sin(h * kPi * pickPosition) / h;
    const double decay = std::exp(-(1.0 + 0.25 * (h - 1)) / (decaySeconds * kRate));
    const double step = 2.0 * kPi * hz / kRate;
    double envelope = amplitude;
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] += envelope * std::sin(step * static_cast<double>(i));
      envelope *= decay;
    }
  }
  const std::size_t attack = static_cast<std::size_t>(0.002 * kRate);
  for (std::size_t i = 0; i < attack; ++i)
    out[i] *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / attack);
  double peak = 0;
  for (double v : out) peak = std::max(peak, std::fabs(v));
  for (double& v : out) v *= std::pow(10.0, -6.0 / 20.0) / peak;
  return out;
}

struct Level {
  double peakDb = 0, rmsDb = 0;
};

Level LevelOf(const std::vector<double>& samples) {
  double peak = 0, sum = 0;
  for (double v : samples) {
    peak = std::max(peak, std::fabs(v));
    sum += v * v;
  }
  return {20.0 * std::log10(peak), 10.0 * std::log10(sum / static_cast<double>(samples.size()))};
}

// The design played as the plug-in plays it, in blocks of 64, without the output clipper.
std::vector<double> Play(const AmpDesign& design, std::vector<double> samples) {
  DesignPlayer player(design, kRate);
  for (std::size_t at = 0; at < samples.size(); at += 64) {
    const int n = static_cast<int>(std::min<std::size_t>(64, samples.size() - at));
    player.Process(samples.data() + at, n);
  }
  return samples;
}

using test::FactoryDesign;
using test::ReadFactoryDesigns;

TEST(FactoryDesigns, EachHasAPlayerPageOfTwoToFiveControls) {
  const auto designs = ReadFactoryDesigns();
  ASSERT_EQ(designs.size(), 5u);
  for (const FactoryDesign& d : designs) {
    SCOPED_TRACE(d.file);
    ControlsScript script;
    EXPECT_TRUE(ParseControlsScript(d.design.script, script))
        << "line " << script.errorLine << ": " << script.error;
    EXPECT_GE(script.controls.size(), 2u);
    EXPECT_LE(script.controls.size(), 5u);
    EXPECT_EQ(d.design.playerControlValues.size(), script.controls.size());
    ASSERT_FALSE(script.controls.empty());
    // The main control follows an expression pedal.
    EXPECT_TRUE(script.controls[0].hasMidiCC);
    EXPECT_EQ(script.controls[0].midiCC, 11);
    EXPECT_FALSE(d.design.description.empty());
    EXPECT_NE(d.design.name, "Untitled");

    // At the values saved with it the player page plays the amplifier the design page
    // shows, so the levels below are those of the design as saved.
    std::vector<double> values = d.design.playerControlValues;
    FitPlayerControlValues(script, values);
    EXPECT_EQ(values, d.design.playerControlValues);
    const AmpDesign effective = MakeEffectiveDesign(d.design, script, values, -1, -1);
    EXPECT_EQ(effective.dna, d.design.dna);
    for (int k = 0; k < kAmpKnobCount; ++k)
      EXPECT_NEAR(effective.knobs[k], d.design.knobs[k], 1e-9) << AmpKnobName(k);
    EXPECT_EQ(effective.sections, d.design.sections);
    EXPECT_EQ(effective.inputGainDb, d.design.inputGainDb);
    EXPECT_EQ(effective.outputGainDb, d.design.outputGainDb);
  }
}

TEST(FactoryDesigns, EachIsItsOwnAmplifier) {
  const auto designs = ReadFactoryDesigns();
  struct Block {
    const char* name;
    int first, count;
  };
  const Block blocks[] = {{"preamp stages", 0, 44}, {"tone stack", 44, 16}, {"power amp", 60, 13}};
  for (std::size_t a = 0; a < designs.size(); ++a) {
    for (std::size_t b = a + 1; b < designs.size(); ++b) {
      for (const Block& block : blocks) {
        SCOPED_TRACE(designs[a].file + " and " + designs[b].file + ": " + block.name);
        const auto& x = designs[a].design.dna;
        const auto& y = designs[b].design.dna;
        EXPECT_FALSE(std::equal(x.begin() + block.first, x.begin() + block.first + block.count,
                                y.begin() + block.first));
      }
    }
  }
}

// The open A string at -6 dBFS peak: no design reaches the output clipper (-1 dBFS at most)
// and their RMS levels lie within 4 dB, so switching designs does not jump in loudness.
TEST(FactoryDesigns, AGuitarAtNormalLevelStaysBelowTheClipperAndTheDesignsMatchInLevel) {
  const std::vector<double> pluck = GuitarPluck(110.0);
  const Level input = LevelOf(pluck);
  ASSERT_NEAR(input.peakDb, -6.0, 1e-9);
  ASSERT_NEAR(input.rmsDb, -26.0, 0.5);

  double lowestRms = 1e9, highestRms = -1e9;
  for (const FactoryDesign& d : ReadFactoryDesigns()) {
    SCOPED_TRACE(d.file);
    const Level out = LevelOf(Play(d.design, pluck));
    EXPECT_LE(out.peakDb, -1.0) << "the output clipper is reached";
    lowestRms = std::min(lowestRms, out.rmsDb);
    highestRms = std::max(highestRms, out.rmsDb);
  }
  EXPECT_LE(highestRms - lowestRms, 4.0);
}

// Low and high strings at the same peak: the bright designs stay below the clipper too.
TEST(FactoryDesigns, EveryStringAtNormalLevelStaysBelowTheClipper) {
  const auto designs = ReadFactoryDesigns();
  for (const double hz : {82.41, 196.0, 329.63, 659.26}) {
    const std::vector<double> pluck = GuitarPluck(hz);
    for (const FactoryDesign& d : designs) {
      SCOPED_TRACE(d.file + " at " + std::to_string(hz) + " Hz");
      EXPECT_LE(LevelOf(Play(d.design, pluck)).peakDb, -1.0);
    }
  }
}

// The clean design stays clean and the lead saturates: a pluck 20 dB softer comes out 20 dB
// softer from Clean Glass (within 1 dB), while Molten Lead compresses it by more than 10 dB.
TEST(FactoryDesigns, TheCleanDesignIsCleanAndTheLeadSaturates) {
  const std::vector<double> pluck = GuitarPluck(110.0);
  std::vector<double> soft = pluck;
  for (double& v : soft) v *= 0.1;
  const struct {
    const char* file;
    double minCompressionDb, maxCompressionDb;
  } cases[] = {{"Clean Glass.vrx", -1.0, 1.0}, {"Molten Lead.vrx", 10.0, 20.0}};
  const auto designs = ReadFactoryDesigns();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto d = std::find_if(designs.begin(), designs.end(),
                                [&](const FactoryDesign& f) { return f.file == c.file; });
    ASSERT_NE(d, designs.end());
    const double compression =
        20.0 - (LevelOf(Play(d->design, pluck)).rmsDb - LevelOf(Play(d->design, soft)).rmsDb);
    EXPECT_GE(compression, c.minCompressionDb);
    EXPECT_LE(compression, c.maxCompressionDb);
  }
}

}  // namespace

}  // namespace vorlex
