#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/biquad.h"
#include "dsp/oversampler.h"

namespace vorlex {

namespace {

double CascadeMagnitude(const OversamplingFilter& filter, double hz, double rate) {
  double magnitude = 1;
  for (int j = 0; j < OversamplingFilter::kSectionCount; ++j) {
    magnitude *= BiquadMagnitude(filter.Section(j).TargetCoefficients(), hz, rate);
  }
  return magnitude;
}

TEST(OversamplingFilter, RefusesDesignsItCannotMake) {
  struct Case {
    double baseRate, cutoffHz;
    int factor;
    bool accepted;
  };
  const Case cases[] = {
      {48000, 16000, 2, true},
      {48000, 18000, 8, true},
      {48000, 16000, 1, false},
      {48000, 16000, 9, false},
      {0, 16000, 2, false},
      {-48000, 16000, 2, false},
      // cutoff at or above factor * rate / 2.1: 16000 Hz needs more than 33600 Hz
      {16800, 16000, 2, false},
      {16801, 16000, 2, true},
      {18000, 18000, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.baseRate << " Hz, " << c.cutoffHz << " Hz, " << c.factor << "x");
    OversamplingFilter filter;
    EXPECT_EQ(filter.Design(c.baseRate, c.cutoffHz, c.factor), c.accepted);
    EXPECT_EQ(filter.IsDesignedFor(c.baseRate, c.factor), c.accepted);
  }
}

TEST(OversamplingFilter, IsA22ndOrderButterworthLowPass) {
  OversamplingFilter filter;
  ASSERT_TRUE(filter.Design(48000, 16000, 4));
  for (int j = 0; j < OversamplingFilter::kSectionCount; ++j) {
    EXPECT_DOUBLE_EQ(filter.SectionQ(j), 1 / (2 * std::cos((2 * j + 1) * std::numbers::pi / 44)));
  }
  const double rate = 192000;
  EXPECT_NEAR(CascadeMagnitude(filter, 16000, rate), std::sqrt(0.5), 0.02);
  EXPECT_NEAR(CascadeMagnitude(filter, 8000, rate), 1.0, 1e-3);
  // Beyond the cutoff the response falls by about 132 dB per octave.
  EXPECT_LT(20 * std::log10(CascadeMagnitude(filter, 32000, rate)), -110);
}

// The filter runs its sections from copies of their coefficients; the result is that of the
// designed sections run one after the other.
TEST(OversamplingFilter, ProcessesLikeItsDesignedSections) {
  OversamplingFilter filter;
  ASSERT_TRUE(filter.Design(44100, 18000, 2));
  std::vector<Biquad> sections;
  for (int j = 0; j < OversamplingFilter::kSectionCount; ++j) {
    sections.push_back(filter.Section(j));
    sections.back().ClearState();
  }
  for (int i = 0; i < 2000; ++i) {
    const double x = std::sin(0.37 * i) + (i % 97 == 0 ? 1.0 : 0.0);
    double expected = x;
    for (Biquad& s : sections) expected = s.Process(expected);
    ASSERT_NEAR(filter.Process(x), expected, 1e-12) << i;
  }
}

TEST(OversamplingFilter, GroupProcessingEqualsSampleBySample) {
  OversamplingFilter bySample, byGroup;
  ASSERT_TRUE(bySample.Design(48000, 16000, 8));
  ASSERT_TRUE(byGroup.Design(48000, 16000, 8));
  for (int i = 0; i < 500; ++i) {
    double group[8];
    const int count = 1 + i % 8;
    for (int j = 0; j < count; ++j) group[j] = std::sin(0.11 * i + j);
    double expected[8];
    for (int j = 0; j < count; ++j) expected[j] = bySample.Process(group[j]);
    byGroup.ProcessGroup(group, count);
    for (int j = 0; j < count; ++j) ASSERT_EQ(group[j], expected[j]) << i << " " << j;
  }
}

// The group maps are the cascade itself, to rounding, at every factor and at rates where
// the poles lie closest to 1, in every version of the inner loop, over long runs (no drift) and at
// input levels far beyond full scale: the held input against the group of equal samples, and the
// first output of a group against the cascade run over it.
TEST(OversamplingFilter, GroupMapsEqualTheCascadeToRounding) {
  struct Case {
    double rate;
    int factor;
  };
  for (int version = 0; version < 3; ++version) {
    if (!OversamplingFilter().UseGroupMapVersion(version)) continue;
    for (Case c : {Case{44100, 2}, Case{48000, 3}, Case{48000, 4}, Case{48000, 8}, Case{96000, 5},
                   Case{192000, 8}}) {
      SCOPED_TRACE(testing::Message()
                   << "version " << version << " " << c.rate << " x" << c.factor);
      OversamplingFilter cascadeUp, mappedUp, cascadeDown, mappedDown;
      mappedUp.UseGroupMapVersion(version);
      mappedDown.UseGroupMapVersion(version);
      ASSERT_TRUE(cascadeUp.Design(c.rate, 16000, c.factor));
      ASSERT_TRUE(mappedUp.Design(c.rate, 16000, c.factor));
      ASSERT_TRUE(cascadeDown.Design(c.rate, 18000, c.factor));
      ASSERT_TRUE(mappedDown.Design(c.rate, 18000, c.factor));
      std::mt19937 rng(static_cast<unsigned>(c.rate) + c.factor);
      std::uniform_real_distribution<double> noise(-1.0, 1.0);
      for (int i = 0; i < 20000; ++i) {
        const double x = (i % 5000 < 2500 ? 100.0 : 1.0) * noise(rng);
        double group[8], held[8];
        for (int j = 0; j < c.factor; ++j) group[j] = x;
        cascadeUp.ProcessGroup(group, c.factor);
        mappedUp.ProcessHeld(x, held);
        for (int j = 0; j < c.factor; ++j) ASSERT_NEAR(held[j], group[j], 1e-10) << i << " " << j;
        double in[8];
        for (int j = 0; j < c.factor; ++j) in[j] = group[j] * std::sin(i + j);
        const double first = mappedDown.ProcessKeepFirst(in);
        cascadeDown.ProcessGroup(in, c.factor);
        ASSERT_NEAR(first, in[0], 1e-10) << i;
      }
    }
  }
}

// A new design starts the group maps from silence, whatever ran before it.
TEST(OversamplingFilter, RedesignClearsTheGroupState) {
  OversamplingFilter filter;
  ASSERT_TRUE(filter.Design(48000, 16000, 4));
  double out[8];
  for (int i = 0; i < 100; ++i) filter.ProcessHeld(1.0, out);
  ASSERT_TRUE(filter.Design(48000, 16000, 8));
  filter.ProcessHeld(0.0, out);
  for (int j = 0; j < 8; ++j) EXPECT_EQ(out[j], 0.0) << j;
  const double silence[8] = {};
  EXPECT_EQ(filter.ProcessKeepFirst(silence), 0.0);
}

}  // namespace

}  // namespace vorlex
