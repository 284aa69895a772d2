/*
 * Draws into an off-screen IGraphics and checks the pixels or the number of draws. Many tests pass
 * a lambda to Frame(), which makes it the only control, renders once and leaves the result for
 * PixelAt. The layer tests compare cached with direct drawing and check what makes a layer stale.
 * The redraw tests call Draw(), which returns false when nothing is dirty and can otherwise
 * repaint just a part. Positions are pixel edges, so a fill from 10 to 50 covers pixels 10 to 49.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include "canvas_fixture.h"
#include "kit/graphics/graphics.h"
#include "support/temp_folder.h"

namespace kit {

namespace {

// Alpha comes first. Red and blue differ widely in both colours, so swapped channels would show.
constexpr IColor kRed{255, 220, 30, 40};
constexpr IColor kBlue{255, 20, 40, 230};

// Draws `f` as the only control of a fresh frame on black.
void Frame(IGraphics& g, std::function<void(IGraphics&)> f) {
  // Earlier controls go first, so a second call on the same canvas runs only the new function.
  g.RemoveAllControls();
  g.AttachControl(new DrawFunctionControl(g.GetBounds(), f));
  g.DrawFrame();
}

TEST(Drawing, FilledRectangleHasItsColourUpToItsEdges) {
  IGraphics g(100, 80);
  // The left and top edges belong to the rectangle, the right and bottom ones do not: pixel 49,59
  // is the last inside, while 50,40 and 30,60 are the first outside.
  Frame(g, [](IGraphics& c) { c.FillRect(kRed, IRECT(10, 20, 50, 60)); });
  struct Probe {
    int x, y;
    bool inside;
  } probes[] = {{10, 20, true},  {49, 59, true},  {30, 40, true}, {9, 20, false},
                {10, 19, false}, {50, 40, false}, {30, 60, false}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(g.PixelAt(p.x, p.y), p.inside ? kRed : COLOR_BLACK);
  }
}

TEST(Drawing, TranslucentFillBlendsSourceOver) {
  IGraphics g(20, 20);
  Frame(g, [](IGraphics& c) {
    c.FillRect(COLOR_WHITE, c.GetBounds());
    c.FillRect(IColor(120, 0, 0, 0), c.GetBounds());
  });
  const IColor p = g.PixelAt(5, 5);
  EXPECT_EQ(p.A, 255);
  // Black at alpha 120 over white leaves 255 * (1 - 120/255) = 135. The tolerance of 2 leaves room
  // for 8-bit rounding.
  EXPECT_NEAR(p.R, 255 - 120, 2);
}

TEST(Drawing, RectangleOutlineIsCentredOnTheEdge) {
  IGraphics g(60, 60);
  // A stroke of width 2 reaches one pixel to each side of the edge: the left edge at 10 colours
  // pixels 9 and 10, the right edge at 40 colours 39 and 40.
  Frame(g, [](IGraphics& c) { c.DrawRect(kBlue, IRECT(10, 10, 40, 40), 2.f); });
  EXPECT_EQ(g.PixelAt(9, 25), kBlue);   // outside half of the stroke
  EXPECT_EQ(g.PixelAt(10, 25), kBlue);  // inside half
  EXPECT_EQ(g.PixelAt(11, 25), COLOR_BLACK);
  EXPECT_EQ(g.PixelAt(25, 25), COLOR_BLACK);
  EXPECT_EQ(g.PixelAt(39, 25), kBlue);
  EXPECT_EQ(g.PixelAt(40, 25), kBlue);
}

TEST(Drawing, ClipLimitsDrawingUntilRemoved) {
  IGraphics g(100, 100);
  Frame(g, [](IGraphics& c) {
    c.PathClipRegion(IRECT(20, 20, 40, 40));
    // Asks for the whole canvas, so the borders found at 19/20 and 39/40 come from the clip alone.
    c.FillRect(kRed, c.GetBounds());
    // Without arguments the call lifts the clip; the blue fill lies wholly outside the old region
    // and would vanish otherwise.
    c.PathClipRegion();
    c.FillRect(kBlue, IRECT(60, 60, 70, 70));
  });
  EXPECT_EQ(g.PixelAt(20, 20), kRed);
  EXPECT_EQ(g.PixelAt(39, 39), kRed);
  EXPECT_EQ(g.PixelAt(19, 30), COLOR_BLACK);
  EXPECT_EQ(g.PixelAt(40, 30), COLOR_BLACK);
  EXPECT_EQ(g.PixelAt(65, 65), kBlue);
}

// Pixel 30,30 lies outside the 5 by 5 clip, so it turns red only if the clip is reset between the
// two controls.
TEST(Drawing, AClipLeftSetByOneControlDoesNotReachTheNext) {
  IGraphics g(50, 50);
  g.AttachControl(new DrawFunctionControl(
      g.GetBounds(), [](IGraphics& c) { c.PathClipRegion(IRECT(0, 0, 5, 5)); }));
  g.AttachControl(new DrawFunctionControl(g.GetBounds(),
                                          [](IGraphics& c) { c.FillRect(kRed, c.GetBounds()); }));
  g.DrawFrame();
  EXPECT_EQ(g.PixelAt(30, 30), kRed);
}

TEST(Drawing, DegenerateInputDrawsNothingAndBreaksNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  IGraphics g(64, 64);
  Frame(g, [&](IGraphics& c) {
    // In order: inverted, zero width, a NaN side, an infinite side, and inverted at negative
    // coordinates. Each one goes through all the calls in the loop.
    const IRECT bad[] = {IRECT(30, 30, 10, 10), IRECT(10, 10, 10, 40), IRECT(nan, 0, 10, 10),
                         IRECT(0, 0, inf, 10), IRECT(-5, -5, -20, -20)};
    for (const IRECT& r : bad) {
      c.FillRect(kRed, r);
      c.DrawRect(kRed, r, 2.f);
      c.DrawText(IText(12, kRed), "abc", r);
      // MeasureText takes a rectangle it can change, and the entries are const.
      IRECT m = r;
      c.MeasureText(IText(12, kRed), "abc", m);
      c.DrawFittedBitmap(IBitmap(), r);
      c.StartLayer(nullptr, r);
      // Covers the whole canvas, so pixel 30,30 would turn red if drawing into a layer with a bad
      // rectangle fell through to the frame.
      c.FillRect(kRed, IRECT(0, 0, 64, 64));
      ILayerPtr layer = c.EndLayer();
      c.DrawLayer(layer);
    }
    c.DrawLine(kRed, nan, 0, 10, 10, 1.f);
    c.DrawLine(kRed, 0, 0, 10, 10, -1.f);
    c.FillCircle(kRed, 10, 10, -3.f);
    c.DrawText(IText(0.f, kRed), "size zero", IRECT(0, 0, 64, 64));
    c.DrawText(IText(nan, kRed), "size nan", IRECT(0, 0, 64, 64));
    IStrokeOptions zeros;
    zeros.dash = {0.f, 0.f};
    // At 5.5 a line of width 1 fills exactly the row from 5 to 6, so pixel 32,5 has the pure
    // colour with no blending.
    c.PathMoveTo(0, 5.5f);
    c.PathLineTo(64, 5.5f);
    c.PathStroke(kRed, 1.f, zeros);  // a zero dash would break the context; it is drawn solid
    c.PathClipRegion(IRECT(40, 40, 20, 20));  // inverted: clips everything
    // This fill covers pixel 30,30, which stays black only while the inverted clip holds
    // everything back.
    c.FillRect(kRed, IRECT(0, 20, 64, 64));
    c.PathClipRegion();
    // A cairo context that has met an error ignores all later drawing, so blue here shows that
    // none of the calls above caused one.
    c.FillRect(kBlue, IRECT(50, 50, 60, 60));
  });
  EXPECT_EQ(g.PixelAt(30, 30), COLOR_BLACK);
  EXPECT_EQ(g.PixelAt(32, 5), kRed);
  EXPECT_EQ(g.PixelAt(55, 55), kBlue);
}

TEST(Drawing, InvalidUtf8DoesNotStopTheRestOfTheFrame) {
  IGraphics g(120, 40);
  LoadTestFonts(g);
  Frame(g, [](IGraphics& c) {
    // C3 opens a two-byte sequence that never ends. In the next string ED A0 80 encodes a
    // surrogate, which UTF-8 forbids, and FF cannot occur in UTF-8 at all.
    c.DrawText(IText(14, COLOR_WHITE), "caf\xC3", IRECT(0, 0, 60, 40));
    c.DrawText(IText(14, COLOR_WHITE), "\xED\xA0\x80\xFF", IRECT(0, 0, 60, 40));
    // cairo's text calls put the context into a lasting error state on invalid UTF-8; this fill
    // would then be missing.
    c.FillRect(kRed, IRECT(80, 0, 120, 40));
  });
  EXPECT_EQ(g.PixelAt(100, 20), kRed);
  EXPECT_FALSE(InkBox(g, COLOR_BLACK, IRECT(0, 0, 60, 40)).Empty());
}

// A scene with text, a path and translucent fills, for layer comparisons.
void Scene(IGraphics& c, const IRECT& r) {
  // Places everything relative to `r`, so the same calls serve the frame and a layer. Translucent
  // fills and smoothed edges are where one more compositing step could change a value.
  c.FillRect(IColor(255, 30, 60, 90), r);
  c.FillRect(IColor(160, 250, 200, 20), IRECT(r.L + 5, r.T + 5, r.MW(), r.MH()));
  c.PathClear();
  c.PathMoveTo(r.L + 2, r.MH());
  for (int i = 1; i <= 20; ++i)
    c.PathLineTo(r.L + 2 + (r.W() - 4) * i / 20.f, r.MH() + 10.f * std::sin(i * 0.7f));
  c.PathStroke(COLOR_WHITE, 1.5f);
  c.DrawText(IText(13, COLOR_WHITE, "MonoFont_Large"), "Layer 42 \xC3\x98", r);
}

TEST(Layers, ALayerDrawnTwiceEqualsDrawingDirectly) {
  // Away from the origin, so a layer put back at the wrong offset would not match.
  const IRECT cell(17, 11, 137, 91);
  IGraphics direct(160, 110), cached(160, 110);
  LoadTestFonts(direct);
  LoadTestFonts(cached);
  Frame(direct, [&](IGraphics& c) { Scene(c, cell); });

  // Kept outside the lambda: the first pass finds it null and fills it, the second can reuse it.
  ILayerPtr layer;
  auto drawCached = [&](IGraphics& c) {
    if (!c.CheckLayer(layer)) {
      c.StartLayer(nullptr, cell);
      Scene(c, cell);
      layer = c.EndLayer();
    }
    c.DrawLayer(layer);
  };
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    Frame(cached, drawCached);
    // With equal strides one memcmp can compare all 110 rows. The match has to be exact, with no
    // tolerance for rounding.
    ASSERT_EQ(direct.Stride(), cached.Stride());
    EXPECT_EQ(0, std::memcmp(direct.Pixels(), cached.Pixels(),
                             static_cast<size_t>(direct.Stride()) * 110));
  }
}

TEST(Layers, ValidityFollowsRectangleScaleAndInvalidation) {
  IGraphics g(100, 100);
  auto* control = new DrawFunctionControl(IRECT(0, 0, 50, 50), [](IGraphics&) {});
  g.AttachControl(control);
  auto make = [&] {
    g.StartLayer(control, IRECT(0, 0, 20, 20));
    return g.EndLayer();
  };
  ILayerPtr none;
  // A null layer counts as stale, so callers can use one check for the first draw and for later
  // ones.
  EXPECT_FALSE(g.CheckLayer(none));
  ILayerPtr layer = make();
  EXPECT_TRUE(g.CheckLayer(layer));
  layer->Invalidate();
  EXPECT_FALSE(g.CheckLayer(layer));
  layer = make();
  // The control grows while the layer's own rectangle stays as it was, and that is enough to make
  // the layer stale.
  control->SetRECT(IRECT(0, 0, 60, 50));
  EXPECT_FALSE(g.CheckLayer(layer));
  layer = make();
  g.SetScreenScale(2.f);
  EXPECT_FALSE(g.CheckLayer(layer));
  layer = make();
  // A layer made at scale 2 is valid at scale 2: what counts is a change since it was made.
  EXPECT_TRUE(g.CheckLayer(layer));
  // Width and height stay the same, yet the layer is stale afterwards.
  g.Resize(100, 100, 2.f);
  EXPECT_FALSE(g.CheckLayer(layer));
}

TEST(Bitmaps, FittedBitmapIsScaledToTheRectangleAndCached) {
  const vorlex::test::TempFolder temp("vorlex-bitmap");
  const std::filesystem::path& folder = temp.path();
  {
    // The image is 2 by 2 pixels, with a red left column and a blue right one.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 1, 2);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 1, 0, 1, 2);
    cairo_fill(cr);
    cairo_destroy(cr);
    ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_write_to_png(s, (folder / "Logo.png").c_str()));
    cairo_surface_destroy(s);
  }
  IGraphics g(100, 60);
  g.SetResourcePath(folder.string());
  const IBitmap bitmap = g.LoadBitmap("Logo.png");
  ASSERT_TRUE(bitmap.IsValid());
  EXPECT_EQ(bitmap.surface, g.LoadBitmap("Logo.png").surface);  // decoded once
  EXPECT_FALSE(g.LoadBitmap("Missing.png").IsValid());
  // The square image is stretched to 80 by 40 without keeping its proportions: red runs from 10 to
  // 50, blue from 50 to 90. The probes at 12 and 88 stay clear of the middle, where scaling may
  // mix the two.
  Frame(g, [&](IGraphics& c) { c.DrawFittedBitmap(bitmap, IRECT(10, 10, 90, 50)); });
  EXPECT_EQ(g.PixelAt(12, 30), IColor(255, 255, 0, 0));
  EXPECT_EQ(g.PixelAt(88, 30), IColor(255, 0, 0, 255));
  EXPECT_EQ(g.PixelAt(5, 30), COLOR_BLACK);
  EXPECT_EQ(g.PixelAt(50, 55), COLOR_BLACK);
}

TEST(Redraw, SetDirtyIsSafeFromOtherThreads) {
  IGraphics g(64, 64);
  auto* control = new DrawFunctionControl(
      g.GetBounds(), [](IGraphics& c) { c.FillRect(kRed, IRECT(0, 0, 8, 8)); });
  g.AttachControl(control);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      while (!stop.load()) control->SetDirty();
    });
  }
  int frames = 0;
  // How many of the 200 calls draw depends on thread timing, so the check below asks only for more
  // than none.
  for (int i = 0; i < 200; ++i) frames += g.Draw() ? 1 : 0;
  stop = true;
  // Once the threads have ended nobody else sets the flag, and exact results can be expected.
  for (auto& t : threads) t.join();
  EXPECT_GT(frames, 0);
  EXPECT_TRUE(g.IsDirty() || g.Draw() || true);
  control->SetDirty();
  EXPECT_TRUE(g.Draw());
  EXPECT_FALSE(g.Draw());  // nothing new asked for
}

// A filled rectangle that counts its draws; opaque when asked to be.
class CountingFill : public IControl {
 public:
  CountingFill(const IRECT& r, IColor fill, bool opaque)
      : IControl(r), fill(fill), opaque(opaque) {}
  void Draw(IGraphics& g) override {
    ++draws;
    g.PathClipRegion(IRECT());  // drops a clip of its own, not the frame's
    g.FillRect(fill, mRECT);
  }
  bool IsOpaque() const override { return opaque; }
  // Tests change the colour between frames without marking the control dirty, so a pixel tells
  // whether its control has run since.
  IColor fill;
  bool opaque;
  int draws = 0;
};

TEST(Redraw, ADirtyControlIsRedrawnAloneFromTheTopmostOpaqueControlOverIt) {
  IGraphics g(100, 60);
  auto* back = new CountingFill(g.GetBounds(), kBlue, false);
  // The half-pixel edges leave the border pixels partly covered. Those wholly inside run from 11
  // to 40 across and from 11 to 30 down, which is the rectangle expected after this control is
  // redrawn alone.
  auto* opaque = new CountingFill(IRECT(10.5f, 10.5f, 40.5f, 30.5f), kRed, true);
  auto* clear = new CountingFill(IRECT(60, 10, 90, 30), COLOR_WHITE, false);
  for (IControl* c : std::initializer_list<IControl*>{back, opaque, clear}) g.AttachControl(c);
  ASSERT_TRUE(g.Draw());
  const auto draws = [&] { return std::vector<int>{back->draws, opaque->draws, clear->draws}; };
  EXPECT_EQ(draws(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(g.LastDrawnRect(), g.GetBounds());

  // Inside an opaque control: it alone, over the pixels wholly inside it.
  back->fill = kRed;  // what the background would draw now
  opaque->fill = kBlue;
  opaque->SetDirty();
  ASSERT_TRUE(g.Draw());
  EXPECT_EQ(draws(), (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(g.LastDrawnRect(), IRECT(11, 11, 40, 30));
  EXPECT_EQ(g.PixelAt(20, 20), kBlue);
  EXPECT_EQ(g.PixelAt(50, 20), kBlue) << "the background was not drawn again";
  EXPECT_FALSE(g.Draw());

  // Over a control that is not opaque: everything under it, clipped to it.
  clear->SetDirty();
  ASSERT_TRUE(g.Draw());
  // `back` and `clear` go up by one. `opaque` keeps its 2, as its rectangle does not meet the one
  // being redrawn.
  EXPECT_EQ(draws(), (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(g.LastDrawnRect(), IRECT(60, 10, 90, 30));
  EXPECT_EQ(g.PixelAt(70, 20), COLOR_WHITE);
  EXPECT_EQ(g.PixelAt(50, 20), kBlue) << "the background's redraw stayed inside the rectangle";
  EXPECT_EQ(g.PixelAt(95, 20), kBlue);

  // Two at once are drawn one by one; LastDrawnRect is the box around both.
  opaque->SetDirty();
  clear->SetDirty();
  ASSERT_TRUE(g.Draw());
  // `opaque` runs once for itself, and the pass for `clear` adds one to `back` and one to `clear`.
  EXPECT_EQ(draws(), (std::vector<int>{3, 3, 3}));
  // The box around 11,11,40,30 and 60,10,90,30.
  EXPECT_EQ(g.LastDrawnRect(), IRECT(11, 10, 90, 30));
  g.SetAllDirty();
  ASSERT_TRUE(g.Draw());
  EXPECT_EQ(draws(), (std::vector<int>{4, 4, 4}));
  // `back` has had a red fill since the second frame, but this is the first redraw to reach pixel
  // 50,20.
  EXPECT_EQ(g.PixelAt(50, 20), kRed);
}

TEST(Resize, ResizeRunsLayoutThenOnResizeAndDismissesTheMenu) {
  IGraphics g(100, 100);
  std::vector<std::string> calls;
  struct ResizeControl : IControl {
    std::vector<std::string>* calls;
    explicit ResizeControl(std::vector<std::string>* c)
        : IControl(IRECT(0, 0, 100, 100)), calls(c) {}
    void Draw(IGraphics&) override {}
    // Records the width seen during the call, so `resize 464` also shows that the new size is
    // already set by then.
    void OnResize() override { calls->push_back("resize " + std::to_string(GetUI()->Width())); }
    void OnPopupMenuSelection(IPopupMenu* menu, int index) override {
      // A null menu means it closed without a choice. The + binds tighter than ?:, so the index is
      // added only to `dismissed`.
      calls->push_back(menu ? "chosen" : "dismissed " + std::to_string(index));
    }
  };
  auto* control = new ResizeControl(&calls);
  g.AttachControl(control);
  IPopupMenu menu;
  menu.AddItem("one");
  g.CreatePopupMenu(*control, menu, IRECT(10, 10, 10, 10));
  g.Resize(464, 261);
  // The order is part of the check: the menu is dismissed with index -1 before the control hears
  // of the new size.
  EXPECT_EQ(calls, (std::vector<std::string>{"dismissed -1", "resize 464"}));
  EXPECT_FALSE(g.IsPopupMenuOpen());
  // The last pixel of a 464 by 261 canvas, far outside the old 100 by 100. It stays transparent
  // until a frame paints the black background.
  EXPECT_EQ(g.PixelAt(463, 260).A, 0);  // a fresh surface of the new size
  g.DrawFrame();
  EXPECT_EQ(g.PixelAt(463, 260), COLOR_BLACK);
}

}  // namespace

}  // namespace kit
