// The design plots drawn on the design page: pixels of the curves, the frame and the
// reference curve; which events redraw which cached layer; and the plot menu's export and
// reference loading through the canvas's own clipboard and file prompt, under a host locale
// with a decimal comma.

#include "composer/plot_views.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "editor/vorlex_gui_control.h"
#include "kit/graphics/platform.h"
#include "kit_graphics/canvas_fixture.h"
#include "support/german_locale.h"
#include "support/temp_folder.h"
#include "ui/theme_palette.h"

namespace vorlex {
namespace {

struct Editor {
  std::unique_ptr<kit::IGraphics> g;
  VorlexGUIControl* e = nullptr;
  kit::InProcessServices& services() { return static_cast<kit::InProcessServices&>(g->Platform()); }
};

// An editor whose five plots are computed (the idle tick does one at a time).
Editor OpenComputed() {
  Editor out;
  out.g = std::make_unique<kit::IGraphics>(1392, 783);
  kit::LoadTestFonts(*out.g);
  out.e = new VorlexGUIControl(out.g->GetBounds(), {}, {});
  out.g->AttachControl(out.e);
  for (int tick = 0; tick < 10; ++tick) out.e->OnEditorIdle();
  for (int k = 0; k < kPlotCount; ++k) EXPECT_TRUE(out.e->designPlots.plotCache.Valid(k)) << k;
  return out;
}

kit::IRECT PlotArea(const kit::IRECT& c) {
  return kit::IRECT(c.L + 35.f, c.T + 25.f, c.R - 10.f, c.B - 17.f);
}

int CountColour(const kit::IGraphics& g, const kit::IRECT& r, const kit::IColor& colour) {
  int n = 0;
  for (int y = static_cast<int>(r.T); y < static_cast<int>(r.B); ++y) {
    for (int x = static_cast<int>(r.L); x < static_cast<int>(r.R); ++x) {
      n += g.PixelAt(x, y) == colour;
    }
  }
  return n;
}

ReferenceDataset Ramp(double x0, double x1, double y0, double y1) {
  ReferenceDataset d;
  d.x = {x0, x1};
  d.y = {y0, y1};
  return d;
}

class PlotViews : public ::testing::Test {
 protected:
  void SetUp() override { ApplyThemePalette(1); }
  void TearDown() override { ApplyThemePalette(1); }
};

TEST_F(PlotViews, CurvesFramesAndReferenceInTheirCells) {
  Editor ed = OpenComputed();
  VorlexGUIControl& e = *ed.e;
  e.designPlots.referenceDatasets[kPlotToneStack] = Ramp(100, 5000, -5, 5);
  ed.g->DrawFrame();
  const ThemePalette& p = DarkThemePalette();
  for (int k = 0; k < kPlotCount; ++k) {
    const kit::IRECT cell = e.designPlots.plotRects[static_cast<std::size_t>(k)];
    ASSERT_FALSE(cell.IsZero()) << k;
    const kit::IRECT area = PlotArea(cell);
    // The inset fill inside the plot area, the panel fill between it and the cell's edge.
    EXPECT_GT(CountColour(*ed.g, area, p.insetFill), area.W() * area.H() / 4) << k;
    EXPECT_EQ(ed.g->PixelAt(static_cast<int>(cell.R - 4), static_cast<int>(cell.MH())), p.panelFill)
        << k;
  }
  // The selected stage (1) on top in both preamp plots; the tone stack's current knobs in
  // stage 1's colour; the power amp in the curve colour.
  const auto curvePixels = [&](int kind, const kit::IColor& c) {
    return CountColour(*ed.g, PlotArea(e.designPlots.plotRects[static_cast<std::size_t>(kind)]), c);
  };
  EXPECT_GT(curvePixels(kPlotPreampMagnitude, p.stage1Colour), 200);
  EXPECT_GT(curvePixels(kPlotPreampTransfer, p.stage1Colour), 200);
  EXPECT_GT(curvePixels(kPlotToneStack, p.stage1Colour), 200);
  EXPECT_GT(curvePixels(kPlotPowerAmpLinear, p.plotCurve), 10);
  EXPECT_GT(curvePixels(kPlotPowerAmpTransfer, p.plotCurve), 10);
  // The reference only where it was loaded.
  EXPECT_GT(curvePixels(kPlotToneStack, kReferenceCurveColour), 200);
  EXPECT_EQ(curvePixels(kPlotPowerAmpLinear, kReferenceCurveColour), 0);
  // The legend's entries lie between the two titles, in the cell's top margin.
  for (const kit::IRECT& r : e.designPlots.preampMagnitudeLegendRects) {
    EXPECT_GT(r.W(), 0.f);
    EXPECT_GE(r.T, e.designPlots.plotRects[0].T);
    EXPECT_LE(r.B, PlotArea(e.designPlots.plotRects[0]).T);
  }

  // Hiding stage 1 in the magnitude plot takes its curve out of that plot only.
  e.designPlots.preampStageVisible[0][0] = false;
  ed.g->DrawFrame();
  EXPECT_EQ(curvePixels(kPlotPreampMagnitude, p.stage1Colour), 0);
  EXPECT_GT(curvePixels(kPlotPreampTransfer, p.stage1Colour), 200);

  // A theme switch redraws the cached plots in the new palette.
  ApplyThemePalette(0);
  ed.g->DrawFrame();
  const ThemePalette& light = LightThemePalette();
  const kit::IRECT area = PlotArea(e.designPlots.plotRects[kPlotPowerAmpTransfer]);
  EXPECT_EQ(CountColour(*ed.g, area, p.insetFill), 0);
  EXPECT_GT(CountColour(*ed.g, area, light.insetFill), area.W() * area.H() / 4);
}

TEST_F(PlotViews, ResponsePlotsWithoutCurvesShowTheirPlaceholder) {
  Editor ed = OpenComputed();
  VorlexGUIControl& e = *ed.e;
  e.designPlots.plotCache.toneStackValid = false;
  e.designPlots.InvalidatePlotLayer(kPlotToneStack);
  ed.g->DrawFrame();
  const ThemePalette& p = DarkThemePalette();
  const kit::IRECT cell = e.designPlots.plotRects[kPlotToneStack];
  EXPECT_EQ(CountColour(*ed.g, PlotArea(cell), p.insetFill), 0);
  EXPECT_NE(kit::InkBox(*ed.g, p.panelFill,
                        kit::IRECT(cell.L + 12, cell.MH() - 1, cell.R - 12, cell.MH() + 1)),
            kit::IRECT());
}

// Which events redraw which plots: a layer is redrawn exactly when it was replaced.
TEST_F(PlotViews, InvalidationTable) {
  struct Case {
    const char* event;
    std::function<void(VorlexGUIControl&)> apply;
    std::array<bool, kPlotCount> redrawn;
  };
  const Case cases[] = {
      {"nothing", [](VorlexGUIControl&) {}, {false, false, false, false, false}},
      {"tone-stack recompute",
       [](VorlexGUIControl& e) {
         e.designPlots.plotScheduler.MarkDirty(PlotBit(kPlotToneStack));
         e.OnEditorIdle();
       },
       {false, false, true, false, false}},
      {"selected stage",
       [](VorlexGUIControl& e) { e.model.selectedPreampStage = 2; },
       {true, true, false, false, false}},
      {"legend flag",
       [](VorlexGUIControl& e) { e.designPlots.preampStageVisible[1][3] = false; },
       {true, true, false, false, false}},
      {"reference hidden",
       [](VorlexGUIControl& e) {
         e.designPlots.plotMenuKind = kPlotPowerAmpLinear;
         e.designPlots.OnPlotMenuChoice(2);
       },
       {false, false, false, true, false}},
      {"reference removed",
       [](VorlexGUIControl& e) {
         e.designPlots.plotMenuKind = kPlotPowerAmpLinear;
         e.designPlots.OnPlotMenuChoice(3);
       },
       {false, false, false, true, false}},
      {"theme switch",
       [](VorlexGUIControl&) { ApplyThemePalette(0); },
       {true, true, true, true, true}},
      {"a plot hidden: new cells for the others",
       [](VorlexGUIControl& e) {
         e.designPlots.plotScheduler.plotVisible[kPlotPowerAmpTransfer] = false;
       },
       {true, true, true, true, false}},
  };
  for (const Case& c : cases) {
    ApplyThemePalette(1);
    Editor ed = OpenComputed();
    VorlexGUIControl& e = *ed.e;
    e.designPlots.referenceDatasets[kPlotPowerAmpLinear] = Ramp(100, 1000, 0, 3);
    ed.g->DrawFrame();
    std::array<const kit::ILayer*, kPlotCount> before{};
    for (int k = 0; k < kPlotCount; ++k) {
      before[static_cast<std::size_t>(k)] =
          e.designPlots.plotLayers[static_cast<std::size_t>(k)].get();
      ASSERT_TRUE(ed.g->CheckLayer(e.designPlots.plotLayers[static_cast<std::size_t>(k)])) << k;
    }
    c.apply(e);
    ed.g->DrawFrame();
    for (int k = 0; k < kPlotCount; ++k) {
      const auto i = static_cast<std::size_t>(k);
      EXPECT_EQ(e.designPlots.plotLayers[i].get() != before[i], c.redrawn[i])
          << c.event << ", plot " << k;
    }
  }
}

TEST_F(PlotViews, MenuExportsAndLoadsReferencesWithADecimalPoint) {
  test::TempFolder folder("vorlex-plot-menu");
  {
    std::ofstream("" + (std::filesystem::path(folder.path()) / "ref.csv").string())
        << "frequency,level\n20,1.5\n100,2.25\n";
    std::ofstream((std::filesystem::path(folder.path()) / "bad.csv").string())
        << "# measured\nfrequency,level\nx,y\n";
  }
  test::GermanNumericLocale german;
  if (!german.active()) GTEST_SKIP() << "no German locale; scripts/test builds de_DE.UTF-8";
  Editor ed = OpenComputed();
  VorlexGUIControl& e = *ed.e;

  e.designPlots.OpenPlotMenu(kPlotToneStack, 1000, 300);
  EXPECT_EQ(e.designPlots.plotMenuKind, kPlotToneStack);
  ASSERT_EQ(e.designPlots.plotMenu.NItems(), 2);
  EXPECT_EQ(e.designPlots.plotMenu.GetItem(0)->text, "Copy dataset to clipboard");
  EXPECT_EQ(e.designPlots.plotMenu.GetItem(1)->text, "Load reference dataset");

  // Load: the prompt's answer is a name in a folder, joined before reading.
  ed.services().answers.push_back({"ref.csv", folder.path()});
  e.designPlots.OnPlotMenuChoice(1);
  ed.g->OnTimer();
  ASSERT_EQ(ed.services().prompts.size(), 1u);
  EXPECT_EQ(ed.services().prompts[0].extensions, "csv txt tsv");
  ASSERT_EQ(e.designPlots.referenceDatasets[kPlotToneStack].x, (std::vector<double>{20, 100}));
  EXPECT_EQ(e.designPlots.referenceDatasets[kPlotToneStack].y, (std::vector<double>{1.5, 2.25}));

  e.designPlots.OpenPlotMenu(kPlotToneStack, 1000, 300);
  ASSERT_EQ(e.designPlots.plotMenu.NItems(), 4);
  EXPECT_EQ(e.designPlots.plotMenu.GetItem(2)->text, "Hide reference dataset");
  EXPECT_EQ(e.designPlots.plotMenu.GetItem(3)->text, "Remove reference dataset");

  e.designPlots.OnPlotMenuChoice(0);
  std::string text = ed.services().clipboard;
  EXPECT_EQ(text.rfind("# TONE_0\n0,", 0), 0u) << text.substr(0, 40);
  EXPECT_NE(text.find("\n\n# TONE_100\n"), std::string::npos);
  EXPECT_NE(text.find("\n\n# TONE_CURRENT\n"), std::string::npos);
  const std::string reference = "\n# REFERENCE\n20,1.5\n100,2.25\n\n";
  EXPECT_EQ(text.rfind(reference), text.size() - reference.size());
  // Every row is two numbers with one comma between them: no decimal comma.
  std::istringstream lines(text);
  int rows = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    ++rows;
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 1) << line;
  }
  EXPECT_GT(rows, 4 * 8000);
  EXPECT_EQ(text.find("1,5"), std::string::npos);

