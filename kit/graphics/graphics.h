#pragma once
// IGraphics: one canvas drawn with Cairo into an image surface (ARGB32, premultiplied), with
// its controls, fonts, bitmaps, cached layers and the in-canvas popup menu. It needs no
// display: a window (kit/x11) shows the surface and feeds events in, a test or a screenshot
// reads the pixels. GUI thread only, except SetDirty/IsDirty.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/graphics/control.h"
#include "kit/graphics/font_library.h"
#include "kit/graphics/geometry.h"
#include "kit/graphics/platform.h"
#include "kit/graphics/popup_menu.h"
#include "kit/graphics/text.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kit {

// A decoded image; frames are stacked vertically. Copies share the pixels.
struct IBitmap {
  std::shared_ptr<cairo_surface_t> surface;
  int frames = 1;
  bool IsValid() const { return surface != nullptr; }
  int W() const;
  int H() const;  // of one frame
};

// A cached drawing: the pixels a control drew for a rectangle, with what it is valid for.
class ILayer {
 public:
  ~ILayer();
  void Invalidate() { invalidated_ = true; }
  bool IsInvalidated() const { return invalidated_; }
  const IRECT& Bounds() const { return bounds_; }

 private:
  friend class IGraphics;
  cairo_surface_t* surface_ = nullptr;
  IRECT bounds_;
  const IControl* control_ = nullptr;
  IRECT controlRect_;
  float drawScale_ = 1.f;
  float screenScale_ = 1.f;
  bool invalidated_ = false;
};
using ILayerPtr = std::unique_ptr<ILayer>;

// Stroke options of PathStroke.
struct IStrokeOptions {
  enum class Join { Miter, Round, Bevel };
  enum class Cap { Butt, Round, Square };
  Join join = Join::Miter;
  Cap cap = Cap::Butt;
  float miterLimit = 10.f;
  std::vector<float> dash;  // on/off lengths; empty = solid
  float dashOffset = 0.f;
};

class IGraphics {
 public:
  IGraphics(int width, int height, float drawScale = 1.f);
  ~IGraphics();
  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  // ---- size and scale ----
  int Width() const { return width_; }
  int Height() const { return height_; }
  IRECT GetBounds() const {
    return IRECT(0.f, 0.f, static_cast<float>(width_), static_cast<float>(height_));
  }
  float GetDrawScale() const { return drawScale_; }
  float GetScreenScale() const { return screenScale_; }
  void SetScreenScale(float scale);
  // New canvas size in pixels (each side at least 1); an open menu is dismissed, then every
  // control's OnResize (the one place controls follow the size), then a full redraw is due.
  void Resize(int width, int height, float drawScale = 1.f);

  // ---- resources ----
  // The folder that file names of LoadFont and LoadBitmap are relative to (its "fonts" and
  // "img" subfolders are searched too). Absolute paths are used as they are.
  void SetResourcePath(const std::string& folder) { resourcePath_ = folder; }
  const std::string& GetResourcePath() const { return resourcePath_; }
  std::string ResolveResource(const std::string& fileName, const char* subfolder) const;
  // Loads a TrueType/OpenType file under a name. False when it cannot be read; text in that
  // font then uses the default font (kDefaultFontName), else the first loaded font.
  bool LoadFont(const char* name, const char* fileName);
  // A PNG resource, decoded once and cached by name (a missing file is remembered too).
  // Invalid when it cannot be read.
  IBitmap LoadBitmap(const char* fileName, int frames = 1);

