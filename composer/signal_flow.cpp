/*
 * Turns the rows' input slots into a layered drawing of the signal flow, then into rectangles and
 * wires. LayoutFlowGraph checks the slots, gives each row a layer, adds bend points where a
 * connection skips layers, then orders and spaces each layer; ComputeFlowGeometry scales that
 * result to the box. All stages share one FlowLayout, in which row r is also node r and bend
 * points follow the rows. A slot value of -1 means the INPUT, and kEmptySlot means no connection.
 * Both functions need the same rows in the same order, because the geometry indexes the layout by
 * row.
 */
#include "composer/signal_flow.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vorlex {

namespace {

// Both passes run a fixed number of rounds with no convergence test, so the same rows give the
// same picture and the cost stays bounded.
constexpr int kOrderingIterations = 8;
constexpr int kRelaxIterations = 12;

int RowCount(const FlowLayout& layout) {
  return static_cast<int>(layout.rowLayer.size());
}

// Rejects slots outside the row range and rows that feed themselves. Longer loops, such as row 0
// reading row 1 and row 1 reading row 0, pass here and are caught by LayerFlowGraph, which relies
// on this check to index by slot value.
bool SlotsValid(const std::vector<VorlexCabSimIRRow>& rows) {
  const int n = static_cast<int>(rows.size());
  for (int r = 0; r < n; ++r) {
    for (int v : RowInputSlots(rows[r])) {
      if (v == kEmptySlot || v == -1) continue;
      if (v < 0 || v >= n || v == r) return false;
    }
  }
  return true;
}

// Appends a bend point to a layer and returns its node index. nodes, outRowOfPoint and nodeLayer
// grow together because one index addresses all three; position does not grow here, so it has to
// be sized after the last point is added.
int AddPoint(FlowLayout& layout, int layer) {
  const int node = static_cast<int>(layout.nodes.size());
  layout.nodes.push_back(FlowNode{});
  layout.layers[layer].push_back(node);
  layout.outRowOfPoint.push_back(-1);
  layout.nodeLayer.push_back(layer);
  return node;
}

// Records the edge at both ends, since the ordering sweeps read predecessors in one direction and
// successors in the other. A mix fed twice by one adjacent row gets the edge twice, which doubles
// that row's pull.
void Link(FlowLayout& layout, int from, int to) {
  layout.nodes[from].successors.push_back(to);
  layout.nodes[to].predecessors.push_back(from);
}

// Stacks all rows in a single layer in row order, with no edges or bend points, for graphs that
// cannot be layered. The caller fills rowLayer itself, because the layering may have left -1
// entries or never have run.
void Fallback(FlowLayout& layout, int n) {
  layout.valid = false;
  layout.layerCount = n > 0 ? 1 : 0;
  layout.widest = n;
  layout.nodes.assign(n, FlowNode{});
  layout.layers.assign(layout.layerCount, {});
  layout.position.assign(n, 0.0);
  layout.outRowOfPoint.assign(n, -1);
  layout.nodeLayer.assign(n, 0);
  for (int r = 0; r < n; ++r) {
    layout.nodes[r].row = r;
    layout.layers[0].push_back(r);
    layout.position[r] = r;
  }
}

void ResetPositionsToOrder(FlowLayout& layout, const std::vector<int>& layer) {
  for (std::size_t k = 0; k < layer.size(); ++k) layout.position[layer[k]] = static_cast<double>(k);
}

// Reorders one layer by the mean position of its neighbours on one side. All keys are taken before
// any position changes, so the result does not depend on the visiting order. Nodes without
// neighbours use their own position as key, and the stable sort leaves ties in their current
// order.
void SortLayer(FlowLayout& layout, std::vector<int>& layer, bool usePredecessors) {
  std::vector<std::pair<double, int>> keyed;
  keyed.reserve(layer.size());
  for (int node : layer) {
    keyed.emplace_back(NodeBarycentre(layout, node, usePredecessors, layout.position[node]), node);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t k = 0; k < layer.size(); ++k) layer[k] = keyed[k].second;
  ResetPositionsToOrder(layout, layer);
}

float Clamp(float v, float lo, float hi) {
  return std::min(std::max(v, lo), hi);
}

}  // namespace

std::array<int, 2> RowInputSlots(const VorlexCabSimIRRow& row) {
  if (row.nodeType == CabSimNodeType::MIX) return {row.mixInputA, row.mixInputB};
  return {row.inputIndex, kEmptySlot};
}

