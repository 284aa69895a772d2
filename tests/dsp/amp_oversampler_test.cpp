#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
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

}  // namespace

}  // namespace vorlex