  e.designPlots.OnPlotMenuChoice(2);  // hide: no longer exported
  EXPECT_FALSE(e.designPlots.referenceVisible[kPlotToneStack]);
  e.designPlots.OpenPlotMenu(kPlotToneStack, 1000, 300);
  EXPECT_EQ(e.designPlots.plotMenu.GetItem(2)->text, "Show reference dataset");
  e.designPlots.OnPlotMenuChoice(0);
  EXPECT_EQ(ed.services().clipboard.find("# REFERENCE"), std::string::npos);

  // A bad file: a message naming the physical row, and the loaded dataset stays.
  ed.services().answers.push_back({"bad.csv", folder.path()});
  e.designPlots.OnPlotMenuChoice(1);
  ed.g->OnTimer();
  EXPECT_TRUE(e.dialog.dialogVisible);
  EXPECT_EQ(e.dialog.dialogMessage,
            "Invalid reference dataset row 3. Expected two numeric columns: x, y.");
  EXPECT_EQ(e.designPlots.referenceDatasets[kPlotToneStack].x.size(), 2u);
  EXPECT_FALSE(e.designPlots.referenceVisible[kPlotToneStack]);
  e.ShowMessageDialog("", {});

  // A cancelled prompt does nothing; a missing file says so.
  e.designPlots.OnPlotMenuChoice(1);
  ed.g->OnTimer();
  EXPECT_FALSE(e.dialog.dialogVisible);
  e.designPlots.OnReferenceFileChosen(
      kPlotToneStack, (std::filesystem::path(folder.path()) / "none").string(), "/elsewhere");
  EXPECT_EQ(e.dialog.dialogMessage, "Could not open the selected reference dataset.");
  e.ShowMessageDialog("", {});