// True for an empty list, so a graph without rows counts as layered.
bool AllLayersAssigned(const std::vector<int>& layer) {
  return std::all_of(layer.begin(), layer.end(), [](int l) { return l >= 0; });
}

// Places each row one layer after its deepest source, so every edge runs to a higher layer. With
// row 0 reading row 1 and row 1 reading the INPUT, the first pass gives row 1 layer 0 and the
// second gives row 0 layer 1. Rows in a loop, or fed by one, never become ready and keep -1, which
// makes the result false. Slot values must already have passed SlotsValid.
bool LayerFlowGraph(const std::vector<VorlexCabSimIRRow>& rows, std::vector<int>& layer) {
  const int n = static_cast<int>(rows.size());
  layer.assign(n, -1);
  int passes = 0;
  bool assigned = true;
  // A pass that assigns nothing ends the loop, because later passes would find the same state.
  // Otherwise each pass settles at least one row, so n passes are enough.
  while (assigned && passes < n) {
    assigned = false;
    for (int r = 0; r < n; ++r) {
      if (layer[r] >= 0) continue;
      int value = 0;
      bool ready = true;
      for (int v : RowInputSlots(rows[r])) {
        // INPUT and empty slots impose no depth, so a row with only those lands in layer 0.
        if (v < 0) continue;
        if (layer[v] < 0) {
          ready = false;
          break;
        }
        value = std::max(value, layer[v] + 1);
      }
      if (!ready) continue;
      layer[r] = value;
      assigned = true;
    }
    ++passes;
  }
  return AllLayersAssigned(layer);
}

namespace {

// The mean position of the rows whose flag is set (0 when none).
double MeanRowPosition(const FlowLayout& layout, const std::vector<bool>& flags) {
  double sum = 0.0;
  int count = 0;
  for (int r = 0; r < RowCount(layout); ++r) {
    if (!flags[r]) continue;
    sum += layout.position[r];
    ++count;
  }
  return count > 0 ? sum / count : 0.0;
}

}  // namespace

// The INPUT has no node of its own; the mean of the rows it feeds stands in for its position when
// those rows are pulled together. MeanOutRowPosition does the same for the output.
double MeanInputFedPosition(const FlowLayout& layout) {
  return MeanRowPosition(layout, layout.inputFed);
}

double MeanOutRowPosition(const FlowLayout& layout) {
  return MeanRowPosition(layout, layout.outRow);
}

// Averages the neighbours on the chosen side, counting the INPUT as one more predecessor and the
// output as one more successor of the rows attached to them. For example, predecessors at 1 and 2
// on an INPUT-fed row, with the INPUT mean at 0, give 1.
double NodeBarycentre(const FlowLayout& layout, int node, bool usePredecessors, double fallback) {
  const FlowNode& n = layout.nodes[node];
  double sum = 0.0;
  int count = 0;
  for (int other : usePredecessors ? n.predecessors : n.successors) {
    sum += layout.position[other];
    ++count;
  }
  if (n.row >= 0) {
    if (usePredecessors && layout.inputFed[n.row]) {
      sum += MeanInputFedPosition(layout);
      ++count;
    } else if (!usePredecessors && layout.outRow[n.row]) {
      sum += MeanOutRowPosition(layout);
      ++count;
    }
  }
  return count > 0 ? sum / count : fallback;
}

// Each round sweeps forward ordering by predecessors, then back ordering by successors, to reduce
// wire crossings. Layer 0 has no predecessors to follow, so only the backward sweep reorders it.
void BarycentreOrder(FlowLayout& layout) {
  const int layerCount = layout.layerCount;
  for (int iteration = 0; iteration < kOrderingIterations; ++iteration) {
    for (int k = 1; k < layerCount; ++k) SortLayer(layout, layout.layers[k], true);
    for (int k = layerCount - 2; k >= 0; --k) SortLayer(layout, layout.layers[k], false);
  }
}

