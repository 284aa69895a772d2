/*
 * Paints a list of controls onto one Cairo image surface and passes mouse, key and menu events to
 * them. Drawing calls take canvas units, which the context scales to device pixels; between
 * StartLayer and EndLayer a separate context and surface are in use. Requests for redrawing
 * collect in a flag and a short list of rectangles, and Draw turns them into a whole frame or
 * clipped regions, bottom control first. While the popup menu is open it takes the input before
 * the controls do. After a failed drawing call the context is replaced, so code that holds a
 * context pointer must read it again after CheckContext.
 */
#include "kit/graphics/graphics.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kit {

namespace {

// The smallest rectangle holding both.
IRECT BoxAround(const IRECT& a, const IRECT& b) {
  return IRECT(std::min(a.L, b.L), std::min(a.T, b.T), std::max(a.R, b.R), std::max(a.B, b.B));
}

// Bounds both the canvas units and the device pixels of a side. At 4 bytes a pixel, a full 16384 x
// 16384 surface already takes 1 GiB.
constexpr int kMaxSide = 16384;
constexpr double kPi = 3.14159265358979323846;

bool Finite(float a) {
  return std::isfinite(a);
}
bool Finite(float a, float b) {
  return std::isfinite(a) && std::isfinite(b);
}
bool Finite(const IRECT& r) {
  return std::isfinite(r.L) && std::isfinite(r.T) && std::isfinite(r.R) && std::isfinite(r.B);
}

// Zero and negative sides become 1, so there is always a surface to draw on; 20000 becomes 16384.
int ClampSide(int side) {
  return std::clamp(side, 1, kMaxSide);
}

// Text laid out for one style and string: glyphs at the origin's baseline.
struct Run {
  // Allocated by Cairo and owned by the run. A copied Run would free the array twice, so runs are
  // passed by reference.
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  double width = 0.0;
  double ascent = 0.0;
  double descent = 0.0;
  ~Run() {
    if (glyphs) cairo_glyph_free(glyphs);
  }
};

// Measures the font first, so ascent and descent are set even for empty text or a failed layout.
// The glyphs start at (0, 0); the caller moves them into place.
bool Layout(cairo_scaled_font_t* font, const std::string& text, Run& run) {
  cairo_font_extents_t fe;
  cairo_scaled_font_extents(font, &fe);
  run.ascent = fe.ascent;
  run.descent = fe.descent;
  if (text.empty()) return true;
  if (cairo_scaled_font_text_to_glyphs(font, 0.0, 0.0, text.data(), static_cast<int>(text.size()),
                                       &run.glyphs, &run.count, nullptr, nullptr,
                                       nullptr) != CAIRO_STATUS_SUCCESS) {
    // Keeps the destructor from freeing anything and leaves an empty run of zero width.
    run.glyphs = nullptr;
    run.count = 0;
    return false;
  }
  cairo_text_extents_t te;
  cairo_scaled_font_glyph_extents(font, run.glyphs, run.count, &te);
  // The advance, not the width of the ink, so leading and trailing spaces count.
  run.width = te.x_advance;
  return true;
}

// Where a run of the given width goes in a box: the left end of its baseline.
void Place(const IText& style, const IRECT& box, const Run& run, double* x, double* baseline) {
  // Text wider or higher than the box is not shrunk or cut here; it runs over the side away from
  // the alignment, or over both when centred.
  switch (style.align) {
    case EAlign::Near:
      *x = box.L;
      break;
    case EAlign::Center:
      *x = box.MW() - run.width / 2.0;
      break;
    case EAlign::Far:
      *x = box.R - run.width;
      break;
  }
  switch (style.valign) {
    case EVAlign::Top:
      *baseline = box.T + run.ascent;
      break;
    // Centres the span from ascent to descent. With a box from 0 to 20, ascent 12 and descent 4,
    // the baseline is 10 + (12 - 4) / 2 = 14 and the text covers 2 to 18.
    case EVAlign::Middle:
      *baseline = box.MH() + (run.ascent - run.descent) / 2.0;
      break;
    case EVAlign::Bottom:
      *baseline = box.B - run.descent;
      break;
  }
}

// The box a rotated style lays out in: the rectangle turned about its centre, in
// coordinates centred on it.
bool Rotated(const IText& style) {
  // Whole turns such as 360 or -720 count as not rotated, and so does an angle that is not finite;
  // those take the plain path.
  return std::isfinite(style.angle) && std::fmod(style.angle, 360.f) != 0.f;
}

IRECT TurnedBox(const IText& style, const IRECT& r) {
  // Decides whether the text runs nearer to the vertical, in which case width and height swap. 270
  // gives 90 and swaps; 200 gives 20 and does not; exactly 45 does not either. A rectangle 20 wide
  // and 100 high at 90 degrees thus gives a box 100 wide and 20 high, from (-50, -10) to (50, 10).
  const float a = std::fabs(std::fmod(style.angle, 180.f));
  const bool quarter = std::fabs(a - 90.f) < 45.f;
  const float w = quarter ? r.H() : r.W();
  const float h = quarter ? r.W() : r.H();
  return IRECT(-w / 2.f, -h / 2.f, w / 2.f, h / 2.f);
}

}  // namespace

// ---- IBitmap, ILayer ----

int IBitmap::W() const {
  return surface ? cairo_image_surface_get_width(surface.get()) : 0;
}
// The height of one frame: frames are stacked from top to bottom in the picture. A strip 96 high
// with 4 frames gives 24; a remainder is left unused at the bottom.
int IBitmap::H() const {
  return surface ? cairo_image_surface_get_height(surface.get()) / std::max(frames, 1) : 0;
}

