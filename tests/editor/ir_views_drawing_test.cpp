// The IR analysis views drawn into a canvas from a displayed analysis: the envelope and the
// trend where the numbers put them, the toggles only while their view is shown, the badge,
// and every degenerate analysis (none, silent, non-finite samples, one or two samples, no
// rate, a flat spectrum) drawn as a message or a centred line without ink outside the area.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "composer/analysis_views.h"
#include "composer/ir_analysis.h"
#include "editor/vorlex_gui_control.h"
#include "kit_graphics/canvas_fixture.h"
#include "ui/theme_palette.h"

namespace vorlex {

namespace {

constexpr float kScale = 1.f;
const kit::IRECT kArea(20.f, 20.f, 1020.f, 294.f);

struct Canvas {
  std::unique_ptr<kit::IGraphics> g;
  VorlexGUIControl* e = nullptr;
};

Canvas Open() {
  Canvas c;
  c.g = std::make_unique<kit::IGraphics>(1040, 314);
  kit::LoadTestFonts(*c.g);
  c.e = new VorlexGUIControl(c.g->GetBounds(), {}, {});
  c.g->AttachControl(c.e);
  // The worker's first (empty) analysis is over before the test sets the flags.
  for (int i = 0; i < 10000; ++i) {
    {
      std::lock_guard<std::mutex> lock(c.e->analysis.analysisMutex);
      if (!c.e->analysis.analysisProcessing) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return c;
}

// Draws `result` as the displayed analysis with no analysis outstanding.
void Draw(Canvas& c, IRAnalysisResult result) {
  {
    std::lock_guard<std::mutex> lock(c.e->analysis.analysisMutex);
    c.e->analysis.analysisProcessing = false;
  }
  c.e->analysis.displayedAnalysis = std::move(result);
  const ThemePalette& p = Palette();
  c.g->FillRect(p.background, c.g->GetBounds());
  c.g->FillRect(p.insetFill, kArea);
  c.e->composer.analysis.DrawIRAnalysisViews(*c.g, kArea, kScale);
}

IRAnalysisResult Analysed(const std::vector<double>& ir, double rate) {
  IRAnalysisResult r;
  EXPECT_TRUE(ComputeIRAnalysis(ir, rate, r));
  return r;
}

bool IsGold(const kit::IColor& c) {
  return std::abs(c.R - AccentGold.R) < 40 && std::abs(c.G - AccentGold.G) < 40 &&
         std::abs(c.B - AccentGold.B) < 40 && c.R > c.B + 50;
}

bool GoldIn(const Canvas& c, const kit::IRECT& r) {
  for (int y = static_cast<int>(r.T); y < static_cast<int>(r.B); ++y) {
    for (int x = static_cast<int>(r.L); x < static_cast<int>(r.R); ++x) {
      if (IsGold(c.g->PixelAt(x, y))) return true;
    }
  }
  return false;
}

// The inner plots of the two views when both are shown (the views' own insets).
kit::IRECT TimePlot() {
  const kit::IRECT R(kArea.L, kArea.T, kArea.MW() - 4.f, kArea.B);
  return {R.L + std::min(76.f, 0.18f * R.W()), R.T + 27.f, R.R - 40.f, R.B - 22.f};
}
kit::IRECT SpectrumPlot() {
  const kit::IRECT R(kArea.MW() + 4.f, kArea.T, kArea.R, kArea.B);
  return {R.L + std::min(0.2f * R.W(), 76.f), R.T + 27.f, R.R - 8.f, R.B - 22.f};
}

class IRViewsDrawing : public ::testing::Test {
 protected:
  void SetUp() override { ApplyThemePalette(1); }
  void TearDown() override { ApplyThemePalette(1); }
};

TEST_F(IRViewsDrawing, EnvelopeColumnsSitWhereTheSamplesPutThem) {
  // +1 for the first half, -1 for the second, on the linear axis: gold at the top of the
  // plot over the first quarter and at its bottom over the last.
  Canvas c = Open();
  c.e->composer.analysis.composerLogTime = false;
  std::vector<double> ir(200, 1.0);
  std::fill(ir.begin() + 100, ir.end(), -1.0);
  Draw(c, Analysed(ir, 1000.0));
  const kit::IRECT A = TimePlot();
  const float x1 = A.L + 0.25f * A.W(), x3 = A.L + 0.75f * A.W();
  EXPECT_TRUE(GoldIn(c, kit::IRECT(x1 - 2, A.T - 1, x1 + 2, A.T + 2)));
  EXPECT_FALSE(GoldIn(c, kit::IRECT(x1 - 2, A.B - 3, x1 + 2, A.B + 1)));
  EXPECT_TRUE(GoldIn(c, kit::IRECT(x3 - 2, A.B - 2, x3 + 2, A.B + 1)));
  EXPECT_FALSE(GoldIn(c, kit::IRECT(x3 - 2, A.T - 1, x3 + 2, A.T + 3)));
  EXPECT_FALSE(c.e->composer.analysis.logTimeToggleRect.Empty());
  EXPECT_FALSE(c.e->composer.analysis.spectrumViewToggleRect.Empty());
  EXPECT_EQ(c.g->PixelAt(static_cast<int>(c.e->composer.analysis.logTimeToggleRect.L + 2),
                         static_cast<int>(c.e->composer.analysis.logTimeToggleRect.T + 2)),
            Palette().panelFill);
}

TEST_F(IRViewsDrawing, AFlatSpectrumPutsTheTrendAtTheCentre) {
  Canvas c = Open();
  c.e->composer.analysis.spectrumViewMode = kSpectrumTrend;
  IRAnalysisResult r = Analysed(std::vector<double>(64, 0.0), 48000.0);
  r.sampleMax = 1.0;  // not silent, so the curve is drawn
  r.envelope[1] = 1.0;
  r.spectrumDb.assign(r.spectrumDb.size(), -12.0);
  r.smoothedSpectrumDb.assign(kAnalysisSmoothingPoints, -12.0);
  Draw(c, r);
  const kit::IRECT P = SpectrumPlot();
  EXPECT_TRUE(GoldIn(c, kit::IRECT(P.MW() - 2, P.MH() - 2, P.MW() + 2, P.MH() + 2)));
  EXPECT_FALSE(GoldIn(c, kit::IRECT(P.L + 4, P.T + 2, P.R - 80, P.MH() - 4)));
  EXPECT_FALSE(GoldIn(c, kit::IRECT(P.L + 4, P.MH() + 4, P.R - 80, P.B - 30)));
}

TEST_F(IRViewsDrawing, ASinePeaksInTheTrendAtItsFrequency) {
  Canvas c = Open();
  c.e->composer.analysis.composerPlotMode = kComposerFrequency;
  c.e->composer.analysis.spectrumViewMode = kSpectrumTrend;
  const double rate = 48000.0, hz = 1000.0;
  std::vector<double> ir(12000);
  for (std::size_t i = 0; i < ir.size(); ++i) {
    const double t = i / rate;
    ir[i] = std::sin(2.0 * std::numbers::pi * hz * t) * std::exp(-t / 0.02);
  }
  Draw(c, Analysed(ir, rate));
  const kit::IRECT R = kArea;
  const kit::IRECT P(R.L + std::min(0.2f * R.W(), 76.f), R.T + 27.f, R.R - 8.f, R.B - 22.f);
  // The topmost gold pixel of the plot lies in the column of 1 kHz.
  const float x1k =
      P.L + P.W() * static_cast<float>(std::log(hz / 20.0) / std::log(24000.0 / 20.0));
  int topX = -1;
  for (int y = static_cast<int>(P.T); y < static_cast<int>(P.B) && topX < 0; ++y) {
    for (int x = static_cast<int>(P.L) + 1; x < static_cast<int>(P.R) - 80; ++x) {
      if (IsGold(c.g->PixelAt(x, y))) {
        topX = x;
        break;
      }
    }
  }
  EXPECT_NEAR(topX, x1k, 6.f);
  EXPECT_TRUE(c.e->composer.analysis.logTimeToggleRect.Empty()) << "no time view, no LOG X toggle";
  EXPECT_FALSE(c.e->composer.analysis.spectrumViewToggleRect.Empty());
}

TEST_F(IRViewsDrawing, DegenerateAnalysesDrawMessagesOrACentreLine) {
  struct Case {
    const char* name;
    std::vector<double> ir;
    double rate;
    bool toggles;         // the envelope is not empty
    bool goldInTime;      // envelope or centre line
    bool goldInSpectrum;  // a trend
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"no IR", {}, 48000.0, false, false, false},
      {"silent", std::vector<double>(480, 0.0), 48000.0, true, true, false},
      {"NaN sample", {0.5, std::nan(""), 0.25}, 48000.0, true, false, false},
      {"infinite sample", {0.5, inf, -inf}, 48000.0, true, false, false},
      {"one sample", {0.7}, 48000.0, true, true, false},
      {"two samples", {0.7, -0.2}, 48000.0, true, true, true},
      {"no rate", {0.7, -0.2, 0.1}, 0.0, true, true, false},
      {"rate too low", {0.7, -0.2, 0.1, 0.05}, 30.0, true, true, false},
  };
  for (const Case& k : cases) {
    Canvas c = Open();
    Draw(c, Analysed(k.ir, k.rate));
    EXPECT_EQ(!c.e->composer.analysis.logTimeToggleRect.Empty(), k.toggles) << k.name;
    EXPECT_EQ(!c.e->composer.analysis.spectrumViewToggleRect.Empty(), k.toggles) << k.name;
    EXPECT_EQ(GoldIn(c, TimePlot()), k.goldInTime) << k.name;
    const kit::IRECT P = SpectrumPlot();
    EXPECT_EQ(GoldIn(c, kit::IRECT(P.L, P.T, P.R - 80.f, P.B)), k.goldInSpectrum) << k.name;
    // Nothing leaves the area.
    EXPECT_TRUE(kit::InkBox(*c.g, Palette().background, kit::IRECT(0, 0, 1040, kArea.T)).IsZero())
        << k.name;
    EXPECT_TRUE(
        kit::InkBox(*c.g, Palette().background, kit::IRECT(0, kArea.B + 1, 1040, 314)).IsZero())
        << k.name;
    // Text where a message belongs.
    if (!k.toggles || !k.goldInSpectrum) {
      EXPECT_FALSE(kit::InkBox(*c.g, Palette().insetFill, P).IsZero()) << k.name;
    }
  }
}

TEST_F(IRViewsDrawing, TheBadgeShowsAnOutstandingAnalysis) {
  Canvas c = Open();
  Draw(c, Analysed(std::vector<double>(480, 0.1), 48000.0));
  const int bx = static_cast<int>(kArea.MW() - 95), by = static_cast<int>(kArea.MH() - 18);
  const kit::IColor under = c.g->PixelAt(bx, by);
  const kit::IColor above =
      c.g->PixelAt(static_cast<int>(kArea.MW()), static_cast<int>(kArea.T + 30));
  {
    std::lock_guard<std::mutex> lock(c.e->analysis.analysisMutex);
    c.e->analysis.analysisProcessing = true;
  }
  const ThemePalette& p = Palette();
  c.g->FillRect(p.insetFill, kArea);
  c.e->composer.analysis.DrawIRAnalysisViews(*c.g, kArea, kScale);
  // RGB (20, 20, 20) at alpha 180 over what the views drew there, left of the text.
  const kit::IColor badge = c.g->PixelAt(bx, by);
  EXPECT_NEAR(badge.R, (20 * 180 + under.R * 75) / 255.0, 3.0);
  EXPECT_NEAR(badge.B, (20 * 180 + under.B * 75) / 255.0, 3.0);
  EXPECT_EQ(c.g->PixelAt(static_cast<int>(kArea.MW()), static_cast<int>(kArea.T + 30)), above)
      << "nothing above the box";
}

}  // namespace

}  // namespace vorlex