// Moves a layer's nodes as little as possible, in the least-squares sense, while keeping their
// order and at least one unit between neighbours. Subtracting k from the k-th position turns that
// spacing rule into "offsets must not decrease", and neighbouring blocks that break it are merged
// to their mean. Positions 0.5 and 0.7 have offsets 0.5 and -0.3, which merge to 0.1 and come out
// as 0.1 and 1.1.
void IsotonicLayerSpacing(FlowLayout& layout, const std::vector<int>& layer, double span) {
  struct Block {
    int first, last;
    double sum;
    int count;
    double Mean() const { return sum / count; }
  };
  const int m = static_cast<int>(layer.size());
  std::vector<Block> blocks;
  blocks.reserve(m);
  for (int k = 0; k < m; ++k) {
    blocks.push_back({k, k, layout.position[layer[k]] - k, 1});
    while (blocks.size() >= 2 && blocks[blocks.size() - 2].Mean() > blocks.back().Mean()) {
      const Block last = blocks.back();
      blocks.pop_back();
      Block& before = blocks.back();
      before.last = last.last;
      before.sum += last.sum;
      before.count += last.count;
    }
  }
  // The offset limit keeps the last node at or below span: with span 4 and three nodes, offsets
  // stop at 2 and the last node at 4. Clamping all blocks to the same limits preserves their
  // order.
  const double upper = std::max(0.0, span - (m - 1));
  for (const Block& block : blocks) {
    const double mean = std::clamp(block.Mean(), 0.0, upper);
    for (int k = block.first; k <= block.last; ++k) layout.position[layer[k]] = k + mean;
  }
}

// Pulls each node halfway towards the mean of its neighbours, then restores the spacing in each
// layer. It runs after BarycentreOrder, whose order it keeps.
void RelaxLayerPositions(FlowLayout& layout) {
  const double span = layout.widest - 1;
  const int nodeCount = static_cast<int>(layout.nodes.size());
  std::vector<double> next(nodeCount);
  for (int iteration = 0; iteration < kRelaxIterations; ++iteration) {
    const double meanIn = MeanInputFedPosition(layout);
    const double meanOut = MeanOutRowPosition(layout);
    for (int node = 0; node < nodeCount; ++node) {
      const FlowNode& n = layout.nodes[node];
      double sum = 0.0;
      int count = 0;
      for (int other : n.predecessors) sum += layout.position[other], ++count;
      for (int other : n.successors) sum += layout.position[other], ++count;
      // An OUT chain's point is also drawn to the row the chain started from, which straightens
      // long runs to the output.
      if (layout.outRowOfPoint[node] >= 0) {
        sum += layout.position[layout.outRowOfPoint[node]];
        ++count;
      }
      if (n.row >= 0 && layout.inputFed[n.row]) sum += meanIn, ++count;
      if (n.row >= 0 && layout.outRow[n.row]) sum += meanOut, ++count;
      next[node] =
          count > 0 ? 0.5 * (sum / count) + 0.5 * layout.position[node] : layout.position[node];
    }
    // New positions are collected in next and swapped in together, so every node in a round sees
    // the same old state. Single-node layers can skip the spacing step: averages of positions
    // within 0 to span stay within it.
    layout.position = next;
    for (const std::vector<int>& layer : layout.layers) {
      if (layer.size() >= 2) IsotonicLayerSpacing(layout, layer, span);
    }
  }
}

