// The geometry of the header, the pages and the footer at the default, smallest and largest
// sizes and at odd aspect ratios; the strip and preset bar; the meter scale; the text fitting
// loops over a fake monospaced measurer; and every text cut on a UTF-8 character boundary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf8.h"
#include "editor/page_layout.h"
#include "editor/vorlex_gui_control.h"

namespace vorlex {

namespace {

// Half an em per code point, 1.2 em high; counts its calls.
struct FakeMeasurer {
  int calls = 0;
  TextMeasurer Get() {
    return [this](std::string_view text, float size) {
      ++calls;
      float points = 0.f;
      for (char c : text) points += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1.f : 0.f;
      return TextExtent{0.5f * size * points, 1.2f * size};
    };
  }
};

kit::IRECT Bounds(float w, float h) {
  return kit::IRECT(0, 0, w, h);
}

TEST(PageLayout, FramesAtTheSizesTheHostAllows) {
  struct Case {
    float w, h;
    float scale, headerHeight, sx, sy;
    float m, g, top, bottom, u, left, mid, right, tabHeight;
    kit::IRECT playerList;
    float playerMaxRow;
  } cases[] = {
      // The reference size.
      {1392,
       783,
       1.f,
       68.5251f,
       0.671815f,
       0.671815f,
       11.136f,
       6.1248f,
       74.6499f,
       767.f,
       13.8372f,
       466.32f,
       396.72f,
       494.438f,
       18.9012f,
       {250.56f, 131.1651f, 1141.44f, 767.f},
       43.065f},
      // The smallest editor: rows about 4 px, nothing negative.
      {464,
       261,
       0.333333f,
       22.8417f,
       0.223938f,
       0.223938f,
       3.712f,
       2.0416f,
       24.8833f,
       255.6667f,
       4.0167f,
       155.44f,
       132.24f,
       164.813f,
       14.95f,
       {83.52f, 43.7217f, 380.48f, 255.6667f},
       14.355f},
      // The largest: fixed insets grow with the scale (3 here).
      {4176,
       2349,
       3.f,
       205.5753f,
       2.015444f,
       2.015444f,
       33.408f,
       18.3744f,
       223.9497f,
       2301.f,
       41.5117f,
       1398.96f,
       1190.16f,
       1483.315f,
       56.7035f,
       {751.68f, 393.4953f, 3424.32f, 2301.f},
       48.f},
      // Flat window: the header is limited by the height, sy < sx.
      {1392,
       300,
       0.383142f,
       60.f,
       0.671815f,
       0.588235f,
       11.136f,
       6.1248f,
       66.1248f,
       293.8697f,
       3.952f,
       466.32f,
       396.72f,
       494.438f,
       14.95f,
       {250.56f, 84.f, 1141.44f, 293.8697f},
       16.5f},
      // Twice as wide: the header is limited by the width and doubles.
      {2784,
       783,
       1.f,
       137.0502f,
       1.343629f,
       1.343629f,
       22.272f,
       12.2496f,
       149.2998f,
       767.f,
       12.2489f,
       932.64f,
       793.44f,
       988.877f,
       16.8632f,
       {501.12f, 199.6902f, 2282.88f, 767.f},
       43.065f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const kit::IRECT b = Bounds(c.w, c.h);
    const HeaderFrame h(b);
    EXPECT_NEAR(EditorScale(b), c.scale, 1e-5);
    EXPECT_NEAR(h.height, c.headerHeight, 1e-3);
    EXPECT_NEAR(h.sx, c.sx, 1e-5);
    EXPECT_NEAR(h.sy, c.sy, 1e-5);
    const DesignPageLayout l = ComputeDesignPageLayout(b);
    EXPECT_NEAR(l.m, c.m, 1e-3);
    EXPECT_NEAR(l.g, c.g, 1e-3);
    EXPECT_NEAR(l.top, c.top, 1e-3);
    EXPECT_NEAR(l.bottom, c.bottom, 1e-3);
    EXPECT_NEAR(l.u, c.u, 1e-3);
    EXPECT_GT(l.u, 0.f);
    EXPECT_NEAR(l.leftR - l.leftL, c.left, 1e-2);
    EXPECT_NEAR(l.midR - l.midL, c.mid, 1e-2);
    EXPECT_NEAR(l.rightR - l.rightL, c.right, 1e-2);
    EXPECT_NEAR(l.rightR, c.w - c.m, 1e-2);  // the right column ends a margin before R
    EXPECT_NEAR(l.plotTabs[0].H(), c.tabHeight, 1e-3);
    // The four DNA panels stack without gaps down to the footer.
    EXPECT_NEAR(l.panels[0].T, l.top, 1e-4);
    for (int p = 1; p < 4; ++p) EXPECT_FLOAT_EQ(l.panels[p].T, l.panels[p - 1].B);
    EXPECT_NEAR(l.panels[3].B, l.bottom, 1e-2);
    // The last row of each panel stays inside it.
    const int rows[4] = {11, 16, 13, 7};
    for (int p = 0; p < 4; ++p) {
      EXPECT_LE(DesignRowRect(l, p, rows[p] - 1).B, l.panels[p].B + 1e-3) << p;
      EXPECT_GE(DesignRowRect(l, p, 0).T, l.panels[p].T) << p;
    }
    EXPECT_NEAR(l.scriptPanel.B, l.top + 0.64f * l.hc, 1e-3);
    EXPECT_NEAR(l.previewPanel.B, l.bottom, 1e-4);
    const kit::IRECT list = PlayerListRect(b, h.height);
    EXPECT_NEAR(list.L, c.playerList.L, 1e-2);
    EXPECT_NEAR(list.T, c.playerList.T, 1e-2);
    EXPECT_NEAR(list.R, c.playerList.R, 1e-2);
    EXPECT_NEAR(list.B, c.playerList.B, 1e-2);
    EXPECT_NEAR(std::min(0.055f * c.h, 48.f), c.playerMaxRow, 1e-3);
  }
}

TEST(PageLayout, PlotCellsShareTheAreaEqually) {
  const DesignPageLayout l = ComputeDesignPageLayout(Bounds(1392, 783));
  const kit::IRECT a = PlotCellRect(l, 0, 2), b = PlotCellRect(l, 1, 2);
  EXPECT_FLOAT_EQ(a.T, l.plotTop);
  EXPECT_FLOAT_EQ(a.B, b.T);
  EXPECT_NEAR(b.B, l.bottom, 1e-3);
  EXPECT_NEAR(a.H(), b.H(), 1e-3);
  EXPECT_TRUE(PlotCellRect(l, 0, 0).IsZero());
}

TEST(PageLayout, StripFollowsTheToneStackPosition) {
  struct Case {
    int position;
    std::array<int, 6> slots;
    bool down, up, downInRightPlace;
  } cases[] = {
      {1, {0, kSectionToneStack, 1, 2, 3, kSectionPowerAmp}, false, true, false},
      {2, {0, 1, kSectionToneStack, 2, 3, kSectionPowerAmp}, true, true, false},
      {4, {0, 1, 2, 3, kSectionToneStack, kSectionPowerAmp}, true, false, true},
      {9, {0, 1, 2, 3, kSectionToneStack, kSectionPowerAmp}, true, false, true},  // clamped
  };
  const HeaderFrame h(Bounds(1392, 783));
  for (const Case& c : cases) {
    EXPECT_EQ(StripSlotSections(c.position), c.slots) << c.position;
    const kit::IRECT slot = h.Rect(1412.8f, 45.f, 1499.2f, 95.f);
    const ToneStackButtons b = ToneStackButtonRects(slot, std::clamp(c.position, 1, 4), h);
    EXPECT_EQ(!b.down.IsZero(), c.down) << c.position;
    EXPECT_EQ(!b.up.IsZero(), c.up) << c.position;
    if (c.down) EXPECT_EQ(b.down.R == slot.R - 3.f * h.sx, c.downInRightPlace) << c.position;
  }
  // The slot table: widths 0.8 * {111, 111, 112, 111, 108, 111}, 13-unit gaps.
  const float lefts[6] = {1004.8f, 1106.6f, 1208.4f, 1311.f, 1412.8f, 1512.2f};
  const float rights[6] = {1093.6f, 1195.4f, 1298.f, 1399.8f, 1499.2f, 1601.f};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(StripSlotUnits(k).L, lefts[k], 1e-3) << k;
    EXPECT_NEAR(StripSlotUnits(k).R, rights[k], 1e-3) << k;
    // The BYP toggle and the bypass box sit side by side inside the slot.
    const kit::IRECT toggle = SectionToggleRect(k, h), box = BypassGainRect(k, h);
    EXPECT_LT(toggle.R, box.L) << k;
    EXPECT_LT(box.R, h.X(rights[k])) << k;
    EXPECT_GT(toggle.L, h.X(lefts[k])) << k;
  }
}

TEST(PageLayout, ArrowsSpanRunsOfBypassedSections) {
  using Spans = std::vector<std::array<float, 2>>;
  const auto slots = StripSlotSections(4);
  struct Case {
    std::array<bool, 6> enabled;
    Spans spans;
  } cases[] = {
      {{true, true, true, true, true, true},
       {{991.8f, 1004.8f},
        {1093.6f, 1106.6f},
        {1195.4f, 1208.4f},
        {1298.f, 1311.f},
        {1399.8f, 1412.8f},
        {1499.2f, 1512.2f},
        {1601.f, 1614.f}}},
      // PRE II and PRE III bypassed: one arrow from PRE I to PRE IV.
      {{true, false, false, true, true, true},
       {{991.8f, 1004.8f},
        {1093.6f, 1311.f},
        {1399.8f, 1412.8f},
        {1499.2f, 1512.2f},
        {1601.f, 1614.f}}},
      // Everything bypassed: IN GAIN straight to OUT GAIN.
      {{false, false, false, false, false, false}, {{991.8f, 1614.f}}},
  };
  for (const Case& c : cases) {
    const Spans spans = StripArrowSpans(slots, c.enabled);
    ASSERT_EQ(spans.size(), c.spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_NEAR(spans[i][0], c.spans[i][0], 1e-3) << i;
      EXPECT_NEAR(spans[i][1], c.spans[i][1], 1e-3) << i;
    }
  }
}

TEST(PageLayout, PresetBarSitsRightOfThePlayEditSwitch) {
  for (float w : {1392.f, 464.f, 4176.f}) {
    const HeaderFrame h(Bounds(w, w * 783.f / 1392.f));
    const PresetBarFrame bar(h);
    // Local 663 lies 35 units plus 15 px right of the switch's right edge.
    EXPECT_NEAR(bar.X(663.f), h.X(HeaderSwitchUnits(kPlayEditSwitch).R) + 35.f * h.sx + 15.f, 1e-3);
    const auto& specs = PresetButtonShapes();
    const float expectedLeft[kPresetButtonCount] = {663.f, 721.8f, 780.6f, 839.4f, 663.f, 753.4f};
    const float expectedRight[kPresetButtonCount] = {718.6f, 777.4f, 836.2f, 895.f, 689.4f, 779.8f};
    for (int b = 0; b < kPresetButtonCount; ++b) {
      const kit::IRECT r = bar.ButtonRect(specs[b].l, specs[b].t, specs[b].r, specs[b].b);
      EXPECT_NEAR(r.L, bar.X(expectedLeft[b]), 1e-2) << specs[b].label;
      EXPECT_NEAR(r.R, bar.X(expectedRight[b]), 1e-2) << specs[b].label;
    }
    // The bar ends before the EDIT block's name field begins.
    EXPECT_LT(bar.X(895.f), h.X(910.f)) << w;
  }
  EXPECT_EQ(PresetNameText("", 0, false), "No preset folder");
  EXPECT_EQ(PresetNameText("", 0, true), "Preset folder empty");
  EXPECT_EQ(PresetNameText("", 3, true), "Unsaved design");
  EXPECT_EQ(PresetNameText("Warm", 3, true), "Warm");
  EXPECT_EQ(PresetCounterText(0, 5), "--");
  EXPECT_EQ(PresetCounterText(2, 5), "2/5");
}

TEST(PageLayout, MeterLabelsSitWhereTheBarPutsTheirLevels) {
  // The bar is linear from -60 to 0 dB: -24 dB fills 60 percent of it, so the "-24" label
  // belongs at 0.6 (not at 0.5, where -30 dB ends).
  const std::pair<const char*, float> expected[] = {{"-60", 0.f},  {"-36", 0.4f}, {"-24", 0.6f},
                                                    {"-12", 0.8f}, {"-6", 0.9f},  {"0", 1.f}};
  const auto& marks = MeterScaleMarks();
  ASSERT_EQ(marks.size(), 6u);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    EXPECT_STREQ(marks[i].label, expected[i].first);
    EXPECT_FLOAT_EQ(marks[i].fraction, expected[i].second);
    EXPECT_FLOAT_EQ(marks[i].fraction, (marks[i].level + 60.f) / 60.f);
    EXPECT_FLOAT_EQ(std::stof(marks[i].label), marks[i].level);
  }
  EXPECT_FLOAT_EQ(MeterScaleX(0.6f), 1743.f + 237.f * 0.6f);
}

TEST(PageLayout, SwitchHighlightFollowsItsFade) {
  const HeaderFrame h(Bounds(1392, 783));
  const kit::IRECT r = h.Rect(503.304f, 5.f, 553.48f, 95.f);
  const float half = (r.H() - 3.f * h.sy) / 2.f;
  // PLAY/EDIT: 0 puts the highlight on PLAY (top); ON/OFF: 1 puts it on ON (top).
  EXPECT_NEAR(SwitchHighlightRect(r, kPlayEditSwitch, 0.f, h).T, r.T + 1.5f * h.sy, 1e-4);
  EXPECT_NEAR(SwitchHighlightRect(r, kPlayEditSwitch, 1.f, h).T, r.T + 1.5f * h.sy + half, 1e-4);
  EXPECT_NEAR(SwitchHighlightRect(r, kOnOffSwitch, 1.f, h).T, r.T + 1.5f * h.sy, 1e-4);
  EXPECT_NEAR(SwitchHighlightRect(r, kOnOffSwitch, 0.5f, h).T, r.T + 1.5f * h.sy + half / 2, 1e-4);
  EXPECT_NEAR(SwitchHighlightRect(r, kThemeSwitch, 7.f, h).T, r.T + 1.5f * h.sy + half, 1e-4);
}

TEST(PageLayout, UserControlListRowsAndScrollbar) {
  struct Case {
    int n;
    float h, a, b, gap;
    int first;
    float rowHeight;
    int visible, maxFirst, firstAfter;
    bool scrollbar;
  } cases[] = {
      // Ten controls in a 100 px preview: 18 px rows, 4 of them, a scrollbar.
      {10, 100, 18, 28, 4, 0, 18, 4, 6, 0, true},
      {10, 100, 18, 28, 4, 99, 18, 4, 6, 6, true},  // the first row is clamped
      {3, 300, 18, 28, 4, 2, 28, 9, 0, 0, false},   // rows at their largest, no scrolling
      {1, 50, 24, 43.065f, 10, 0, 43.065f, 1, 0, 0, false},
      {5, 10, 18, 28, 4, 0, 18, 1, 4, 0, true},  // less than a row: still one
  };
  for (const Case& c : cases) {
    const kit::IRECT list(100, 200, 500, 200 + c.h);
    const UserControlListLayout l =
        ComputeUserControlList(list, c.n, c.a, c.b, c.gap, c.first, 1.f);
    EXPECT_NEAR(l.rowHeight, c.rowHeight, 1e-3) << c.n << " " << c.h;
    EXPECT_EQ(l.visibleRows, c.visible) << c.n << " " << c.h;
    EXPECT_EQ(l.maxFirst, c.maxFirst) << c.n << " " << c.h;
    EXPECT_EQ(l.first, c.firstAfter) << c.n << " " << c.h;
    EXPECT_EQ(!l.track.IsZero(), c.scrollbar);
    if (c.scrollbar) {
      EXPECT_FLOAT_EQ(l.rowsRight, 500.f - 24.f);
      EXPECT_GE(l.thumb.T, l.track.T);
      if (l.track.H() >= 20.f) EXPECT_LE(l.thumb.B, l.track.B + 1e-3);
    } else {
      EXPECT_FLOAT_EQ(l.rowsRight, 500.f);
    }
  }
  EXPECT_EQ(ComputeUserControlList(kit::IRECT(0, 0, 10, -5), 3, 18, 28, 4, 0, 1.f).visibleRows, 0);
}

TEST(PageLayout, LabelsAndNumbers) {
  EXPECT_EQ(DNARowLabel(7), "[dna7]   TUBE: CUT-OFF SHARP");  // two blanks, then the name's own
  EXPECT_EQ(DNARowLabel(1), "[dna1]  COLOR: f0");
  EXPECT_EQ(DNARowLabel(44).rfind("[dna44] ", 0), 0u);
  EXPECT_EQ(DNARowLabel(73), "");
  EXPECT_EQ(FormatPercent3(DNABytePercent(255)), "100");
  EXPECT_EQ(FormatPercent3(DNABytePercent(128)), " 50");
  EXPECT_EQ(FormatPercent3(DNABytePercent(0)), "  0");
  EXPECT_EQ(FormatDecibels(12.5, true), "+12.5 dB");
  EXPECT_EQ(FormatDecibels(-3.25, false), "-3.2 dB");
  EXPECT_EQ(FormatDecibels(0.0, true), "+0.0 dB");
  EXPECT_EQ(FormatSliderValue(7.0), "  7");
  EXPECT_EQ(FormatSliderValue(100.0), "100");
  EXPECT_EQ(ScriptGutterDigits("a\nb\nc\nd\ne\nf\ng\nh\ni"), 1);  // 9 lines
  EXPECT_EQ(ScriptGutterDigits("a\nb\nc\nd\ne\nf\ng\nh\ni\nj"), 2);
}

TEST(TextFitting, VersionBrandTitleAndFooter) {
  FakeMeasurer fake;
  const HeaderFrame h(Bounds(1392, 783));
  // "VORLEX 1.0" at 42 sy is 210 units wide, inside the 237-unit box: 42 sy * 0.9.
  EXPECT_NEAR(FitVersionTextSize("VORLEX 1.0", h, fake.Get()), 42.f * h.sy * 0.9f, 1e-3);
  // A wider text is shrunk to the box first.
  EXPECT_NEAR(FitVersionTextSize("VORLEX 10.20.30", h, fake.Get()),
              42.f * h.sy * (237.f * h.sx) / (0.5f * 42.f * h.sy * 15.f) * 0.9f, 1e-3);
  const float brand = FitBrandTextSize("TARNWELL", 100.f, h, fake.Get());
  EXPECT_NEAR(0.5f * brand * 8.f, 100.f * 1.005f, 1e-2);  // as wide as the version text
  // The PLAY title: the largest size whose text fits width - 10 sx and height - 6 sy.
  const kit::IRECT box = h.Rect(910.f, 5.f, 1519.f, 58.25f);
  const float title = FitTitleTextSize("Demo: A Title", box, h, fake.Get());
  const float limit =
      std::min((box.W() - 10.f * h.sx) / (0.5f * 13.f), (box.H() - 6.f * h.sy) / 1.2f);
  EXPECT_LE(title, limit);
  EXPECT_GT(title, limit * 0.999f);
  // Footer: from 2 * 16 down by 0.9 until a line (1.2 em) fits 16 px: 32 * 0.9^9.
  float expected = 32.f;
  for (int i = 0; i < 9; ++i) expected *= 0.9f;
  EXPECT_NEAR(FitFooterTextSize("v1.0.11", Bounds(1392, 783), fake.Get()), expected, 1e-3);
}

// ---- UTF-8-safe cuts ----------------------------------------------------------------------------

TEST(Utf8Cuts, CutPointsNeverSplitACharacter) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB8z";  // a é € 🎸 z
  struct Case {
    std::size_t max, cut;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3},   {4, 3},   {5, 3},
               {6, 6}, {8, 6}, {9, 6}, {10, 10}, {11, 11}, {99, 11}};
  for (const Case& c : cases) EXPECT_EQ(Utf8CutPoint(text, c.max), c.cut) << c.max;
  EXPECT_EQ(Utf8NextBoundary(text, 1), 3u);
  EXPECT_EQ(Utf8NextBoundary(text, 6), 10u);
  EXPECT_EQ(Utf8PreviousBoundary(text, 10), 6u);
  EXPECT_EQ(Utf8PreviousBoundary(text, 3), 1u);
}