ILayer::~ILayer() {
  // The layer owns the surface that EndLayer handed to it.
  if (surface_) cairo_surface_destroy(surface_);
}

// ---- IGraphics: life and size ----

IGraphics::IGraphics(int width, int height, float drawScale)
    : width_(ClampSide(width)),
      height_(ClampSide(height)),
      drawScale_(drawScale > 0.f && std::isfinite(drawScale) ? drawScale : 1.f) {
  CreateSurface();
}

IGraphics::~IGraphics() {
  // The controls are destroyed first, while the contexts, surfaces and other members still exist.
  RemoveAllControls();
  // Layers started but never ended still own their context and surface through raw pointers, so
  // they are released by hand.
  for (PendingLayer& layer : layerStack_) {
    cairo_destroy(layer.cr);
    cairo_surface_destroy(layer.surface);
  }
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

void IGraphics::CreateSurface() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
  // Rounded up so that a partly covered last pixel exists: 101 units at scale 1.5 are 151.5, hence
  // 152 pixels. 10000 units at scale 2 stop at 16384 pixels, and what lies beyond them is not
  // kept.
  const int w = std::min(kMaxSide, static_cast<int>(std::ceil(width_ * drawScale_)));
  const int h = std::min(kMaxSide, static_cast<int>(std::ceil(height_ * drawScale_)));
  // The new surface starts out blank, so the old picture is lost and the caller has to ask for a
  // full redraw, as Resize does.
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
  cr_ = cairo_create(surface_);
  // From here on drawing is given in canvas units, whatever the device scale.
  cairo_scale(cr_, drawScale_, drawScale_);
  clipped_ = false;
}

// Cairo errors are sticky, so this runs before a frame and after each control to keep one bad call
// from blanking the rest. The new context has no clip, no saved states and only the canvas scale,
// and any copy of the old cr_ is dangling.
void IGraphics::CheckContext() {
  if (cairo_status(cr_) == CAIRO_STATUS_SUCCESS) return;
  // A context in an error state draws nothing more; start a fresh one on the same pixels.
  cairo_destroy(cr_);
  cr_ = cairo_create(surface_);
  cairo_scale(cr_, drawScale_, drawScale_);
  clipped_ = false;
}

void IGraphics::SetScreenScale(float scale) {
  if (scale > 0.f && std::isfinite(scale) && scale != screenScale_) {
    screenScale_ = scale;
    // The canvas keeps its size, but CheckLayer now rejects layers made at the former scale, so
    // everything is drawn again.
    SetAllDirty();
  }
}

void IGraphics::Resize(int width, int height, float drawScale) {
  width_ = ClampSide(width);
  height_ = ClampSide(height);
  // An unusable scale keeps the current one rather than failing the resize.
  if (drawScale > 0.f && std::isfinite(drawScale)) drawScale_ = drawScale;
  // Comes before the callbacks below, so that the menu's control and the OnResize handlers already
  // find the new size and a valid context.
  CreateSurface();
  Deliver(menuView_.WindowResized());
  // Indexing and reading the size on each pass keeps the loop valid if a handler attaches another
  // control.
  for (size_t i = 0; i < controls_.size(); ++i) controls_[i]->OnResize();
  SetAllDirty();
}

// ---- resources ----

std::string IGraphics::ResolveResource(const std::string& fileName, const char* subfolder) const {
  namespace fs = std::filesystem;
  if (fileName.empty()) return {};
  // With an error code the file checks do not throw; a file system error simply counts as not
  // found.
  std::error_code ec;
  const fs::path name(fileName);
  // An absolute name is used as it is and does not need a resource path.
  if (name.is_absolute()) return fs::is_regular_file(name, ec) ? fileName : std::string();
  if (resourcePath_.empty()) return {};
  const fs::path root(resourcePath_);
  // The root wins over the subfolder: "knob.png" with "img" is looked for as root/knob.png, then
  // root/img/knob.png.
  for (const fs::path& candidate : {root / name, root / subfolder / name}) {
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
  }
  return {};
}

bool IGraphics::LoadFont(const char* name, const char* fileName) {
  if (!name || !fileName) return false;
  const std::string path = ResolveResource(fileName, "fonts");
  if (path.empty()) return false;
  std::string error;
  const bool ok = fonts_.Load(name, path, &error);
  // Text already on the canvas may have used a fallback face for this name, so it all has to be
  // drawn again.
  if (ok) SetAllDirty();
  return ok;
}

IBitmap IGraphics::LoadBitmap(const char* fileName, int frames) {
  if (!fileName) return {};
  // The frame count is part of the key because it is stored in the bitmap: "knob.png#1" and
  // "knob.png#64" are separate entries for the same file.
  const std::string key = std::string(fileName) + "#" + std::to_string(frames);
  auto it = bitmaps_.find(key);
  if (it != bitmaps_.end()) return it->second;
  IBitmap bitmap;
  const std::string path = ResolveResource(fileName, "img");
  if (!path.empty()) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(s) > 0 &&
        cairo_image_surface_get_height(s) > 0) {
      // From here the shared pointer owns the surface, so the cached bitmap and its copies share
      // the pixels.
      bitmap.surface.reset(s, cairo_surface_destroy);
      bitmap.frames = std::max(frames, 1);
    } else {
      // Cairo reports a failed load through the surface's status rather than a null pointer, so
      // even the failed surface is handed back.
      cairo_surface_destroy(s);
    }
  }
  // Failures are cached too, as a bitmap without a surface. A missing file is therefore not looked
  // for on each call, nor found later while its entry remains.
  bitmaps_.emplace(key, bitmap);
  return bitmap;
}

