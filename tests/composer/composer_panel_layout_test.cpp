// The composer panel's pure pieces: the widget texts, slider mappings, the panel's layout
// and the cells of one row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "composer/composer_panel.h"
#include "composer/signal_flow.h"

namespace vorlex {
namespace {

TEST(ComposerHelpers, FrequencyLabels) {
  struct Case {
    const char* name;
    double hz;
    const char* text;
  } cases[] = {{"HPF", 80, "HPF 80"},         {"HPF", 1200, "HPF 1.20k"},
               {"LPF", 12000, "LPF 12.0k"},   {"HPF", 999.6, "HPF 1000"},
               {"LPF", 9999.6, "LPF 10.00k"}, {"LPF", 10000, "LPF 10.0k"}};
  for (const Case& c : cases) {
    char out[28];
    FormatFrequencyLabel(out, c.name, c.hz);
    EXPECT_STREQ(out, c.text) << c.hz;
  }
}

TEST(ComposerHelpers, DisplayNames) {
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {{"Cab.wav", "Cab"},       {"CAB.WAV", "CAB"}, {"Cab.Wav", "Cab"},
               {"cab.wave", "cab.wave"}, {".wav", ".wav"},   {"dir.wav/cab", "dir.wav/cab"},
               {"dir/x.wav", "dir/x"},   {"", ""},           {"no extension", "no extension"}};
  for (const Case& c : cases) EXPECT_EQ(IRDisplayName(c.name), c.shown) << c.name;
}

TEST(ComposerHelpers, SliderMappings) {
  const kit::IRECT r(100, 0, 200, 10);
  struct Case {
    int op;
    float x;
    double value;
  } cases[] = {{kRowOpSetGainDb, 100, -24},
               {kRowOpSetGainDb, 200, 24},
               {kRowOpSetGainDb, 500, 24},
               {kRowOpSetGainDb, 150, 0},
               {kRowOpSetHpfHz, 100, 10},
               {kRowOpSetHpfHz, 200, 10000},
               {kRowOpSetLpfHz, 100, 100},
               {kRowOpSetLpfHz, 200, 18000},
               {kRowOpSetTruncationSeconds, 200, 4},
               {kRowOpSetBlend, 125, 0.25},
               {kRowOpSetMixPosition, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(SliderValueForRowOp(c.op, c.x, r), c.value, 1e-9 * std::abs(c.value) + 1e-12)
        << c.op << " at " << c.x;
  }
  // A zero-width slider does not divide by zero.
  EXPECT_DOUBLE_EQ(SliderValueForRowOp(kRowOpSetBlend, 5, kit::IRECT(5, 0, 5, 1)), 0.0);
  EXPECT_NEAR(MasterVolumeForPosition(150, r), 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(GainToSliderPosition(0.0), 0.0);
  EXPECT_DOUBLE_EQ(GainToSliderPosition(1.0), 0.5);
  EXPECT_DOUBLE_EQ(GainToSliderPosition(20.0), 1.0);
  EXPECT_EQ(MasterVolumeText(0.0), "MASTER VOL: -INF dB");
  EXPECT_EQ(MasterVolumeText(1.0), "MASTER VOL:  +0.0 dB");
}

TEST(ComposerHelpers, RowLabelsCountTheirOwnKind) {
  std::vector<VorlexCabSimIRRow> rows(4);
  rows[1].nodeType = rows[3].nodeType = CabSimNodeType::MIX;
  EXPECT_EQ(RowLabel(rows, 0), "IR 1");
  EXPECT_EQ(RowLabel(rows, 1), "MIX 1");
  EXPECT_EQ(RowLabel(rows, 2), "IR 2");
  EXPECT_EQ(RowLabel(rows, 3), "MIX 2");
  EXPECT_EQ(RowLabel(rows, -1), "INPUT");
  EXPECT_EQ(RowLabel(rows, 4), "INPUT");
  EXPECT_EQ(CountMixRows(rows.data(), rows.data() + 4), 2);
  EXPECT_EQ(CountIRRows(rows.data(), rows.data() + 3), 2);
  VorlexCabSimIRRow r;
  EXPECT_EQ(TruncationText(r), "OFF");
  r.truncationEnabled = true;
  EXPECT_EQ(TruncationText(r), "ON");
  r.truncationFadeOut = true;
  EXPECT_EQ(TruncationText(r), "ON \\");
}

// A fake measurer: every byte is 1 px wide, and it counts its calls.
struct CountingWidth {
  int calls = 0;
  static float Width(void* c, std::string_view text) {
    ++static_cast<CountingWidth*>(c)->calls;
    return static_cast<float>(text.size());
  }
};

TEST(ComposerHelpers, NodeLabelsKeepTheNameEndAndCutOnCharacters) {
  CountingWidth w;
  EXPECT_EQ(ShortenNodeLabel("IR 1: ", "short", 100, CountingWidth::Width, &w), "IR 1: short");
  EXPECT_EQ(ShortenNodeLabel("IR 1: ", "", 2, CountingWidth::Width, &w), "IR 1: ");
  // 20 px: "IR 1: " (6) + ellipsis (3 bytes) leaves 11 bytes of the name's end.
  EXPECT_EQ(ShortenNodeLabel("IR 1: ", "abcdefghijklmnopqrstuvwxyz", 20, CountingWidth::Width, &w),
            "IR 1: \xE2\x80\xA6pqrstuvwxyz");
  // Two-byte characters are never split.
  std::string name;
  for (int i = 0; i < 20; ++i) name += "\xC3\x98";
  const std::string cut = ShortenNodeLabel("IR 1: ", name, 20, CountingWidth::Width, &w);
  EXPECT_EQ(cut, "IR 1: \xE2\x80\xA6" + std::string(name, 0, 10));
  // A name of megabytes costs a few measures, each of a bounded text.
  CountingWidth big;
  const std::string huge(4 << 20, 'x');
  const std::string label = ShortenNodeLabel("IR 1: ", huge, 200, CountingWidth::Width, &big);
  EXPECT_LE(label.size(), 200u);
  EXPECT_GE(label.size(), 198u);
  EXPECT_LT(big.calls, 20);
}

TEST(ComposerLayoutTable, RowCellsOfBothKinds) {
  const kit::IRECT row(0.f, 503.7f, 1244.64f, 525.7f);  // the width at 1392 x 783, s = 1
  const std::vector<ComposerCell> ir = LayoutComposerRowCells(false, row, 1.f);
  const std::vector<ComposerCell> mix = LayoutComposerRowCells(true, row, 1.f);
  const int irOps[] = {11, 12, 0, 1, 2, 3, 5, 4, 7, 6, 13, 8, 10, 14};
  const int mixOps[] = {11, 12, 15, 16, 17, 14};
  ASSERT_EQ(ir.size(), 14u);
  ASSERT_EQ(mix.size(), 6u);
  for (std::size_t i = 0; i < ir.size(); ++i) EXPECT_EQ(ir[i].op, irOps[i]);
  for (std::size_t i = 0; i < mix.size(); ++i) EXPECT_EQ(mix[i].op, mixOps[i]);
  for (const auto* cells : {&ir, &mix}) {
    EXPECT_FLOAT_EQ(cells->back().rect.R, row.R);  // OUT at the row's right edge
    for (std::size_t i = 1; i < cells->size(); ++i) {
      EXPECT_LE((*cells)[i - 1].rect.R, (*cells)[i].rect.L + 1e-3f) << i;  // no overlap
      EXPECT_FLOAT_EQ((*cells)[i].rect.T, row.T + 1.f);
    }
  }
  // The gain slider (13th cell) gets no gap; OUT then sits 5 px right of where the
  // unshifted cursor would have put it.
  EXPECT_NEAR(ir[12].rect.R, 1188.5f, 0.2f);
  EXPECT_NEAR(ir[13].rect.L, 1193.5f, 0.2f);
  EXPECT_NEAR(ir[1].rect.R, 243.7f, 0.2f);
  EXPECT_NEAR(ir[2].rect.L, 465.9f, 0.2f);
}

TEST(ComposerLayoutTable, PanelForPoolSizes) {
  const kit::IRECT bounds(0, 0, 1392, 783);
  const float header = 68.5252f, footer = 16.f;
  struct Case {
    int rows, widest;
    int visible;
    bool scrolls;
  } cases[] = {{0, 0, 0, false}, {1, 1, 1, false},  {2, 2, 2, false}, {8, 1, 8, false},
               {8, 8, 4, true},  {64, 16, 4, true}, {64, 64, 4, true}};
  for (const Case& c : cases) {
    const ComposerLayout l =
        LayoutComposer(bounds, header, footer, 1.f, c.rows, c.widest, 0, 150.f, 2);
    SCOPED_TRACE(testing::Message() << c.rows << " rows, widest " << c.widest);
    EXPECT_EQ(l.visibleRows, c.visible);
    EXPECT_EQ(!l.scrollTrack.IsZero(), c.scrolls);
    if (c.rows == 0) {
      EXPECT_TRUE(l.graphBox.IsZero());
      EXPECT_NEAR(l.panel.B, l.toolbarTop + 274.f + 20.f + 36.f, 1e-3f);
      continue;
    }
    // Everything the mouse can reach lies above the footer; the graph keeps its box.
    EXPECT_LE(l.panel.B, bounds.B - footer + 1e-3f);
    EXPECT_LE(l.graphBox.B + 20.f, l.rowTable.T + 1e-3f);
    if (c.widest > 0 && FlowBoxHeight(c.widest, 1.f) <= l.graphBox.H() + 1e-3f) {
      EXPECT_FLOAT_EQ(l.flowSquash, 1.f);
    } else {
      EXPECT_LT(l.flowSquash, 1.f);
      EXPECT_NEAR(51.f + (FlowBoxHeight(c.widest, 1.f) - 51.f) * l.flowSquash, l.graphBox.H(),
                  1e-2f);
    }
    for (int r = 0; r < c.rows; ++r) {
      const kit::IRECT rr = ComposerRowRect(l, r, 1.f);
      EXPECT_EQ(rr.IsZero(), r >= c.visible) << r;
    }
  }
  // Scrolled to the end: the last row is shown and the first is not; a scroll beyond the
  // end is clamped.
  const ComposerLayout end = LayoutComposer(bounds, header, footer, 1.f, 64, 16, 1000, 150.f, 2);
  EXPECT_EQ(end.firstRow, 64 - end.visibleRows);
  EXPECT_FALSE(ComposerRowRect(end, 63, 1.f).IsZero());
  EXPECT_TRUE(ComposerRowRect(end, 0, 1.f).IsZero());
  EXPECT_NEAR(end.scrollThumb.B, end.scrollTrack.B, 1e-3f);
}

}  // namespace
}  // namespace vorlex