  // ---- drawing (inside a frame, or into a layer) ----
  void FillRect(const IColor& colour, const IRECT& r);
  // The stroke is centred on the rectangle's edges.
  void DrawRect(const IColor& colour, const IRECT& r, float thickness = 1.f);
  void DrawLine(const IColor& colour, float x1, float y1, float x2, float y2,
                float thickness = 1.f);
  void FillCircle(const IColor& colour, float cx, float cy, float r);
  void DrawCircle(const IColor& colour, float cx, float cy, float r, float thickness = 1.f);
  void PathClear();
  void PathMoveTo(float x, float y);
  void PathLineTo(float x, float y);
  void PathClose();
  // Strokes and clears the current path. Paths of more than kLongPathSegments segments use
  // Cairo's fast anti-aliasing (plot curves); shorter ones its default quality.
  static constexpr int kLongPathSegments = 64;
  void PathStroke(const IColor& colour, float thickness = 1.f,
                  const IStrokeOptions& options = IStrokeOptions());
  // Fills (non-zero winding) and clears the current path.
  void PathFill(const IColor& colour);
  // Restricts drawing to a rectangle; the all-zero rectangle (no argument) removes the clip.
  // An empty or inverted rectangle clips everything away.
  void PathClipRegion(const IRECT& r = IRECT());

  // Draws the string placed inside `bounds` by the style's alignments; not clipped to it.
  // For a rotated style the text is laid out in the rectangle turned by the angle about its
  // centre (a 270-degree text in a tall box reads upwards along the box).
  void DrawText(const IText& style, const char* utf8, const IRECT& bounds);
  // Width of the string: the sum of its glyph advances at the style's size (trailing blanks
  // count). Height: the font's line height at that size, ascent plus descent. On return
  // `bounds` is the box (width x height) that DrawText would cover when given `bounds`,
  // turned like the text for a rotated style. Returns the width.
  float MeasureText(const IText& style, const char* utf8, IRECT& bounds);
  // Where a drawn text put ink: the box around its glyphs' outlines (turned with the text).
  struct DrawnText {
    IRECT ink;
    std::string text;
  };
  // From now on every DrawText appends its text's ink box to `out` (null: stop). For tests
  // that look for texts running into each other.
  void RecordDrawnTexts(std::vector<DrawnText>* out) { drawnTexts_ = out; }
  // Ascent and descent (positive, pixels) of a style's font.
  void GetFontMetrics(const IText& style, float* ascent, float* descent);
  // True when the style's font has a glyph for the code point.
  bool FontHasGlyph(const char* fontName, char32_t codePoint);

  // Draws a bitmap (its first frame, or `frame`) scaled to fill the rectangle.
  void DrawFittedBitmap(const IBitmap& bitmap, const IRECT& r, int frame = 0);

  // ---- cached layers ----
  // Drawing goes into a new layer for `r` until EndLayer, which returns it. Layers nest.
  void StartLayer(IControl* control, const IRECT& r);
  ILayerPtr EndLayer();
  // True when the layer exists, is not invalidated, its control still has the rectangle it
  // had when the layer was made, and the draw and screen scales are unchanged.
  bool CheckLayer(const ILayerPtr& layer) const;
  void DrawLayer(const ILayerPtr& layer);

  // ---- controls ----
  // The canvas owns attached controls; they draw in attach order (later ones on top).
  IControl* AttachControl(IControl* control);
  IControl* AttachPanelBackground(const IColor& colour);
  void RemoveAllControls();
  int NControls() const { return static_cast<int>(controls_.size()); }
  IControl* GetControl(int index) const;

  // ---- redraw ----
  // Any thread.
  void SetAllDirty() { dirty_.store(true, std::memory_order_release); }
  bool IsDirty() const {
    return dirty_.load(std::memory_order_acquire) || regionDirty_.load(std::memory_order_acquire);
  }
  // Any thread: only this rectangle needs drawing (added to what is already due).
  void SetDirtyRect(const IRECT& r);
  // GUI thread: when a redraw is due, draws into the surface and returns true. A whole
  // frame draws every visible control and then the open menu; dirty rectangles alone are
  // redrawn one by one, each clipped to itself, from the topmost opaque control that covers
  // it. LastDrawnRect tells which part changed (the box around them).
  bool Draw();
  // Draws the whole frame now, due or not.
  void DrawFrame();
  // The part of the canvas the last Draw or DrawFrame drew, in canvas coordinates.
  const IRECT& LastDrawnRect() const { return lastDrawn_; }