// ---- drawing ----

void IGraphics::SetColour(const IColor& c) {
  // The colour parts are plain ints and may lie outside a byte: 300 becomes 1.0 and -5 becomes
  // 0.0.
  auto unit = [](int v) { return std::clamp(v, 0, 255) / 255.0; };
  cairo_set_source_rgba(Ctx(), unit(c.R), unit(c.G), unit(c.B), unit(c.A));
}

void IGraphics::FillRect(const IColor& colour, const IRECT& r) {
  if (r.Empty()) return;
  cairo_t* cr = Ctx();
  SetColour(colour);
  cairo_rectangle(cr, r.L, r.T, r.W(), r.H());
  cairo_fill(cr);
}

void IGraphics::DrawRect(const IColor& colour, const IRECT& r, float thickness) {
  // Written as !(thickness > 0) so that NaN is rejected as well. The stroke is centred on the
  // edges: a thickness of 2 reaches 1 unit outside the rectangle.
  if (r.Empty() || !(thickness > 0.f) || !Finite(thickness)) return;
  cairo_t* cr = Ctx();
  SetColour(colour);
  cairo_set_line_width(cr, thickness);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  // Dash, join and cap stay set in the context between calls, so the ones that matter are set anew
  // here.
  cairo_set_dash(cr, nullptr, 0, 0.0);
  cairo_rectangle(cr, r.L, r.T, r.W(), r.H());
  cairo_stroke(cr);
}

void IGraphics::DrawLine(const IColor& colour, float x1, float y1, float x2, float y2,
                         float thickness) {
  if (!Finite(x1, y1) || !Finite(x2, y2) || !(thickness > 0.f) || !Finite(thickness)) return;
  cairo_t* cr = Ctx();
  SetColour(colour);
  cairo_set_line_width(cr, thickness);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_dash(cr, nullptr, 0, 0.0);
  // Drops a path still under construction, which would otherwise be stroked along with this line.
  cairo_new_path(cr);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_stroke(cr);
}

void IGraphics::FillCircle(const IColor& colour, float cx, float cy, float r) {
  if (!Finite(cx, cy) || !(r > 0.f) || !Finite(r)) return;
  cairo_t* cr = Ctx();
  SetColour(colour);
  // Without a new path, cairo_arc would first draw a line from the current point to the start of
  // the circle.
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0.0, 2.0 * kPi);
  cairo_fill(cr);
}

void IGraphics::DrawCircle(const IColor& colour, float cx, float cy, float r, float thickness) {
  if (!Finite(cx, cy) || !(r > 0.f) || !Finite(r) || !(thickness > 0.f) || !Finite(thickness))
    return;
  cairo_t* cr = Ctx();
  SetColour(colour);
  cairo_set_line_width(cr, thickness);
  cairo_set_dash(cr, nullptr, 0, 0.0);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0.0, 2.0 * kPi);
  cairo_stroke(cr);
}

void IGraphics::PathClear() {
  cairo_new_path(Ctx());
  // Counts the points added with PathLineTo; PathStroke uses it to choose the anti-aliasing.
  pathSegments_ = 0;
}

void IGraphics::PathMoveTo(float x, float y) {
  if (Finite(x, y)) cairo_move_to(Ctx(), x, y);
}

void IGraphics::PathLineTo(float x, float y) {
  // A point that is not finite is left out, so the points before and after it are joined directly.
  if (!Finite(x, y)) return;
  cairo_t* cr = Ctx();
  ++pathSegments_;
  if (cairo_has_current_point(cr)) {
    cairo_line_to(cr, x, y);
  } else {
    // The first point of a path starts it, so a curve can be built from PathLineTo calls alone.
    cairo_move_to(cr, x, y);
  }
}

void IGraphics::PathClose() {
  cairo_close_path(Ctx());
}

void IGraphics::PathStroke(const IColor& colour, float thickness, const IStrokeOptions& options) {
  cairo_t* cr = Ctx();
  if (!(thickness > 0.f) || !Finite(thickness)) {
    // A stroke uses up the path, so it is dropped here too; otherwise it would be joined to the
    // next one.
    cairo_new_path(cr);
    return;
  }
  SetColour(colour);
  cairo_set_line_width(cr, thickness);
  switch (options.join) {
    case IStrokeOptions::Join::Miter:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      break;
    case IStrokeOptions::Join::Round:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      break;
    case IStrokeOptions::Join::Bevel:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
      break;
  }
  switch (options.cap) {
    case IStrokeOptions::Cap::Butt:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      break;
    case IStrokeOptions::Cap::Round:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      break;
    case IStrokeOptions::Cap::Square:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
      break;
  }
  // Limits below 1 or not finite fall back to 10, which is Cairo's own default.
  cairo_set_miter_limit(
      cr, options.miterLimit >= 1.f && Finite(options.miterLimit) ? options.miterLimit : 10.0);
  // A dash of only zeros or negative lengths would put the context into an error state.
  std::vector<double> dash;
  double total = 0.0;
  // One bad entry discards the whole pattern. {4, 2} totals 6 and gives dashes; {0, 0} totals 0
  // and {4, -1} is cleared, and both give a solid line.
  for (float d : options.dash) {
    if (!(d >= 0.f) || !Finite(d)) {
      dash.clear();
      total = 0.0;
      break;
    }
    dash.push_back(d);
    total += d;
  }
  if (total > 0.0) {
    cairo_set_dash(cr, dash.data(), static_cast<int>(dash.size()),
                   Finite(options.dashOffset) ? options.dashOffset : 0.0);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0.0);
  }
  // Long polylines (plot curves) are rasterised with Cairo's fast anti-aliasing: four times
  // quicker at 500 points, and the difference does not show on thin curves.
  if (pathSegments_ > kLongPathSegments) cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
  cairo_stroke(cr);
  // Other drawing calls share this context and do not set the anti-aliasing or, in some cases, the
  // dash themselves, so both are put back.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_dash(cr, nullptr, 0, 0.0);
  pathSegments_ = 0;
}