FlowLayout LayoutFlowGraph(const std::vector<VorlexCabSimIRRow>& rows) {
  FlowLayout layout;
  const int n = static_cast<int>(rows.size());
  layout.inputFed.assign(n, false);
  layout.outRow.assign(n, false);
  layout.slotChains.assign(n, {});
  layout.outChains.assign(n, {});
  for (int r = 0; r < n; ++r) {
    layout.outRow[r] = rows[r].outEnabled;
    for (int v : RowInputSlots(rows[r])) layout.inputFed[r] = layout.inputFed[r] || v == -1;
  }
  if (n == 0) {
    layout.valid = true;
    return layout;
  }
  // The order of the two tests matters, as LayerFlowGraph uses slot values as indices without a
  // range check.
  if (!SlotsValid(rows) || !LayerFlowGraph(rows, layout.rowLayer)) {
    layout.rowLayer.assign(n, 0);
    Fallback(layout, n);
    return layout;
  }
  layout.valid = true;
  layout.layerCount = 1 + *std::max_element(layout.rowLayer.begin(), layout.rowLayer.end());
  layout.layers.assign(layout.layerCount, {});
  layout.nodes.assign(n, FlowNode{});
  layout.outRowOfPoint.assign(n, -1);
  layout.nodeLayer = layout.rowLayer;
  for (int r = 0; r < n; ++r) {
    layout.nodes[r].row = r;
    layout.layers[layout.rowLayer[r]].push_back(r);
  }
  for (int r = 0; r < n; ++r) {
    const std::array<int, 2> slots = RowInputSlots(rows[r]);
    for (int slot = 0; slot < 2; ++slot) {
      const int v = slots[slot];
      if (v == kEmptySlot) continue;
      std::vector<int>& chain = layout.slotChains[r][slot];
      int previous = v;  // -1: the chain starts at the INPUT
      // Adds one point for each layer strictly between source and target, so wires pass through
      // reserved places instead of across rows. From layer 0 to layer 3 the points lie in layers 1
      // and 2; an INPUT chain starts at layer 0.
      for (int k = v < 0 ? 0 : layout.rowLayer[v] + 1; k < layout.rowLayer[r]; ++k) {
        const int point = AddPoint(layout, k);
        if (previous >= 0) Link(layout, previous, point);
        previous = point;
        chain.push_back(point);
      }
      if (previous >= 0) Link(layout, previous, r);
    }
  }
  // OUT rows get a chain through all later layers up to the last, so their wires reach the output
  // side without crossing a row. A row already in the last layer has an empty chain.
  for (int r = 0; r < n; ++r) {
    if (!rows[r].outEnabled) continue;
    int previous = r;
    for (int k = layout.rowLayer[r] + 1; k < layout.layerCount; ++k) {
      const int point = AddPoint(layout, k);
      Link(layout, previous, point);
      layout.outRowOfPoint[point] = r;
      previous = point;
      layout.outChains[r].push_back(point);
    }
  }
  layout.position.assign(layout.nodes.size(), 0.0);
  for (const std::vector<int>& layer : layout.layers) {
    ResetPositionsToOrder(layout, layer);
    layout.widest = std::max(layout.widest, static_cast<int>(layer.size()));
  }
  BarycentreOrder(layout);
  RelaxLayerPositions(layout);
  return layout;
}

// Has to agree with ComputeFlowGeometry's 42 top offset, 30.4 pitch and 22.4 node height, plus 9
// below. Three nodes at scale 1 need 42 + 60.8 + 22.4 + 9 = 134.2.
float FlowBoxHeight(int widest, float scale) {
  return (9.f + 24.f + 9.f + (std::max(widest, 1) - 1) * 30.4f + 22.4f + 9.f) * scale;
}

