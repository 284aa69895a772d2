// DesignPlayer, the design as the render program and the factory-design tests play it: like
// the plug-in it starts from a settled amplifier, so silence in is silence out from the first
// sample on, at every oversampling factor.

#include "plugin/design_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "design/amp_design.h"

namespace vorlex {

namespace {

TEST(DesignPlayer, SilenceStaysSilentFromTheFirstSample) {
  for (const int oversampling : {1, 2, 4, 8}) {
    SCOPED_TRACE(oversampling);
    AmpDesign design;
    MakeDefaultAmpDesign(design);
    design.oversampling = oversampling;
    DesignPlayer player(design, 48000.0);
    std::vector<double> block(64);
    double peak = 0;
    for (int i = 0; i < 375; ++i) {  // 0.5 s
      std::fill(block.begin(), block.end(), 0.0);
      player.Process(block.data(), static_cast<int>(block.size()));
      for (double v : block) peak = std::max(peak, std::fabs(v));
    }
    EXPECT_LT(peak, 1e-5) << "the amplifier's power-on transient reaches the output";
  }
}

}  // namespace

}  // namespace vorlex