void IGraphics::PathFill(const IColor& colour) {
  cairo_t* cr = Ctx();
  SetColour(colour);
  // With the winding rule, parts that overlap in the same direction stay filled instead of
  // becoming holes. Open subpaths are closed by the fill.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  pathSegments_ = 0;
}

void IGraphics::PathClipRegion(const IRECT& r) {
  cairo_t* cr = Ctx();
  // cairo_clip can only narrow the present clip, so it is lifted first and the new region replaces
  // the old one. Any path being built is lost.
  ResetClip(cr);
  cairo_new_path(cr);
  if (r.IsZero()) return;
  // Unlike the zero rectangle, which lifts the clip, an empty one such as (10, 10, 10, 50) hides
  // everything: a layout shrunk to nothing must not draw over its neighbours.
  if (r.Empty() || !Finite(r)) {
    cairo_rectangle(cr, 0, 0, 0, 0);
  } else {
    cairo_rectangle(cr, r.L, r.T, r.W(), r.H());
  }
  cairo_clip(cr);
}

void IGraphics::DrawText(const IText& style, const char* utf8, const IRECT& bounds) {
  if (!utf8 || !*utf8 || !Finite(bounds)) return;
  cairo_scaled_font_t* font = fonts_.Scaled(style.font, style.size);
  if (!font) return;
  Run run;
  // Cairo refuses invalid UTF-8, so the text goes through MakeValidUtf8 before layout. Leaving
  // here, before cairo_save, keeps saves and restores paired.
  if (!Layout(font, common::MakeValidUtf8(utf8), run) || run.count == 0) return;
  cairo_t* cr = Ctx();
  cairo_save(cr);
  IRECT box = bounds;
  if (Rotated(style)) {
    // The origin moves to the centre before the turn, which matches the box centred on (0, 0) that
    // TurnedBox returns.
    cairo_translate(cr, bounds.MW(), bounds.MH());
    cairo_rotate(cr, style.angle * kPi / 180.0);
    box = TurnedBox(style, bounds);
  }
  double x = 0.0, baseline = 0.0;
  Place(style, box, run, &x, &baseline);
  // The glyphs were laid out from (0, 0), so the origin goes to the left end of the baseline.
  cairo_translate(cr, x, baseline);
  cairo_set_scaled_font(cr, font);
  SetColour(style.FGColor);
  cairo_show_glyphs(cr, run.glyphs, run.count);
  // When a list is set, each text is recorded with the box of its visible ink in canvas units.
  if (drawnTexts_) {
    cairo_text_extents_t ink{};
    cairo_scaled_font_glyph_extents(font, run.glyphs, run.count, &ink);
    // A user-space box in device coordinates (the context's own transformation, without the
    // canvas's scale): the box around its four corners.
    const auto toDevice = [cr](double x0, double y0, double x1, double y1, double& l, double& t,
                               double& r, double& b) {
      // Starts from an inverted box, so the first corner sets all four edges.
      l = t = 1e30, r = b = -1e30;
      for (double px : {x0, x1}) {
        for (double py : {y0, y1}) {
          double qx = px, qy = py;
          cairo_user_to_device(cr, &qx, &qy);
          l = std::min(l, qx), r = std::max(r, qx), t = std::min(t, qy), b = std::max(b, qy);
        }
      }
    };
    double l, t, r, b;
    toDevice(ink.x_bearing, ink.y_bearing, ink.x_bearing + ink.width, ink.y_bearing + ink.height, l,
             t, r, b);
    // Only what the clip lets through is seen.
    double cl = 0.0, ct = 0.0, cr2 = 0.0, cb = 0.0;
    // Cairo gives the clip in the current user space, which is moved and perhaps turned, so it
    // needs the same conversion as the ink.
    cairo_clip_extents(cr, &cl, &ct, &cr2, &cb);
    double clipL, clipT, clipR, clipB;
    toDevice(cl, ct, cr2, cb, clipL, clipT, clipR, clipB);
    l = std::max(l, clipL), t = std::max(t, clipT), r = std::min(r, clipR), b = std::min(b, clipB);
    const double k = 1.0 / drawScale_;
    if (!layerStack_.empty()) {  // a layer's pixels start at its bounds
      // The offset is added in device pixels because k is applied to the sum below. At scale 2, k
      // is 0.5: a layer starting at 50 adds 100, so ink at layer pixel 30 becomes 130 and is
      // recorded at 65.
      l += layerStack_.back().bounds.L / k, r += layerStack_.back().bounds.L / k;
      t += layerStack_.back().bounds.T / k, b += layerStack_.back().bounds.T / k;
    }
    // Spaces have no ink, and text wholly outside the clip leaves an inverted box; neither is
    // recorded.
    if (ink.width > 0.0 && ink.height > 0.0 && r > l && b > t) {
      drawnTexts_->push_back({IRECT(static_cast<float>(l * k), static_cast<float>(t * k),
                                    static_cast<float>(r * k), static_cast<float>(b * k)),
                              utf8});
    }
  }
  cairo_restore(cr);
}

