// The "SIGNAL FLOW" box of the IR composer, drawn from the layout and geometry of
// composer/signal_flow.h.

#include <algorithm>
#include <string>

#include "composer/composer_panel.h"
#include "composer/signal_flow.h"
#include "ui/page_drawing.h"
#include "ui/theme_palette.h"

namespace vorlex {

namespace {

// Draws the geometry at a reduced vertical pitch: every y below the title band moves
// towards the first row's top by `k`, so a tall layer still fits its box.
void SquashGeometry(FlowGeometry& g, float k, float s) {
  // A factor of 1 or more leaves the geometry alone, so this only ever compresses. The first row's
  // top stays fixed: with y0 = 100 and k = 0.5, a y of 180 becomes 140.
  if (k >= 1.f) return;
  const float y0 = g.y0;
  const auto map = [&](float y) { return y0 + (y - y0) * k; };
  for (kit::IRECT& r : g.rowRects) r.T = map(r.T), r.B = map(r.B);
  for (auto& ports : g.portY) ports = {map(ports[0]), map(ports[1])};
  g.inputY = map(g.inputY);
  // The terminals are rebuilt around their moved centre instead of being mapped, so they stay 30
  // units of s high and their text keeps its room.
  g.inputRect.T = g.inputY - 15.f * s, g.inputRect.B = g.inputY + 15.f * s;
  g.outputY = map(g.outputY);
  g.outputRect.T = g.outputY - 15.f * s, g.outputRect.B = g.outputY + 15.f * s;
  for (float& y : g.busY) y = map(y);
  for (ComposerWire& w : g.wires) {
    // Wires must move by the same mapping as the ports and bus entries, or they would no longer
    // meet them; x values and directions stay as they were.
    w.startY = map(w.startY), w.stubY = map(w.stubY), w.approachY = map(w.approachY),
    w.endY = map(w.endY);
    for (auto& point : w.points) point.second = map(point.second);
  }
  // The label size is later taken from nodeHeight, so it has to shrink along with the rectangles.
  g.pitch *= k;
  g.nodeHeight *= k;
}

// Extends the path already begun, skipping the first point because the path stands there. An empty
// list adds nothing.
void LineTo(kit::IGraphics& g, const std::vector<std::pair<float, float>>& points) {
  for (std::size_t i = 1; i < points.size(); ++i) g.PathLineTo(points[i].first, points[i].second);
}

// Builds one path from start to end: the stub, a curve to each routing point, a straight run
// through it, then a curve into the arrow.
void DrawWire(kit::IGraphics& g, const ComposerWire& w, float s) {
  const kit::IColor colour = RowHueColour(w.sourceRow);
  const float thickness = std::max(1.f, s);
  g.PathClear();
  g.PathMoveTo(w.startX, w.startY);
  g.PathLineTo(w.stubX, w.stubY);
  float x = w.stubX, y = w.stubY;
  // Points come in entry and exit pairs; i + 1 < size() also copes with an empty list, where i <
  // size() - 1 would wrap around.
  for (std::size_t i = 0; i + 1 < w.points.size(); i += 2) {
    LineTo(g, BezierWirePoints(x, y, w.points[i].first, w.points[i].second, 1.f, 0.f, s));
    // The curve comes back empty when it is very short, so the entry point is added explicitly to
    // keep the path connected.
    g.PathLineTo(w.points[i].first, w.points[i].second);
    g.PathLineTo(w.points[i + 1].first, w.points[i + 1].second);
    x = w.points[i + 1].first, y = w.points[i + 1].second;
  }
  // The direction points from the wire's end back along its approach. With (-1, 0) and s = 1 the
  // curve stops 10 to the left of the end, and the negated tangent makes it arrive heading right.
  const float beforeX = w.endX + 10.f * s * w.directionX,
              beforeY = w.endY + 10.f * s * w.directionY;
  LineTo(g, BezierWirePoints(x, y, beforeX, beforeY, -w.directionX, -w.directionY, s));
  g.PathLineTo(beforeX, beforeY);
  g.PathLineTo(w.endX, w.endY);
  g.PathStroke(colour, thickness);
  // The arrowhead: two arms 5s long, 3s to each side.
  const float a = 5.f * s, dx = w.directionX, dy = w.directionY;
  // (dy, -dx) is perpendicular to the direction. For (-1, 0) and s = 1 the arms start at (-5, +3)
  // and (-5, -3) from the tip.
  g.DrawLine(colour, w.endX + a * dx + 0.6f * a * dy, w.endY + a * dy - 0.6f * a * dx, w.endX,
             w.endY, thickness);
  g.DrawLine(colour, w.endX + a * dx - 0.6f * a * dy, w.endY + a * dy + 0.6f * a * dx, w.endX,
             w.endY, thickness);
}

void DrawCurve8(kit::IGraphics& g, const kit::IColor& colour, float thickness, float x0, float y0,
                float x1, float y1, float x2, float y2, float x3, float y3) {
  g.PathClear();
  g.PathMoveTo(x0, y0);
  // Step 0 is the MoveTo above; at step 8, u is 0 and the curve ends exactly on (x3, y3).
  for (int i = 1; i <= 8; ++i) {
    const float t = i / 8.f, u = 1.f - t;
    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    g.PathLineTo(a * x0 + b * x1 + c * x2 + d * x3, a * y0 + b * y1 + c * y2 + d * y3);
  }
  g.PathStroke(colour, thickness);
}

}  // namespace

void ComposerPanel::DrawSignalFlow(kit::IGraphics& g, const std::vector<VorlexCabSimIRRow>& rows,
                                   const FlowLayout& layout, const kit::IRECT& box, float s,
                                   float squash) {
  const ThemePalette& p = Palette();
  const float cl = box.L, cr = box.R, gt = box.T;
  g.FillRect(p.panelFill, box);
  g.DrawRect(p.border, box, std::max(1.f, 0.7f * s));
  const kit::IText titleStyle = Style(16.5f * s, p.textDim, kFontRegular, kit::EAlign::Near);
  kit::IRECT measured;
  const float titleWidth = g.MeasureText(titleStyle, "SIGNAL FLOW", measured);
  // The extra 12 units of s in the width are the 6 of padding that the text rectangle takes off on
  // each side.
  const kit::IRECT tag(cl + 5.f * s, gt + 5.f * s, cl + 17.f * s + titleWidth, gt + 25.f * s);
  g.FillRect(p.headerFill, tag);
  g.DrawRect(p.border, tag, std::max(1.f, 0.7f * s));
  g.DrawText(titleStyle, "SIGNAL FLOW", kit::IRECT(tag.L + 6.f * s, tag.T, tag.R - 6.f * s, tag.B));

  // The geometry is defined only for a valid layout, so the fallback layout must not get past this
  // point.
  if (!layout.valid) {
    g.DrawText(Style(15.f * s, AccentGold), "INVALID IR SIGNAL PATH",
               kit::IRECT(cl + 9.f * s, gt + 24.f * s, cr - 9.f * s, box.B - 9.f * s));
    return;
  }
  const float inputWidth = g.MeasureText(titleStyle, "INPUT", measured);
  FlowGeometry geo = ComputeFlowGeometry(layout, rows, cl, cr, gt, s, inputWidth);
  // Has to come before anything reads geo, so that bus, wires, nodes and labels share one vertical
  // scale.
  SquashGeometry(geo, squash, s);
  const float thickness = std::max(1.f, s);

  // The OUTPUT bus with its hooks, before the wires.
  const std::size_t outs = geo.outRowsByY.size();
  // A bus is drawn only for two or more OUT rows, which also means the iterators from
  // minmax_element can be dereferenced.
  if (outs >= 2) {
    const float xb = geo.busX;
    const auto [lowest, highest] = std::minmax_element(geo.busY.begin(), geo.busY.end());
    // The output's own y is included so that the bus reaches the OUTPUT line even if that lies
    // outside the rows' entries.
    const float top = std::min(geo.outputY, *lowest) - 8.f * s;
    const float bottom = std::max(geo.outputY, *highest) + 8.f * s;
    g.DrawLine(p.textDim, xb, top, xb, bottom, thickness);
    DrawCurve8(g, p.textDim, thickness, xb - 5.f * s, top - 5.f * s, xb - 0.5f * s, top - 5.f * s,
               xb, top - 3.f * s, xb, top);
    DrawCurve8(g, p.textDim, thickness, xb, bottom, xb, bottom + 3.f * s, xb - 0.5f * s,
               bottom + 5.f * s, xb - 5.f * s, bottom + 5.f * s);
  }
  for (const ComposerWire& wire : geo.wires) DrawWire(g, wire, s);
  if (outs >= 2) {
    const float tipX = geo.outputRect.L - 5.f * s, u = geo.outputY;
    g.DrawLine(p.textDim, geo.busX, u, tipX, u, thickness);
    g.DrawLine(p.textDim, geo.outputRect.L - 10.f * s, u - 3.f * s, tipX, u, thickness);
    g.DrawLine(p.textDim, geo.outputRect.L - 10.f * s, u + 3.f * s, tipX, u, thickness);
  }
  if (geo.anyInput) g.DrawText(titleStyle, "INPUT", geo.inputRect);
  if (outs > 0) {
    g.DrawText(titleStyle, "OUTPUT", geo.outputRect);
  } else {
    g.DrawText(Style(14.f * s, AccentGold), "NO ROWS ASSIGNED TO OUT",
               kit::IRECT(geo.xr, gt + 24.f * s, cr - 9.f * s, box.B - 9.f * s));
  }

  // Nodes over the wires.
  const float labelSize = std::min(18.4f * s, geo.nodeHeight - 4.f * s);
  // A very flat node can make labelSize zero or negative; the style still gets a size of at least
  // 1.
  const kit::IText labelStyle = Style(std::max(labelSize, 1.f), p.text);
  struct Context {
    kit::IGraphics* g;
    kit::IText style;
  } context{&g, labelStyle};
  // The lambda captures nothing, so the graphics and the style reach it through the context
  // pointer, which must outlive the loop below.
  const LabelWidth width = [](void* c, std::string_view text) {
    auto* k = static_cast<Context*>(c);
    kit::IRECT box2;
    // A string_view need not end in a null character, so it is copied before c_str() is taken.
    return k->g->MeasureText(k->style, std::string(text).c_str(), box2);
  };
  int mixCount = 0, irCount = 0;
  for (std::size_t r = 0; r < rows.size() && r < geo.rowRects.size(); ++r) {
    const kit::IRECT& node = geo.rowRects[r];
    g.FillRect(p.insetFill, node);
    g.DrawRect(p.border, node, thickness);
    const bool mix = rows[r].nodeType == CabSimNodeType::MIX;
    // MIX and IR rows are counted separately in pool order: IR, MIX, IR gives IR 1, MIX 1, IR 2.
    // Counting comes before the skip below, so unlabelled nodes still use up a number.
    const int number = 1 + (mix ? mixCount++ : irCount++);
    if (labelSize < 4.f) continue;  // too flat to read
    const kit::IRECT labelBox(node.L + 2.f * s, node.T + s, node.R - 2.f * s, node.B - s);
    std::string label =
        mix ? "MIX " + std::to_string(number)
            : ShortenNodeLabel("IR " + std::to_string(number) + ": ", IRDisplayName(rows[r].name),
                               labelBox.W(), width, &context);
    g.DrawText(labelStyle, label.c_str(), labelBox);
  }
}

}  // namespace vorlex