TEST(Utf8Cuts, StatusTextKeeps48BytesOfWholeCharacters) {
  // 47 ASCII bytes and then "é": a byte cut at 48 would leave half of it.
  const std::string error = std::string(47, 'x') + "\xC3\xA9" + "tail";
  const std::string status = ScriptStatusText(0, 4, error);
  EXPECT_EQ(status, "ERROR LINE 4: " + std::string(47, 'x'));
  EXPECT_TRUE(common::IsValidUtf8(status));
  EXPECT_EQ(ScriptStatusText(0, 2, "Short"), "ERROR LINE 2: Short");
  EXPECT_EQ(ScriptStatusText(3, 0, ""), "SCRIPT OK  /  3 CONTROLS");
}

TEST(Utf8Cuts, ScriptWrapMatchesTheEditorAndCutsWholeCharacters) {
  const auto pieces = [](std::string_view script, int width) {
    std::vector<std::string> out;
    for (const ScriptLine& l : WrapScript(script, width)) {
      out.push_back(std::string(script.substr(l.start, l.length)) + "|" + std::to_string(l.line));
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(pieces("aaaa bbbb cccc", 10), (V{"aaaa bbbb |1", "cccc|1"}));
  EXPECT_EQ(pieces(std::string(14, 'a'), 10), (V{std::string(10, 'a') + "|1", "aaaa|1"}));
  EXPECT_EQ(pieces(std::string(10, 'a') + " bb", 10), (V{std::string(10, 'a') + " |1", "bb|1"}));
  EXPECT_EQ(pieces("", 10), (V{"|1"}));
  EXPECT_EQ(pieces("a\n\nb\n", 10), (V{"a|1", "|2", "b|3", "|4"}));
  // Five "é" (two bytes each) at 5 bytes a line: cut at 4 bytes, never inside a character.
  const std::string accents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  for (const std::string& p : pieces(accents, 5)) {
    EXPECT_TRUE(common::IsValidUtf8(p.substr(0, p.find('|')))) << p;
  }
  EXPECT_EQ(pieces(accents, 5).size(), 3u);
  // A character wider than the whole line still takes a line of its own.
  const V single = pieces("\xF0\x9F\x8E\xB8\xF0\x9F\x8E\xB8", 1);
  ASSERT_EQ(single.size(), 2u);
  EXPECT_EQ(single[0], "\xF0\x9F\x8E\xB8|1");
}

TEST(Utf8Cuts, ShortenedNamesEndOnCharactersAndCostFewMeasures) {
  FakeMeasurer fake;
  const TextMeasurer measure = fake.Get();
  // 0.5 * 10 px per character: 50 px hold ten characters, i.e. seven and "...".
  EXPECT_EQ(ShortenNameFromEnd("Drive", 50.f, 10.f, measure), "Drive");
  EXPECT_EQ(ShortenNameFromEnd("Low-end tightness", 50.f, 10.f, measure), "Low-end...");
  EXPECT_EQ(ShortenNameFromEnd("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                               "\xC3\xA9\xC3\xA9\xC3\xA9",
                               50.f, 10.f, measure),
            "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9...");
  EXPECT_EQ(ShortenNameFromEnd("Long name", 15.f, 10.f, measure), "...");  // no character fits
  EXPECT_EQ(ShortenNameFromEnd("Long name", 14.f, 10.f, measure), "");     // nor "..."

  // A 20,000-byte name (from a design file) costs a handful of measures, not one per byte.
  std::string huge;
  for (int i = 0; i < 10000; ++i) huge += "\xC3\xA9";
  fake.calls = 0;
  const std::string shortened = ShortenNameFromEnd(huge, 100.f, 10.f, measure);
  EXPECT_EQ(shortened.size(), 17u * 2u + 3u);
  EXPECT_TRUE(common::IsValidUtf8(shortened));
  EXPECT_LE(fake.calls, 20);

  // From the front (the preset bar): "..." and the end of the text.
  EXPECT_EQ(ShortenTextFromFront("Warm", 50.f, 10.f, measure), "Warm");
  EXPECT_EQ(ShortenTextFromFront("Factory: Molten Lead", 50.f, 10.f, measure), "...en Lead");
  fake.calls = 0;
  const std::string front = ShortenTextFromFront(huge, 100.f, 10.f, measure);
  EXPECT_EQ(front.size(), 3u + 17u * 2u);
  EXPECT_TRUE(common::IsValidUtf8(front));
  EXPECT_LE(fake.calls, 20);
}

TEST(Utf8Cuts, TextAroundTheCaretStaysOnCharacters) {
  FakeMeasurer fake;
  const std::string text =
      "ab\xC3\xA9\xC3\xA9"
      "cdefgh";  // a b é é c d e f g h
  // Three characters and a bit fit; the window grows to the left of the caret first.
  const TextAroundCaret fitted = FitTextAroundCaret(text, 6, 18.f, 10.f, fake.Get());
  EXPECT_EQ(fitted.text, "b\xC3\xA9\xC3\xA9");
  EXPECT_FLOAT_EQ(fitted.caretX, 15.f);
  EXPECT_TRUE(common::IsValidUtf8(fitted.text));
  // Trailing blanks count as blanks of the font ("M M" - "MM").
  EXPECT_FLOAT_EQ(MeasureWithTrailingSpaces("ab  ", 10.f, fake.Get()), 20.f);
}

}  // namespace

}  // namespace vorlex
