// The signal-flow graph of the IR pool: validity, layers and routing points, ordering that
// keeps columns apart, ports and wires, and a 64-row pool that stays inside its box.

#include "composer/signal_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vorlex {

namespace {

// An input of -1 means the INPUT terminal, and 0 or more the index of another row. out says
// whether the row also feeds OUT, which it may do besides feeding other rows.
VorlexCabSimIRRow IR(int input, bool out = true) {
  VorlexCabSimIRRow row;
  row.nodeType = CabSimNodeType::IR;
  row.inputIndex = input;
  row.outEnabled = out;
  return row;
}

// Both inputs follow the same numbering as in IR(), and either may be -1.
VorlexCabSimIRRow Mix(int a, int b, bool out = true) {
  VorlexCabSimIRRow row;
  row.nodeType = CabSimNodeType::MIX;
  row.mixInputA = a;
  row.mixInputB = b;
  row.outEnabled = out;
  return row;
}

// With a scale of 1, the pixel distances in the tests below can be read as they stand.
constexpr float kLeft = 100, kRight = 1100, kTop = 50, kScale = 1, kInputWidth = 50;

FlowGeometry Geometry(const std::vector<VorlexCabSimIRRow>& rows, const FlowLayout& layout) {
  return ComputeFlowGeometry(layout, rows, kLeft, kRight, kTop, kScale, kInputWidth);
}

// An invalid graph still gets a layout, so it can be placed without following its references: one
// layer, with row r at position r. Order in the pool does not matter for validity, as the reversed
// chain shows.
TEST(SignalFlowValidity, BadReferencesAndCyclesFallBackToOneLayer) {
  struct Case {
    const char* name;
    std::vector<VorlexCabSimIRRow> rows;
    bool valid;
  };
  const Case cases[] = {
      {"self reference", {IR(-1), IR(1)}, false},
      {"index past the end", {IR(2), IR(-1)}, false},
      {"index below -1", {IR(-1), IR(-3)}, false},
      {"two mixes feeding each other", {Mix(1, -1), Mix(0, -1)}, false},
      {"chain in reverse order", {IR(1), IR(2), IR(-1)}, true},
  };
  for (const Case& c : cases) {
    const FlowLayout layout = LayoutFlowGraph(c.rows);
    EXPECT_EQ(layout.valid, c.valid) << c.name;
    if (!c.valid) {
      EXPECT_EQ(layout.layerCount, 1) << c.name;
      EXPECT_EQ(layout.widest, static_cast<int>(c.rows.size())) << c.name;
      for (std::size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(layout.position[r], r) << c.name;
    }
  }
  const FlowLayout reversed = LayoutFlowGraph({IR(1), IR(2), IR(-1)});
  // Row 2 reads the INPUT and gets layer 0, row 1 reads row 2 and gets 1, row 0 reads row 1 and
  // gets 2.
  EXPECT_EQ(reversed.rowLayer, (std::vector<int>{2, 1, 0}));
}

TEST(SignalFlowLayout, SingleRowGoesStraightThrough) {
  const std::vector<VorlexCabSimIRRow> rows = {IR(-1)};
  const FlowLayout layout = LayoutFlowGraph(rows);
  ASSERT_TRUE(layout.valid);
  EXPECT_EQ(layout.layerCount, 1);
  // One node for the row itself: neither wire crosses another layer, so no routing points are
  // added.
  EXPECT_EQ(layout.nodes.size(), 1u);
  const FlowGeometry g = Geometry(rows, layout);
  // The wire from the INPUT comes first, then the one to OUT. In a wire, sourceRow -1 stands for
  // the INPUT and targetRow -1 for OUT.
  ASSERT_EQ(g.wires.size(), 2u);
  EXPECT_EQ(g.wires[0].sourceRow, -1);
  EXPECT_TRUE(g.wires[0].points.empty());
  EXPECT_FLOAT_EQ(g.wires[0].endX, g.rowRects[0].L);
  EXPECT_FLOAT_EQ(g.inputY, g.rowRects[0].MH());
  EXPECT_EQ(g.wires[1].targetRow, -1);
  // A lone wire to OUT ends 5 pixels before the output box instead of on a bus, and its last
  // approach starts 18 pixels before that end.
  EXPECT_FLOAT_EQ(g.wires[1].endX, g.outputRect.L - 5 * kScale);
  EXPECT_FLOAT_EQ(g.wires[1].approachX, g.wires[1].endX - 18 * kScale);
}

TEST(SignalFlowLayout, OutChainsAndTheBus) {
  // Row 1 takes row 0; row 2 takes the INPUT; rows 1 and 2 go to OUT.
  const std::vector<VorlexCabSimIRRow> rows = {IR(-1, false), IR(0), IR(-1)};
  const FlowLayout layout = LayoutFlowGraph(rows);
  ASSERT_TRUE(layout.valid);
  EXPECT_EQ(layout.rowLayer, (std::vector<int>{0, 1, 0}));
  // Row 2 sits in layer 0, so its way to OUT has to pass layer 1 and gets one routing point there.
  // Row 1 is already in the last layer and needs none.
  ASSERT_EQ(layout.outChains[2].size(), 1u);
  EXPECT_EQ(layout.nodeLayer[layout.outChains[2][0]], 1);
  EXPECT_EQ(layout.outRowOfPoint[layout.outChains[2][0]], 2);
  EXPECT_TRUE(layout.outChains[1].empty());
  const FlowGeometry g = Geometry(rows, layout);
  int busWires = 0;
  for (const ComposerWire& w : g.wires) {
    if (w.targetRow != -1) continue;
    ++busWires;
    // With two rows feeding OUT, the wires end on the shared bus. Row 0 has its output off and
    // adds no wire here.
    EXPECT_FLOAT_EQ(w.endX, g.busX);
  }
  EXPECT_EQ(busWires, 2);
  // Row 0's wires share one stub.
  for (const ComposerWire& w : g.wires) {
    if (w.sourceRow == 0) EXPECT_LE(w.stubX - w.startX, 12 * kScale + 1e-4);
  }
}

TEST(SignalFlowLayout, ColumnsStayOrderedAndOneUnitApart) {
  // A fan-out and a mix tree with routing points.
  const std::vector<VorlexCabSimIRRow> rows = {IR(-1), IR(0),     IR(0), Mix(1, 2),
                                               IR(-1), Mix(3, 4), IR(5), IR(-1, false)};
  // The layers come out as 0, 1, 1, 2, 0, 3, 4, 0. Row 4 in layer 0 feeds row 5 in layer 3, so
  // that link crosses layers 1 and 2.
  const FlowLayout layout = LayoutFlowGraph(rows);
  ASSERT_TRUE(layout.valid);
  // A layer lists its nodes, rows and routing points alike, by ascending position. Neighbours need
  // a full unit between them, and all stay within 0 to widest - 1; 1e-9 allows for rounding.
  for (const std::vector<int>& layer : layout.layers) {
    for (std::size_t k = 0; k < layer.size(); ++k) {
      EXPECT_GE(layout.position[layer[k]], -1e-9);
      EXPECT_LE(layout.position[layer[k]], layout.widest - 1 + 1e-9);
      if (k > 0) {
        EXPECT_GE(layout.position[layer[k]] - layout.position[layer[k - 1]], 1.0 - 1e-9);
      }
    }
  }
}

TEST(SignalFlowPorts, MixPortsFollowTheirSources) {
  // Row 2 mixes A = row 1 and B = row 0; when row 0 sits above row 1, B takes the upper port.
  const std::vector<VorlexCabSimIRRow> rows = {IR(-1), IR(-1), Mix(1, 0)};
  const FlowLayout layout = LayoutFlowGraph(rows);
  const FlowGeometry g = Geometry(rows, layout);
  // Which row ends up higher is left to the layout; the test only demands that the ports agree
  // with it. portY holds A at index 0 and B at index 1.
  const bool bAbove = g.rowRects[0].MH() < g.rowRects[1].MH();
  EXPECT_EQ(g.portY[2][1] < g.portY[2][0], bAbove);

  // Both inputs from the INPUT: two wires, the terminal at the mean of the two ports.
  const std::vector<VorlexCabSimIRRow> mix = {Mix(-1, -1)};
  const FlowGeometry m = Geometry(mix, LayoutFlowGraph(mix));
  int inputWires = 0;
  for (const ComposerWire& w : m.wires) inputWires += w.sourceRow == -1;
  EXPECT_EQ(inputWires, 2);
  EXPECT_NEAR(m.inputY, 0.5f * (m.portY[0][0] + m.portY[0][1]), 1e-4);
}

TEST(SignalFlowGeometry, SixtyFourRowsStayInsideTheBox) {
  std::vector<VorlexCabSimIRRow> chain, fan;
  for (int r = 0; r < 64; ++r) {
    // Row 0 gets input -1, the INPUT, and only row 63 feeds OUT. The chain has 64 layers of one
    // row and strains the width; the fan has one layer of 64 and strains the height.
    chain.push_back(IR(r - 1, r == 63));
    fan.push_back(IR(-1));
  }
  for (const auto* rows : {&chain, &fan}) {
    const FlowLayout layout = LayoutFlowGraph(*rows);
    ASSERT_TRUE(layout.valid);
    const FlowGeometry g = Geometry(*rows, layout);
    const kit::IRECT box(kLeft, kTop, kRight, kTop + FlowBoxHeight(layout.widest, kScale));
    for (const kit::IRECT& rect : g.rowRects) {
      EXPECT_TRUE(box.Contains(rect)) << rect.L << " " << rect.T << " " << rect.R << " " << rect.B;
    }
    for (const ComposerWire& w : g.wires) {
      for (const auto& [x, y] : w.points) EXPECT_LE(x, kRight);
    }
  }
}

TEST(SignalFlowDrawing, HueColoursAndBezierPoints) {
  // The INPUT: hue 0.08 (sector 0).
  const kit::IColor input = RowHueColour(-1);
  // Hue 0.08 * 6 = 0.48 lies in sector 0, where red equals the value 0.95 and blue is value * (1 -
  // saturation). The casts truncate: 242.25 gives 242 and 53.295 gives 53.
  EXPECT_EQ(input.R, static_cast<int>(0.95 * 255));
  EXPECT_EQ(input.B, static_cast<int>(0.95 * (1 - 0.78) * 255));
  EXPECT_NE(RowHueColour(0), RowHueColour(1));

  const auto points = BezierWirePoints(0, 0, 100, 50, 1, 0, 1);
  // 16 segments, counting both end points.
  ASSERT_EQ(points.size(), 17u);
  EXPECT_FLOAT_EQ(points.front().first, 0);
  EXPECT_FLOAT_EQ(points.back().first, 100);
  EXPECT_FLOAT_EQ(points.back().second, 50);
  // A wire only 0.05 long yields no points, so users of the list have to accept an empty one.
  EXPECT_TRUE(BezierWirePoints(5, 5, 5.05f, 5, 1, 0, 1).empty());
}

}  // namespace

}  // namespace vorlex