FlowGeometry ComputeFlowGeometry(const FlowLayout& layout,
                                 const std::vector<VorlexCabSimIRRow>& rows, float left,
                                 float right, float top, float scale, float inputTextWidth) {
  const float s = scale;
  FlowGeometry g;
  const int n = RowCount(layout);
  const int layerCount = layout.layerCount;
  g.x0 = left + inputTextWidth + 41.5f * s;
  g.xr = right - 9.f * s - 152.f * s;
  const float avail = std::max(1.f, g.xr - 20.f * s - g.x0);
  // Aims at row boxes 120 units wide, as each box is its column's share minus two gaps. With 600
  // available, three layers and scale 1, the share is 200, the gap 40, nodeWidth 160, and the box
  // 160 - 40 = 120.
  g.gap =
      Clamp(((layerCount > 0 ? avail / layerCount : avail) - 120.f * s) / 2.f, 15.f * s, 48.f * s);
  // Many layers in a narrow box: the gaps give way so the last column still ends inside.
  if (layerCount > 0) g.gap = std::min(g.gap, 0.5f * avail / layerCount);
  g.nodeWidth = layerCount > 0 ? std::max(1.f, (avail - layerCount * g.gap) / layerCount) : avail;
  g.y0 = top + 42.f * s;
  g.pitch = 30.4f * s;
  g.nodeHeight = 22.4f * s;
  auto columnX = [&](int k) { return g.x0 + k * (g.nodeWidth + g.gap); };
  auto nodeTop = [&](int node) {
    return g.y0 + static_cast<float>(layout.position[node]) * g.pitch;
  };
  g.rowRects.resize(n);
  for (int r = 0; r < n; ++r) {
    const float xk = columnX(layout.rowLayer[r]);
    const float t = nodeTop(r);
    const float l = xk + g.gap / 2.f;
    g.rowRects[r] =
        kit::IRECT(l, t, std::max(l + 1.f, xk + g.nodeWidth - g.gap / 2.f), t + g.nodeHeight);
  }
  auto centreY = [&](int r) { return g.rowRects[r].MH(); };

  // Ports, first in slot order; the INPUT terminal sits at the mean of the INPUT ports.
  g.portY.assign(n, {0.f, 0.f});
  float inputSum = 0.f;
  int inputCount = 0;
  for (int r = 0; r < n; ++r) {
    const kit::IRECT& rect = g.rowRects[r];
    const bool mix = rows[r].nodeType == CabSimNodeType::MIX;
    g.portY[r] =
        mix ? std::array<float, 2>{rect.T + 0.34f * g.nodeHeight, rect.T + 0.66f * g.nodeHeight}
            : std::array<float, 2>{rect.MH(), rect.MH()};
    const std::array<int, 2> slots = RowInputSlots(rows[r]);
    for (int slot = 0; slot < 2; ++slot) {
      if (slots[slot] != -1) continue;
      inputSum += g.portY[r][slot];
      ++inputCount;
    }
  }
  g.anyInput = inputCount > 0;
  g.inputY = inputCount > 0 ? inputSum / inputCount : 0.f;
  auto sourceY = [&](int v) { return v < 0 ? g.inputY : centreY(v); };
  // Swaps a mix's two ports when the second source lies higher, so its two wires need not cross.
  // inputY must be known first, as an INPUT slot is compared by it; equal heights keep slot order.
  for (int r = 0; r < n; ++r) {
    if (rows[r].nodeType != CabSimNodeType::MIX) continue;
    const std::array<int, 2> slots = RowInputSlots(rows[r]);
    if (sourceY(slots[1]) < sourceY(slots[0])) std::swap(g.portY[r][0], g.portY[r][1]);
  }
  g.inputRect = kit::IRECT(left + 9.f * s, g.inputY - 15.f * s, left + 9.f * s + inputTextWidth,
                           g.inputY + 15.f * s);

  // OUT rows and the bus.
  for (int r = 0; r < n; ++r) {
    if (rows[r].outEnabled) g.outRowsByY.push_back(r);
  }
  std::stable_sort(g.outRowsByY.begin(), g.outRowsByY.end(),
                   [&](int a, int b) { return centreY(a) < centreY(b); });
  float busSum = 0.f;
  for (int r : g.outRowsByY) {
    const auto& chain = layout.outChains[r];
    // The wire meets the bus at the height of its last chain point, which may differ from the
    // row's own centre. busY is filled in the order of outRowsByY, and the OUT wires below index
    // both with the same i.
    const float y = chain.empty() ? centreY(r) : nodeTop(chain.back()) + g.nodeHeight / 2.f;
    g.busY.push_back(y);
    busSum += y;
  }
  g.outputY = g.outRowsByY.empty() ? 0.f : busSum / g.outRowsByY.size();
  g.outputRect =
      kit::IRECT(g.xr + 92.f * s, g.outputY - 15.f * s, right - 9.f * s, g.outputY + 15.f * s);
  g.busX = g.xr + 60.f * s;

  // Two points per layer, at the left and right edges a row box would have there, make the wire
  // cross the column level.
  auto chainPoints = [&](const std::vector<int>& chain, ComposerWire& wire) {
    for (int point : chain) {
      const float xk = columnX(layout.nodeLayer[point]);
      const float y = nodeTop(point) + g.nodeHeight / 2.f;
      wire.points.emplace_back(xk + g.gap / 2.f, y);
      wire.points.emplace_back(xk + g.nodeWidth - g.gap / 2.f, y);
    }
  };
  auto endAtRow = [&](ComposerWire& wire, int r, int slot) {
    wire.targetRow = r;
    wire.slot = slot;
    wire.endX = g.rowRects[r].L;
    wire.endY = g.portY[r][slot];
    wire.approachX = wire.endX - 10.f * s;
    wire.approachY = wire.endY;
    chainPoints(layout.slotChains[r][slot], wire);
  };
  for (int r = 0; r < n; ++r) {
    const std::array<int, 2> slots = RowInputSlots(rows[r]);
    for (int slot = 0; slot < 2; ++slot) {
      if (slots[slot] != -1) continue;
      ComposerWire wire;
      wire.sourceRow = -1;
      wire.startX = g.inputRect.R;
      wire.startY = g.inputY;
      // INPUT wires set their stub here because the shared-stub loop at the end only visits source
      // rows from 0 up.
      wire.stubX = wire.startX + 5.f * s;
      wire.stubY = wire.startY;
      endAtRow(wire, r, slot);
      g.wires.push_back(std::move(wire));
    }
  }
  for (int r = 0; r < n; ++r) {
    const std::array<int, 2> slots = RowInputSlots(rows[r]);
    for (int slot = 0; slot < 2; ++slot) {
      const int v = slots[slot];
      if (v < 0) continue;
      ComposerWire wire;
      wire.sourceRow = v;
      wire.startX = g.rowRects[v].R;
      wire.startY = centreY(v);
      endAtRow(wire, r, slot);
      g.wires.push_back(std::move(wire));
    }
  }
  for (std::size_t i = 0; i < g.outRowsByY.size(); ++i) {
    const int r = g.outRowsByY[i];
    ComposerWire wire;
    wire.sourceRow = r;
    wire.targetRow = -1;
    wire.startX = g.rowRects[r].R;
    wire.startY = centreY(r);
    // A single OUT row runs straight to the output box; several end on the bus, each at its own
    // height.
    if (g.outRowsByY.size() == 1) {
      wire.endX = g.outputRect.L - 5.f * s;
      wire.endY = g.outputY;
      wire.approachX = wire.endX - 18.f * s;
    } else {
      wire.endX = g.busX;
      wire.endY = g.busY[i];
      wire.approachX = g.busX - 10.f * s;
    }
    wire.approachY = wire.endY;
    chainPoints(layout.outChains[r], wire);
    g.wires.push_back(std::move(wire));
  }
  // Wires that leave one row share one start stub, short enough for the nearest target.
  for (int r = 0; r < n; ++r) {
    float d = 12.f * s;
    bool any = false;
    for (const ComposerWire& wire : g.wires) {
      if (wire.sourceRow != r) continue;
      any = true;
      d = std::min(d, std::max(s, 0.35f * (wire.approachX - g.rowRects[r].R)));
    }
    if (!any) continue;
    for (ComposerWire& wire : g.wires) {
      if (wire.sourceRow != r) continue;
      wire.stubX = wire.startX + d;
      wire.stubY = wire.startY;
    }
  }
  return g;
}

