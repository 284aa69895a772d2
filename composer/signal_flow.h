#pragma once
// The IR pool as a left-to-right signal-flow graph: rows in columns by their longest path
// from the INPUT, routing points where an edge spans several columns, barycentre ordering
// and a relaxation that keeps each column in order and one unit apart; then the geometry of
// nodes, ports, terminals and wires in a box. Pure functions, recomputed at every composer
// draw from the rows (their samples are not read).

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "dsp/cab_sim_ir_row.h"
#include "kit/graphics/geometry.h"

namespace vorlex {

struct FlowNode {
  int row = -1;  // pool row, or -1 for a routing point
  std::vector<int> predecessors;
  std::vector<int> successors;
};

// The two input slots of a row: an IR row's second slot is empty (-2).
constexpr int kEmptySlot = -2;
std::array<int, 2> RowInputSlots(const VorlexCabSimIRRow& row);

struct FlowLayout {
  bool valid = false;           // false: a dangling or self reference, or a cycle
  int layerCount = 0;           // L
  int widest = 0;               // the most nodes in one layer, routing points included
  std::vector<FlowNode> nodes;  // rows 0 .. n-1, then routing points
  std::vector<int> rowLayer;    // per row
  std::vector<int> nodeLayer;   // per node
  std::vector<std::vector<int>> layers;
  std::vector<double> position;    // per node, in node pitches
  std::vector<int> outRowOfPoint;  // per node: the OUT row of an OUT chain's point, else -1
  std::vector<bool> inputFed;      // per row
  std::vector<bool> outRow;        // per row: outEnabled
  std::vector<std::array<std::vector<int>, 2>> slotChains;  // per row and slot
  std::vector<std::vector<int>> outChains;                  // per row
};

// Layering, graph construction, ordering and relaxation. An invalid pool gets the
// fallback: one layer holding every row at its index.
FlowLayout LayoutFlowGraph(const std::vector<VorlexCabSimIRRow>& rows);

// The steps, open for tests.
bool LayerFlowGraph(const std::vector<VorlexCabSimIRRow>& rows, std::vector<int>& layer);
bool AllLayersAssigned(const std::vector<int>& layer);
double MeanInputFedPosition(const FlowLayout& layout);
double MeanOutRowPosition(const FlowLayout& layout);
double NodeBarycentre(const FlowLayout& layout, int node, bool usePredecessors, double fallback);
void BarycentreOrder(FlowLayout& layout);
void IsotonicLayerSpacing(FlowLayout& layout, const std::vector<int>& layer, double span);
void RelaxLayerPositions(FlowLayout& layout);

struct ComposerWire {
  float startX = 0, startY = 0;
  float stubX = 0, stubY = 0;
  float approachX = 0, approachY = 0;
  float endX = 0, endY = 0;
  float directionX = -1, directionY = 0;
  int sourceRow = -1;  // -1: the INPUT
  int targetRow = -1;  // -1: the OUTPUT
  int slot = 0;
  bool hasStartStub = true;
  std::vector<std::pair<float, float>> points;  // entry and exit of each routing point
};

// Box height for a given widest layer: title band, rows and margins.
float FlowBoxHeight(int widest, float scale);

struct FlowGeometry {
  float x0 = 0, xr = 0, gap = 0, nodeWidth = 0, y0 = 0, pitch = 0, nodeHeight = 0;
  std::vector<kit::IRECT> rowRects;         // per row
  std::vector<std::array<float, 2>> portY;  // per row and slot: where its wire arrives
  float inputY = 0;
  bool anyInput = false;
  kit::IRECT inputRect, outputRect;
  std::vector<int> outRowsByY;      // OUT rows sorted by node centre
  std::vector<float> busY;          // per entry of outRowsByY
  float outputY = 0;                // U
  float busX = 0;                   // XB
  std::vector<ComposerWire> wires;  // in drawing order
};

// Geometry of a valid layout in the box (left, right, top) at `scale`; inputTextWidth is the
// width of "INPUT" in the terminal's font.
FlowGeometry ComputeFlowGeometry(const FlowLayout& layout,
                                 const std::vector<VorlexCabSimIRRow>& rows, float left,
                                 float right, float top, float scale, float inputTextWidth);

// The wire colour of a source row (-1: the INPUT): golden-ratio hues.
kit::IColor RowHueColour(int sourceRow);

// Points of a cubic Bezier from p0 to p3 leaving horizontally to the right and arriving
// along `tangent` (16 segments, 17 points); empty below 0.1 px.
std::vector<std::pair<float, float>> BezierWirePoints(float x0, float y0, float x3, float y3,
                                                      float tangentX, float tangentY, float scale);

}  // namespace vorlex
