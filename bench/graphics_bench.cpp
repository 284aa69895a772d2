// A full redraw of a text-heavy editor-sized scene (1392 x 783: about 300 text runs, 400
// rectangles, 20 paths of 500 points), one frame per iteration. The figure to read is the
// frames per second ("fps"); the target is at least 60 on one core. The reference is a bare
// frame (clearing the canvas only), so the ratio says how many bare frames one scene costs.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "kit/graphics/graphics.h"
#include "ratio_reporter.h"

namespace vorlex {

namespace {

class SceneControl : public kit::IControl {
 public:
  explicit SceneControl(const kit::IRECT& r) : kit::IControl(r) {
    for (int i = 0; i < 300; ++i)
      labels_.push_back("Label " + std::to_string(i) + " 12.5 dB \xC3\x98 gain");
  }
  void Draw(kit::IGraphics& g) override {
    const float W = mRECT.W(), H = mRECT.H();
    for (int i = 0; i < 400; ++i) {
      const float x = std::fmod(i * 37.f, W - 60.f), y = std::fmod(i * 53.f, H - 20.f);
      const kit::IRECT r(x, y, x + 56.f, y + 18.f);
      if (i % 2) {
        g.FillRect(kit::IColor(255, 40 + i % 100, 60, 80), r);
      } else {
        g.DrawRect(kit::IColor(255, 200, 200, 200), r, 1.f);
      }
    }
    for (int p = 0; p < 20; ++p) {
      g.PathClear();
      const float top = 20.f + p * 36.f;
      g.PathMoveTo(0, top);
      for (int k = 1; k < 500; ++k)
        g.PathLineTo(k * W / 500.f, top + 12.f * std::sin(k * 0.05f + p));
      g.PathStroke(kit::IColor(255, 213, 188, 112), 1.2f);
    }
    const kit::IText small(12, kit::IColor(255, 232, 232, 232), "MonoFont_Large",
                           kit::EAlign::Near);
    const kit::IText bold(14, kit::IColor(255, 232, 232, 232), "MonoFont_Bold",
                          kit::EAlign::Center);
    for (int i = 0; i < 300; ++i) {
      const float x = std::fmod(i * 91.f, W - 200.f), y = std::fmod(i * 29.f, H - 20.f);
      g.DrawText(i % 3 ? small : bold, labels_[static_cast<size_t>(i)].c_str(),
                 kit::IRECT(x, y, x + 200.f, y + 18.f));
    }
  }

 private:
  std::vector<std::string> labels_;
};

void LoadFonts(kit::IGraphics& g) {
  g.SetResourcePath(VORLEX_BENCH_FONTS_DIR);
  g.LoadFont("MonoFont_Large", "iosevka-latin-400-normal.ttf");
  g.LoadFont("MonoFont_Bold", "iosevka-latin-700-normal.ttf");
  g.LoadFont("Roboto-Regular", "iosevka-latin-400-normal.ttf");
}

void BM_BareFrame(benchmark::State& state) {
  kit::IGraphics g(1392, 783);
  for (auto _ : state) {
    g.DrawFrame();
    benchmark::DoNotOptimize(g.Pixels());
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareFrame)->Unit(benchmark::kMillisecond);

void BM_TextHeavyScene(benchmark::State& state) {
  kit::IGraphics g(1392, 783);
  LoadFonts(g);
  g.AttachPanelBackground(kit::IColor(255, 28, 30, 34));
  g.AttachControl(new SceneControl(g.GetBounds()));
  g.DrawFrame();  // fonts and glyph caches warm, as in a running editor
  for (auto _ : state) {
    g.DrawFrame();
    benchmark::DoNotOptimize(g.Pixels());
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextHeavyScene)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace vorlex

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_BareFrame")