// Steps the hue by the golden ratio's fraction, so consecutive rows get well separated colours:
// the INPUT is at 0.08, row 0 near 0.70 and row 1 near 0.32. The rest is the usual HSV to RGB
// conversion with fixed saturation and value.
kit::IColor RowHueColour(int sourceRow) {
  const double k = sourceRow + 1;  // 0 for the INPUT
  double h = k * 0.618034 + 0.08;
  h -= std::floor(h);
  const double sat = 0.78, v = 0.95;
  const double scaled = 6.0 * h;
  const int sector = static_cast<int>(std::floor(scaled)) % 6;
  const double f = scaled - std::floor(scaled);
  const double p = v * (1 - sat), q = v * (1 - f * sat), t = v * (1 - (1 - f) * sat);
  double r = 0, g = 0, b = 0;
  switch (sector) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    default:
      r = v, g = p, b = q;
      break;
  }
  return kit::IColor(255, static_cast<int>(r * 255), static_cast<int>(g * 255),
                     static_cast<int>(b * 255));
}

// Samples a cubic curve that leaves the start horizontally to the right and arrives along the
// given tangent. It returns 17 points including both exact ends, or none when the ends nearly
// coincide.
std::vector<std::pair<float, float>> BezierWirePoints(float x0, float y0, float x3, float y3,
                                                      float tangentX, float tangentY, float scale) {
  std::vector<std::pair<float, float>> points;
  const float length = std::hypot(x3 - x0, y3 - y0);
  // Written as a negation so that a NaN length also returns no points.
  if (!(length >= 0.1f)) return points;
  // The handle length is limited by the horizontal distance so the curve does not overshoot on
  // short spans: at scale 1, a span 40 wide and 30 high gives min(26, 22.5, 18) = 18. A vertical
  // span gives 0 and so a straight line.
  const float m = std::min({26.f * scale, 0.45f * length, 0.45f * std::fabs(x3 - x0)});
  const float tangentLength = std::hypot(tangentX, tangentY);
  if (tangentLength > 0.001f) {
    tangentX /= tangentLength;
    tangentY /= tangentLength;
  }
  const float x1 = x0 + m, y1 = y0;
  const float x2 = x3 - m * tangentX, y2 = y3 - m * tangentY;
  points.reserve(17);
  for (int i = 0; i <= 16; ++i) {
    const float t = i / 16.f, u = 1.f - t;
    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    points.emplace_back(a * x0 + b * x1 + c * x2 + d * x3, a * y0 + b * y1 + c * y2 + d * y3);
  }
  return points;
}

}  // namespace vorlex