float IGraphics::MeasureText(const IText& style, const char* utf8, IRECT& bounds) {
  cairo_scaled_font_t* font = fonts_.Scaled(style.font, style.size);
  Run run;
  // Null counts as empty text. Without a usable font the run stays all zero, so the width is 0 and
  // the box has no height.
  if (font) Layout(font, common::MakeValidUtf8(utf8 ? utf8 : ""), run);
  const float width = static_cast<float>(run.width);
  // The bounds go in as the box to align in and come out as the text's own box; bounds that are
  // not finite are left as they were.
  if (!Finite(bounds)) return width;
  IRECT box = Rotated(style) ? TurnedBox(style, bounds) : bounds;
  double x = 0.0, baseline = 0.0;
  Place(style, box, run, &x, &baseline);
  // The height comes from the font's ascent and descent, not the ink, so it is the same for every
  // string in a style.
  IRECT out(static_cast<float>(x), static_cast<float>(baseline - run.ascent),
            static_cast<float>(x) + width, static_cast<float>(baseline + run.descent));
  if (Rotated(style)) {
    // Turn the box's corners and take their extent.
    const double a = style.angle * kPi / 180.0, c = std::cos(a), s = std::sin(a);
    float l = 1e30f, t = 1e30f, r = -1e30f, b = -1e30f;
    for (float px : {out.L, out.R}) {
      for (float py : {out.T, out.B}) {
        // At 90 degrees this is (MW - py, MH + px). Text from (-20, -6) to (20, 6) about the
        // centre (10, 50) becomes the box from (4, 30) to (16, 70).
        const float qx = static_cast<float>(bounds.MW() + px * c - py * s);
        const float qy = static_cast<float>(bounds.MH() + px * s + py * c);
        l = std::min(l, qx), r = std::max(r, qx), t = std::min(t, qy), b = std::max(b, qy);
      }
    }
    out = IRECT(l, t, r, b);
  }
  bounds = out;
  return width;
}

void IGraphics::GetFontMetrics(const IText& style, float* ascent, float* descent) {
  cairo_scaled_font_t* font = fonts_.Scaled(style.font, style.size);
  // Zeroed, so both metrics are 0 when there is no usable font.
  cairo_font_extents_t fe{};
  if (font) cairo_scaled_font_extents(font, &fe);
  if (ascent) *ascent = static_cast<float>(fe.ascent);
  if (descent) *descent = static_cast<float>(fe.descent);
}

bool IGraphics::FontHasGlyph(const char* fontName, char32_t codePoint) {
  return fonts_.HasGlyph(fontName ? fontName : kDefaultFontName, codePoint);
}

void IGraphics::DrawFittedBitmap(const IBitmap& bitmap, const IRECT& r, int frame) {
  if (!bitmap.IsValid() || r.Empty()) return;
  const int bw = bitmap.W(), fh = bitmap.H();
  if (bw <= 0 || fh <= 0) return;
  // An index out of range shows the nearest frame: 64 of 64 frames shows number 63.
  frame = std::clamp(frame, 0, std::max(bitmap.frames, 1) - 1);
  cairo_t* cr = Ctx();
  cairo_save(cr);
  // The clip is set before the scaling, while r is still in canvas units. It also hides the
  // neighbouring frames, since the whole strip is the source.
  cairo_rectangle(cr, r.L, r.T, r.W(), r.H());
  cairo_clip(cr);
  cairo_translate(cr, r.L, r.T);
  // Width and height are scaled separately, so the picture fills r even if its proportions change.
  cairo_scale(cr, r.W() / bw, r.H() / fh);
  // Shifts the strip up so that the wanted frame starts at the origin: frame 3 at 24 pixels each
  // is offset by -72.
  cairo_set_source_surface(cr, bitmap.surface.get(), 0.0, -static_cast<double>(frame) * fh);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);  // no fading at the edges
  cairo_paint(cr);
  cairo_restore(cr);
}

// ---- layers ----

void IGraphics::StartLayer(IControl* control, const IRECT& r) {
  PendingLayer layer;
  // Bounds that are not finite become the zero rectangle. The layer is still pushed, with a
  // surface of no size, so that the matching EndLayer does not close an outer layer.
  layer.bounds = Finite(r) ? r : IRECT();
  layer.control = control;
  const int w =
      layer.bounds.Empty()
          ? 0
          : std::min(kMaxSide, static_cast<int>(std::ceil(layer.bounds.W() * drawScale_)));
  const int h =
      layer.bounds.Empty()
          ? 0
          : std::min(kMaxSide, static_cast<int>(std::ceil(layer.bounds.H() * drawScale_)));
  layer.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  layer.cr = cairo_create(layer.surface);
  cairo_scale(layer.cr, drawScale_, drawScale_);
  // Lets a control draw with its usual canvas coordinates; the corner of the bounds lands on the
  // layer's first pixel.
  cairo_translate(layer.cr, -layer.bounds.L, -layer.bounds.T);
  layerStack_.push_back(layer);
}

ILayerPtr IGraphics::EndLayer() {
  if (layerStack_.empty()) return nullptr;
  PendingLayer pending = layerStack_.back();
  layerStack_.pop_back();
  // Only the context ends here. The surface passes to the ILayer, so a caller that ignores the
  // result frees the pixels too.
  cairo_destroy(pending.cr);
  cairo_surface_flush(pending.surface);
  ILayerPtr layer(new ILayer());
  layer->surface_ = pending.surface;
  layer->bounds_ = pending.bounds;
  layer->control_ = pending.control;
  // The control's rectangle and both scales are remembered so that CheckLayer can tell when the
  // picture is out of date.
  layer->controlRect_ = pending.control ? pending.control->GetRECT() : IRECT();
  layer->drawScale_ = drawScale_;
  layer->screenScale_ = screenScale_;
  return layer;
}