  e.designPlots.OnPlotMenuChoice(3);  // remove: empty again and visible for the next load
  EXPECT_TRUE(e.designPlots.referenceDatasets[kPlotToneStack].Empty());
  EXPECT_TRUE(e.designPlots.referenceVisible[kPlotToneStack]);
  e.designPlots.OpenPlotMenu(kPlotToneStack, 1000, 300);
  EXPECT_EQ(e.designPlots.plotMenu.NItems(), 2);
}

// A desktop whose clipboard refuses the text.
class RefusingClipboard : public kit::InProcessServices {
 public:
  bool SetTextInClipboard(const std::string&) override { return false; }
};

TEST_F(PlotViews, ARefusedClipboardSaysSoAndALatePromptAnswerFindsNoEditor) {
  RefusingClipboard refusing;
  Editor ed = OpenComputed();
  ed.g->SetPlatform(&refusing);
  ed.e->designPlots.plotMenuKind = kPlotPowerAmpTransfer;
  ed.e->designPlots.OnPlotMenuChoice(0);
  EXPECT_TRUE(ed.e->dialog.dialogVisible);
  EXPECT_EQ(ed.e->dialog.dialogMessage, "Could not copy the plot dataset to the clipboard.");
  ed.g->SetPlatform(nullptr);

  // The prompt is answered after the editor closed: the answer must not reach it.
  ed.e->designPlots.OnPlotMenuChoice(1);
  ed.services().answers.push_back({"/nonexistent/ref.csv", ""});
  ed.g->RemoveAllControls();
  ed.g->OnTimer();
  EXPECT_TRUE(ed.services().answers.empty());
}

}  // namespace
}  // namespace vorlex