  // The pixels: premultiplied ARGB32 in native byte order, Stride() bytes a row.
  const uint8_t* Pixels() const;
  int Stride() const;
  cairo_surface_t* Surface() const { return surface_; }
  // The colour at a pixel, un-premultiplied (tests and screenshots).
  IColor PixelAt(int x, int y) const;
  bool WritePNG(const std::string& path) const;

  // ---- events from the window (GUI thread) ----
  void OnMouseDown(float x, float y, const IMouseMod& mod);
  void OnMouseUp(float x, float y, const IMouseMod& mod);
  // Motion with a button held; goes to the control that took the press.
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
  // Motion without a button.
  void OnMouseOver(float x, float y, const IMouseMod& mod);
  // The pointer left the window.
  void OnMouseOut();
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
  // True when a control (or the open menu) used the key.
  bool OnKeyDown(float x, float y, const IKeyPress& key);

  // ---- menus ----
  // Opens the menu in the canvas at the rectangle's top-left corner. While it is open every
  // event goes to it; the choice or dismissal is reported later to `control` through
  // OnPopupMenuSelection. A menu already open is dismissed (and reported) first. The menu
  // must stay alive while it is open.
  void CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds);
  bool IsPopupMenuOpen() const { return menuView_.IsOpen(); }
  const PopupMenuView& GetPopupMenuView() const { return menuView_; }

  // ---- desktop services ----
  void SetPlatform(IPlatformServices* platform);  // null: the in-process services
  IPlatformServices& Platform() { return platform_ ? *platform_ : inProcess_; }
  void SetMouseCursor(ECursor cursor);
  ECursor GetMouseCursor() const { return cursor_; }
  bool SetTextInClipboard(const char* utf8);
  bool GetTextFromClipboard(std::string& utf8);
  // False when the platform cannot show file prompts (IPlatformServices::CanPromptForFile).
  bool CanPromptForFile() { return Platform().CanPromptForFile(); }
  void PromptForFile(EFileAction action, const std::string& startName,
                     const std::string& startFolder, const std::string& extensions,
                     FileCompletion completion);
  bool OpenURL(const char* url);

  // GUI thread, about every frame (the window's timer): completions of the services, then
  // the idle function.
  void OnTimer();
  void SetIdleFunction(std::function<void()> idle) { idle_ = std::move(idle); }

 private:
  void CreateSurface();
  cairo_t* Ctx() const { return layerStack_.empty() ? cr_ : layerStack_.back().cr; }
  void SetColour(const IColor& c);
  IControl* ControlAt(float x, float y) const;
  void Deliver(const PopupMenuView::Report& report);
  void CheckContext();
  // Removes the clip of the canvas's context, down to the partial frame's rectangle.
  void ResetClip(cairo_t* cr);
  void DrawRegion(const IRECT& region);

  struct PendingLayer {
    cairo_t* cr = nullptr;
    cairo_surface_t* surface = nullptr;
    IRECT bounds;
    IControl* control = nullptr;
  };

  int width_ = 1, height_ = 1;
  float drawScale_ = 1.f;
  float screenScale_ = 1.f;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::vector<PendingLayer> layerStack_;
  bool clipped_ = false;
  int pathSegments_ = 0;
  std::atomic<bool> dirty_{true};
  std::vector<DrawnText>* drawnTexts_ = nullptr;
  std::atomic<bool> regionDirty_{false};
  std::mutex regionMutex_;
  std::vector<IRECT> dirtyRects_;  // under regionMutex_; a few, else their box
  IRECT lastDrawn_;
  IRECT frameClip_;  // the rectangle a partial frame is clipped to; zero in a whole frame

  FontLibrary fonts_;
  std::string resourcePath_;
  std::map<std::string, IBitmap> bitmaps_;

  std::vector<std::unique_ptr<IControl>> controls_;
  IControl* captured_ = nullptr;  // took the press; gets drags and the release
  IControl* hovered_ = nullptr;
  IControl* focused_ = nullptr;  // last pressed; gets keys when the pointer is elsewhere
  PopupMenuView menuView_;

  IPlatformServices* platform_ = nullptr;
  InProcessServices inProcess_;
  ECursor cursor_ = ECursor::ARROW;
  std::function<void()> idle_;
};

}  // namespace kit