bool IGraphics::CheckLayer(const ILayerPtr& layer) const {
  if (!layer || layer->invalidated_ || !layer->surface_) return false;
  // Reads the control through a plain pointer, so the control must still exist. Moving it counts
  // as a change just as resizing it does.
  if (layer->control_ && layer->control_->GetRECT() != layer->controlRect_) return false;
  return layer->drawScale_ == drawScale_ && layer->screenScale_ == screenScale_;
}

void IGraphics::DrawLayer(const ILayerPtr& layer) {
  if (!layer || !layer->surface_ || layer->bounds_.Empty()) return;
  cairo_t* cr = Ctx();
  cairo_save(cr);
  cairo_translate(cr, layer->bounds_.L, layer->bounds_.T);
  // The layer holds device pixels, so the scale it was made with is undone: 200 pixels made at
  // scale 2 cover 100 units, even if the canvas scale has changed since.
  cairo_scale(cr, 1.0 / layer->drawScale_, 1.0 / layer->drawScale_);
  cairo_set_source_surface(cr, layer->surface_, 0.0, 0.0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// ---- controls ----

IControl* IGraphics::AttachControl(IControl* control) {
  if (!control) return nullptr;
  // Set before the control joins the list, so a listed control already has its graphics. The
  // release store pairs with an acquiring load in another thread.
  control->mGraphics.store(this, std::memory_order_release);
  // The list takes ownership, so a control must not be attached twice. Its order is the drawing
  // order: later controls lie on top.
  controls_.emplace_back(control);
  SetAllDirty();
  return control;
}

IControl* IGraphics::AttachPanelBackground(const IColor& colour) {
  return AttachControl(new IPanelControl(GetBounds(), colour));
}

void IGraphics::RemoveAllControls() {
  // Closes the menu without delivering a choice, as the control that opened it is about to go.
  menuView_.Close();
  // These are plain pointers into the list and would dangle once it is cleared.
  captured_ = hovered_ = focused_ = nullptr;
  // Every link is cut before the first control is destroyed, so no destructor finds a sibling
  // still attached.
  for (auto& control : controls_) control->mGraphics.store(nullptr, std::memory_order_release);
  controls_.clear();
  SetAllDirty();
}

IControl* IGraphics::GetControl(int index) const {
  if (index < 0 || index >= NControls()) return nullptr;
  return controls_[static_cast<size_t>(index)].get();
}

IControl* IGraphics::ControlAt(float x, float y) const {
  // Searches from the top down. Hidden, disabled and mouse-ignoring controls are passed over, so
  // the event reaches what lies beneath them.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    IControl* c = it->get();
    if (!c->IsHidden() && !c->IsDisabled() && !c->GetIgnoreMouse() &&
        c->GetTargetRECT().Contains(x, y))
      return c;
  }
  return nullptr;
}

// ---- frames ----

void IGraphics::SetDirtyRect(const IRECT& r) {
  const IRECT inside = r.Intersect(GetBounds());
  if (inside.Empty()) return;
  std::lock_guard<std::mutex> lock(regionMutex_);
  // Skips a rectangle already covered and widens one that the new rectangle covers. Partial
  // overlaps are kept apart, which costs some repeated drawing but loses nothing.
  for (IRECT& due : dirtyRects_) {
    if (due.Contains(inside)) return;
    if (inside.Contains(due)) {
      due = inside;
      regionDirty_.store(true, std::memory_order_release);
      return;
    }
  }
  constexpr size_t kMostRects = 8;
  if (dirtyRects_.size() < kMostRects) {
    dirtyRects_.push_back(inside);
  } else {
    // With eight waiting, a ninth merges them all into one box, so the list stays short at the
    // price of a larger area.
    IRECT box = inside;
    for (const IRECT& due : dirtyRects_) box = BoxAround(box, due);
    dirtyRects_.assign(1, box);
  }
  // Set under the same lock under which Draw clears it, so the flag cannot end up false with a
  // rectangle waiting.
  regionDirty_.store(true, std::memory_order_release);
}

bool IGraphics::Draw() {
  // Cleared before drawing, so a request made during the frame is kept for the next call.
  const bool whole = dirty_.exchange(false, std::memory_order_acq_rel);
  std::vector<IRECT> due;
  {
    std::lock_guard<std::mutex> lock(regionMutex_);
    regionDirty_.store(false, std::memory_order_release);
    // Taking the list by swap means the lock is not held while controls draw, so they can call
    // SetDirtyRect themselves.
    due.swap(dirtyRects_);
  }
  if (whole) {
    DrawFrame();
    return true;
  }
  if (due.empty()) return false;
  IRECT drawn;
  for (const IRECT& r : due) {
    DrawRegion(r);
    if (lastDrawn_ == GetBounds()) return true;  // the open menu made it a whole frame
    // The first region is taken as it is: joining it with the zero rectangle would stretch the box
    // to the canvas origin.
    drawn = drawn.Empty() ? lastDrawn_ : BoxAround(drawn, lastDrawn_);
  }
  lastDrawn_ = drawn;
  return true;
}

void IGraphics::ResetClip(cairo_t* cr) {
  cairo_reset_clip(cr);
  // In a partial redraw, lifting the clip on the canvas means going back to the region's
  // rectangle; otherwise a control could paint outside it. Layers have their own pixels and get no
  // such limit.
  if (cr != cr_ || frameClip_.IsZero()) return;
  cairo_new_path(cr);
  cairo_rectangle(cr, frameClip_.L, frameClip_.T, frameClip_.W(), frameClip_.H());
  cairo_clip(cr);
}

void IGraphics::DrawRegion(const IRECT& region) {
  // The open menu lies over everything; a frame with it is drawn whole.
  if (menuView_.IsOpen()) {
    DrawFrame();
    return;
  }
  // Controls under the topmost opaque one that covers the rectangle are hidden by it.
  size_t first = 0;
  bool covered = false;
  // The decrement in the condition lets the unsigned index reach 0 without wrapping.
  for (size_t i = controls_.size(); i-- > 0;) {
    const IControl* c = controls_[i].get();
    if (!c->IsHidden() && c->IsOpaque() && c->GetRECT().Contains(region)) {
      first = i;
      covered = true;
      break;
    }
  }
  // Whole device pixels, so that no pixel is blended with what it held before: inwards in
  // an opaque control, whose edge pixels (shared with what lies below) stay as they are,
  // outwards when everything below is drawn again.
  const auto in = [&](float v) { return std::ceil(v * drawScale_) / drawScale_; };
  const auto out = [&](float v) { return std::floor(v * drawScale_) / drawScale_; };
  // The first helper rounds up and the second down, so each moves a left edge and a right edge in
  // opposite senses. For 11 to 21 at scale 1.5, which is 16.5 to 31.5, the covered case draws
  // pixels 17 to 31 and the other case 16 to 32.
  const IRECT r = (covered ? IRECT(in(region.L), in(region.T), out(region.R), out(region.B))
                           : IRECT(out(region.L), out(region.T), in(region.R), in(region.B)))
                      .Intersect(GetBounds());
  if (r.Empty()) return;
  CheckContext();
  cairo_t* cr = cr_;
  // Must be set before ResetClip, which reads it, and stays set while the controls draw.
  frameClip_ = r;
  ResetClip(cr);
  // The black ground is needed unless an opaque control higher up hides it. The SOURCE operator
  // replaces the old pixels instead of blending with them.
  if (first == 0) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  for (size_t i = first; i < controls_.size(); ++i) {
    IControl* c = controls_[i].get();
    // A control is judged by its rectangle alone, so anything it draws beyond that rectangle may
    // be missing after a partial redraw.
    if (c->IsHidden() || c->GetRECT().Intersect(r).Empty()) continue;
    cairo_save(cr);
    c->Draw(*this);
    while (!layerStack_.empty()) EndLayer();
    cairo_restore(cr);
    CheckContext();
    // CheckContext may have replaced the context, and a new one has no clip, so the pointer is
    // read again and the region's clip is set again.
    cr = cr_;
    ResetClip(cr);
  }
  // Back to zero, so that clips outside a partial redraw are not held to this region.
  frameClip_ = IRECT();
  cairo_reset_clip(cr);
  CheckContext();
  // Completes pending drawing before the pixels are read directly through Pixels.
  cairo_surface_flush(surface_);
  lastDrawn_ = r;
}

void IGraphics::DrawFrame() {
  CheckContext();
  lastDrawn_ = GetBounds();
  frameClip_ = IRECT();
  cairo_t* cr = cr_;
  cairo_reset_clip(cr);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // Opaque black, so places that no control paints come out solid rather than transparent.
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_paint(cr);
  cairo_restore(cr);
  for (size_t i = 0; i < controls_.size(); ++i) {
    IControl* c = controls_[i].get();
    if (c->IsHidden()) continue;
    cairo_save(cr);
    c->Draw(*this);
    // A layer the control left open is dropped, so later controls draw on the canvas.
    while (!layerStack_.empty()) EndLayer();
    cairo_restore(cr);
    cairo_reset_clip(cr);
    CheckContext();
    cr = cr_;
  }
  // Drawn last, so that it lies over the controls.
  if (menuView_.IsOpen()) {
    cairo_save(cr);
    menuView_.Draw(*this);
    cairo_restore(cr);
    cairo_reset_clip(cr);
  }
  CheckContext();
  cairo_surface_flush(surface_);
}

const uint8_t* IGraphics::Pixels() const {
  // Points into the surface, so Resize makes it invalid. Pixels are 32-bit with premultiplied
  // alpha, and rows are Stride bytes apart.
  return cairo_image_surface_get_data(surface_);
}
int IGraphics::Stride() const {
  return cairo_image_surface_get_stride(surface_);
}

IColor IGraphics::PixelAt(int x, int y) const {
  // Takes canvas units and truncates to a device pixel: 3 at scale 1.5 reads pixel 4.
  const int px = static_cast<int>(x * drawScale_), py = static_cast<int>(y * drawScale_);
  if (px < 0 || py < 0 || px >= cairo_image_surface_get_width(surface_) ||
      py >= cairo_image_surface_get_height(surface_)) {
    return COLOR_TRANSPARENT;
  }
  uint32_t v;
  // Copied into a 32-bit value because Cairo stores the pixel in native byte order; the shifts
  // below then work on either kind of machine.
  std::memcpy(&v, Pixels() + static_cast<size_t>(py) * Stride() + static_cast<size_t>(px) * 4, 4);
  const int a = (v >> 24) & 0xFF;
  auto un = [a](uint32_t c) {
    // Undoes the premultiplication, rounding to nearest: alpha 128 with a stored 64 gives (16320 +
    // 64) / 128 = 128. Alpha 0 holds no colour and gives 0.
    return a == 0 ? 0 : std::min(255, static_cast<int>((c * 255 + a / 2) / a));
  };
  return IColor(a, un((v >> 16) & 0xFF), un((v >> 8) & 0xFF), un(v & 0xFF));
}

bool IGraphics::WritePNG(const std::string& path) const {
  return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// ---- events ----

void IGraphics::Deliver(const PopupMenuView::Report& report) {
  if (!report.pending) return;
  SetAllDirty();
  for (auto& c : controls_) {
    // The pointer is only compared until it is found among the live controls, so a report for a
    // removed control is dropped.
    if (c.get() == report.control) {
      c->OnPopupMenuSelection(report.menu, report.index);
      // Returns at once, because the handler may have changed the list being walked.
      return;
    }
  }
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (!Finite(x, y)) return;
  if (menuView_.IsOpen()) {
    SetAllDirty();
    Deliver(menuView_.MouseDown(x, y));
    return;
  }
  IControl* c = ControlAt(x, y);
  // The pressed control gets the drags and the release even when the pointer leaves it, and later
  // keys as the focused one. Both are set before the call, so a handler that opens a menu can
  // clear the capture; a press on empty space clears both.
  captured_ = c;
  focused_ = c;
  if (c) c->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod) {
  if (!Finite(x, y)) return;
  if (menuView_.IsOpen()) {
    SetAllDirty();
    Deliver(menuView_.MouseUp(x, y));
    return;
  }
  IControl* c = captured_;
  // The capture ends before the handler runs, so a new state set by the handler is not
  // overwritten.
  captured_ = nullptr;
  if (c) c->OnMouseUp(x, y, mod);
}

void IGraphics::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) {
  if (!Finite(x, y) || !Finite(dX, dY)) return;
  if (menuView_.IsOpen()) {
    SetAllDirty();
    menuView_.MouseDrag(x, y);
    return;
  }
  if (captured_) captured_->OnMouseDrag(x, y, dX, dY, mod);
}

void IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod) {
  if (!Finite(x, y)) return;
  if (menuView_.IsOpen()) {
    SetAllDirty();
    menuView_.MouseMove(x, y);
    return;
  }
  IControl* c = ControlAt(x, y);
  if (c != hovered_) {
    // The old control hears that the pointer left before the new one hears that it arrived.
    if (hovered_) hovered_->OnMouseOut();
    hovered_ = c;
  }
  if (c) c->OnMouseOver(x, y, mod);
}

void IGraphics::OnMouseOut() {
  // With the menu open the hovered control is kept; the next move after it closes sorts out the
  // change.
  if (menuView_.IsOpen()) return;
  IControl* c = hovered_;
  hovered_ = nullptr;
  if (c) c->OnMouseOut();
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
  if (!Finite(x, y) || !Finite(d) || d == 0.f) return;
  if (menuView_.IsOpen()) {
    SetAllDirty();
    menuView_.MouseWheel(x, y, d);
    return;
  }
  if (IControl* c = ControlAt(x, y)) c->OnMouseWheel(x, y, mod, d);
}

bool IGraphics::OnKeyDown(float x, float y, const IKeyPress& key) {
  if (menuView_.IsOpen()) {
    SetAllDirty();
    Deliver(menuView_.Key(key));
    // An open menu uses up every key, whether or not it acts on it.
    return true;
  }
  // The control under the pointer comes before the one last clicked, which also serves when the
  // position is not finite. The result tells the caller whether the key was used.
  IControl* c = Finite(x, y) ? ControlAt(x, y) : nullptr;
  if (!c) c = focused_;
  return c ? c->OnKeyDown(x, y, key) : false;
}

// ---- menus ----

void IGraphics::CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds) {
  // The earlier menu's control gets its answer before the view is reused for the new menu.
  if (menuView_.IsOpen()) Deliver(menuView_.Dismiss());
  // The coming drags and release belong to the menu, so the control that was pressed no longer
  // receives them.
  captured_ = nullptr;
  const IText style(PopupMenuView::kFontSize, COLOR_WHITE, kDefaultFontName, EAlign::Near);
  menuView_.Open(&control, &menu, Finite(bounds.L) ? bounds.L : 0.f,
                 Finite(bounds.T) ? bounds.T : 0.f, static_cast<float>(width_),
                 static_cast<float>(height_), [this, style](const std::string& text) {
                   // Only the returned width is wanted here; the zero rectangle is just a finite
                   // box for MeasureText to work on.
                   IRECT r;
                   return MeasureText(style, text.c_str(), r);
                 });
  SetAllDirty();
}

// ---- services ----

void IGraphics::SetPlatform(IPlatformServices* platform) {
  platform_ = platform;
  // The new platform is told the current cursor, because SetMouseCursor passes on changes only.
  Platform().SetMouseCursor(cursor_);
}

void IGraphics::SetMouseCursor(ECursor cursor) {
  if (cursor == cursor_) return;
  cursor_ = cursor;
  Platform().SetMouseCursor(cursor);
}

bool IGraphics::SetTextInClipboard(const char* utf8) {
  return Platform().SetTextInClipboard(common::MakeValidUtf8(utf8 ? utf8 : ""));
}

bool IGraphics::GetTextFromClipboard(std::string& utf8) {
  std::string text;
  // On failure the caller's string is left untouched.
  if (!Platform().GetTextFromClipboard(text)) return false;
  utf8 = common::MakeValidUtf8(text);
  return true;
}

void IGraphics::PromptForFile(EFileAction action, const std::string& startName,
                              const std::string& startFolder, const std::string& extensions,
                              FileCompletion completion) {
  Platform().PromptForFile(action, startName, startFolder, extensions, std::move(completion));
}

bool IGraphics::OpenURL(const char* url) {
  return url && Platform().OpenURL(url);
}

void IGraphics::OnTimer() {
  // Polling comes first, so the idle callback sees whatever the poll has changed.
  Platform().Poll();
  if (idle_) idle_();
}

}  // namespace kit
