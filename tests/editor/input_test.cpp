// The editor's input: key sequences in the five text editors (ASCII and multi-byte text,
// limits, wraps), numbers in every locale, key routing, mouse dispatch over stored
// rectangles, the wheel steps, the menus and their choices, and the DNA clipboard.

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "editor/dna_clipboard.h"
#include "editor/vorlex_gui_control.h"
#include "kit/graphics/graphics.h"
#include "kit/graphics/platform.h"
#include "ui/text_entry.h"

namespace vorlex {

namespace {

using kit::IKeyPress;

// What the editor sent to the plug-in.
struct Sent {
  std::vector<std::string> names, descriptions, scripts, calls;
  std::vector<std::pair<int, double>> rowEdits;
  std::vector<std::pair<bool, double>> trims;
  std::vector<std::vector<int>> blocks;  // first element: the stage, or -1
  std::vector<int> presets;
};

struct Editor {
  std::unique_ptr<kit::IGraphics> g;
  VorlexGUIControl* e = nullptr;
  std::shared_ptr<Sent> sent = std::make_shared<Sent>();
  kit::InProcessServices& services() {
    return dynamic_cast<kit::InProcessServices&>(g->Platform());
  }
};

Editor Open(EditorInitialValues values = {}) {
  Editor out;
  auto s = out.sent;
  EditorCallbacks c;
  c.OnDesignNameChanged = [s](const std::string& t) { s->names.push_back(t); };
  c.OnDesignDescriptionChanged = [s](const std::string& t) { s->descriptions.push_back(t); };
  c.OnScriptChanged = [s](const std::string& t) { s->scripts.push_back(t); };
  c.OnIRPoolRowEdit = [s](int row, int op, double v) {
    s->rowEdits.emplace_back(row * 100 + op, v);
  };
  c.OnTrimGainChanged = [s](bool in, double dB) { s->trims.emplace_back(in, dB); };
  c.OnPreampStageDNASet = [s](int stage, const std::array<std::uint8_t, 11>& b) {
    std::vector<int> v{stage};
    v.insert(v.end(), b.begin(), b.end());
    s->blocks.push_back(v);
  };
  c.OnToneStackDNASet = [s](const std::array<std::uint8_t, 16>& b) {
    std::vector<int> v{-1};
    v.insert(v.end(), b.begin(), b.end());
    s->blocks.push_back(v);
  };
  c.OnPowerAmpDNASet = [s](const std::array<std::uint8_t, 13>& b) {
    std::vector<int> v{-1};
    v.insert(v.end(), b.begin(), b.end());
    s->blocks.push_back(v);
  };
  c.OnPreampStageCopied = [s](int to, int from) {
    s->calls.push_back("copied " + std::to_string(to) + " " + std::to_string(from));
  };
  c.OnPresetSelected = [s](int i) { s->presets.push_back(i); };
  c.OnOversamplingChanged = [s](int f) { s->calls.push_back("os " + std::to_string(f)); };
  c.OnCabSimViewChanged = [s](bool v) { s->calls.push_back(v ? "composer" : "no composer"); };
  c.OnPlayerViewChanged = [s](bool v) { s->calls.push_back(v ? "play" : "edit"); };
  out.g = std::make_unique<kit::IGraphics>(1392, 783);
  out.e = new VorlexGUIControl(out.g->GetBounds(), std::move(c), std::move(values));
  out.g->AttachControl(out.e);
  return out;
}

// Keys by name: "<BS>", "<DEL>", "<L>", "<R>", "<U>", "<D>", "<HOME>", "<END>", "<RET>",
// "<ESC>", "^A" (Ctrl+A) ...; any other character (one UTF-8 sequence) types itself.
std::vector<IKeyPress> Keys(const std::string& s) {
  std::vector<IKeyPress> keys;
  static const std::pair<const char*, int> named[] = {
      {"<BS>", kit::kVK_BACK},    {"<DEL>", kit::kVK_DELETE}, {"<L>", kit::kVK_LEFT},
      {"<R>", kit::kVK_RIGHT},    {"<U>", kit::kVK_UP},       {"<D>", kit::kVK_DOWN},
      {"<HOME>", kit::kVK_HOME},  {"<END>", kit::kVK_END},    {"<RET>", kit::kVK_RETURN},
      {"<ESC>", kit::kVK_ESCAPE}, {"<TAB>", kit::kVK_TAB}};
  for (std::size_t i = 0; i < s.size();) {
    bool done = false;
    for (const auto& [text, vk] : named) {
      if (s.compare(i, std::string(text).size(), text) == 0) {
        keys.emplace_back(vk == kit::kVK_TAB ? "\t" : "", vk);
        i += std::string(text).size();
        done = true;
        break;
      }
    }
    if (done) continue;
    if (s[i] == '^' && i + 1 < s.size()) {
      const char letter[2] = {s[i + 1], 0};
      keys.emplace_back("", s[i + 1], false, true);
      (void)letter;
      i += 2;
      continue;
    }
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    const std::string text = s.substr(i, n);
    keys.emplace_back(text.c_str(), text == " " ? kit::kVK_SPACE : kit::kVK_OTHER);
    i += n;
  }
  return keys;
}

// A script editor 10 characters wide and 5 lines tall.
void LayOutScript(VorlexGUIControl& e) {
  e.designPage.scriptEditor.scriptRect = kit::IRECT(100, 100, 240, 190);
  e.designPage.scriptEditor.scriptTextRect = kit::IRECT(140, 100, 240, 190);
  e.designPage.scriptEditor.scriptCharWidth = 10.f;
  e.designPage.scriptEditor.scriptLineHeight = 18.f;
}

std::string Repeat(char c, std::size_t n) {
  return std::string(n, c);
}

}  // namespace

// ---- name and description -------------------------------------------------------------------

TEST(NameField, KeySequences) {
  struct Case {
    std::string name;
    std::size_t caret;  // where the caret starts (npos: the end)
    std::string keys, text;
    std::size_t caretAfter;
    std::size_t sent;
  } cases[] = {
      {"Amp", std::string::npos, "X<BS><BS>", "Am", 2, 3},
      {"Amp", 0, "<BS>", "Amp", 0, 0},
      {"Amp", std::string::npos, "<DEL>", "Amp", 3, 1},  // sent even when nothing went
      {"Amp", 0, "<R>x", "Axmp", 2, 1},
      // é is two bytes, ü two, € three: each steps and goes as one character.
      {"Café", std::string::npos, "<BS>", "Caf", 3, 1},
      {"Café", std::string::npos, "<L><DEL>", "Caf", 3, 1},
      {"aé€b", std::string::npos, "<L><L><BS>", "a€b", 1, 1},
      {"aé€b", 0, "<R><R><R>x", "aé€xb", 7, 1},
      {"aé€b", 2, "x", "axé€b", 2, 1},  // a caret inside é moves onto its start first
      // Only printable ASCII types; 'é', DEL (0x7F) and control characters do not.
      {"", 0, "é\x7F\t!~", "!~", 2, 2},
      {"Amp", std::string::npos, "^A^V<RET>", "Amp", 3, 0},
  };
  for (const Case& c : cases) {
    Editor ed = Open();
    VorlexGUIControl& e = *ed.e;
    e.header.name = c.name;
    e.header.nameEditing = true;
    e.header.nameCaret = c.caret == std::string::npos ? c.name.size() : c.caret;
    for (const IKeyPress& k : Keys(c.keys)) EXPECT_TRUE(e.OnKeyDown(0, 0, k)) << c.keys;
    EXPECT_EQ(e.header.name, c.text) << c.name << " " << c.keys;
    EXPECT_EQ(e.header.nameCaret, c.caretAfter) << c.name << " " << c.keys;
    EXPECT_EQ(ed.sent->names.size(), c.sent) << c.name << " " << c.keys;
    EXPECT_TRUE(common::IsValidUtf8(e.header.name));
  }
}

TEST(NameField, EnterEndsEditingAndLaterKeysGoNowhere) {
  Editor ed = Open();
  ed.e->header.description = "x";
  ed.e->header.descriptionEditing = true;
  ed.e->header.descriptionCaret = 1;
  EXPECT_TRUE(ed.e->OnKeyDown(0, 0, Keys("y")[0]));
  EXPECT_TRUE(ed.e->OnKeyDown(0, 0, Keys("<RET>")[0]));
  EXPECT_FALSE(ed.e->OnKeyDown(0, 0, Keys("z")[0]));
  EXPECT_EQ(ed.e->header.description, "xy");
  EXPECT_EQ(ed.sent->descriptions, (std::vector<std::string>{"xy"}));
}

// ---- numeric and TRIM entries, in the C locale and in a comma locale ---------------------------

class LocaleTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
  }
  void TearDown() override { std::setlocale(LC_ALL, saved.c_str()); }
  std::string saved;
};

TEST_P(LocaleTest, NumericEntryFiltersAndCommits) {
  struct Case {
    int entry;
    std::string keys, text;
    double committed;  // NaN: nothing sent
  } cases[] = {
      {0, "-12.5", "-12.5", -12.5}, {0, "-1.2.-5", "-1.25", -1.25}, {1, "3-", "3", 3.0},
      {1, "+7.25", "+7.25", 7.25},  {1, ".", ".", std::nan("")},    {1, "", "", std::nan("")},
      {0, "9<BS>4", "4", 4.0},      {0, "30", "30", 24.0},  // clamped to the trim range
      {1, "1,5", "15", 15.0},       {1, "1e3", "13", 13.0},
  };
  for (const Case& c : cases) {
    Editor ed = Open();
    ed.e->header.numericEntryIndex = c.entry;
    for (const IKeyPress& k : Keys(c.keys)) EXPECT_TRUE(ed.e->OnKeyDown(0, 0, k));
    EXPECT_EQ(ed.e->header.numericEntryText, c.text) << c.keys;
    EXPECT_TRUE(ed.e->OnKeyDown(0, 0, Keys("<RET>")[0]));
    EXPECT_EQ(ed.e->header.numericEntryIndex, -1);
    if (std::isnan(c.committed)) {
      EXPECT_TRUE(ed.sent->trims.empty()) << c.keys;
    } else {
      ASSERT_EQ(ed.sent->trims.size(), 1u) << c.keys;
      EXPECT_EQ(ed.sent->trims[0].first, c.entry == 0);
      EXPECT_DOUBLE_EQ(ed.sent->trims[0].second, c.committed) << c.keys;
    }
  }
}

TEST_P(LocaleTest, TrimEntryFiltersAndCommitsSeconds) {
  struct Case {
    std::string prefilled, keys, text;
    double committed;  // NaN: nothing sent
  } cases[] = {
      {"", "5", "5", 4.0},
      {"", "0", "0", 0.001},
      {"", "1.25", "1.25", 1.25},
      {"", "1..5-", "1.5", 1.5},
      {"", ".", ".", std::nan("")},
      {"", "", "", std::nan("")},
      // The cell pre-fills "%.3f": a point in every locale, edited by the byte cursor.
      {FormatFixed(0.5, 3), "<BS><BS>25", "0.525", 0.525},
      {FormatFixed(2.0, 3), "<HOME><DEL>3", "3.000", 3.0},
  };
  for (const Case& c : cases) {
    Editor ed = Open();
    VorlexGUIControl& e = *ed.e;
    e.composer.rowTrimEntryActive = true;
    e.composer.rowTrimEntryRow = 2;
    e.composer.rowTrimEntryText = c.prefilled;
    e.composer.rowTrimEntryCursor = c.prefilled.size();
    for (const IKeyPress& k : Keys(c.keys)) {
      IKeyPress key = k;
      if (key.VK == kit::kVK_HOME) key = IKeyPress("", kit::kVK_LEFT);  // cursor to 0 below
      if (k.VK == kit::kVK_HOME) {
        e.composer.rowTrimEntryCursor = 0;
        continue;
      }
      EXPECT_TRUE(e.OnKeyDown(0, 0, key));
    }
    EXPECT_EQ(e.composer.rowTrimEntryText, c.text) << c.keys;
    e.OnKeyDown(0, 0, Keys("<RET>")[0]);
    EXPECT_FALSE(e.composer.rowTrimEntryActive);
    EXPECT_EQ(e.composer.rowTrimEntryRow, -1);
    if (std::isnan(c.committed)) {
      EXPECT_TRUE(ed.sent->rowEdits.empty()) << c.keys;
    } else {
      ASSERT_EQ(ed.sent->rowEdits.size(), 1u) << c.keys;
      EXPECT_EQ(ed.sent->rowEdits[0].first, 2 * 100 + 9);
      EXPECT_DOUBLE_EQ(ed.sent->rowEdits[0].second, c.committed) << c.keys;
    }
  }
}

TEST_P(LocaleTest, NumbersAreWrittenWithAPoint) {
  EXPECT_EQ(FormatFixed(4.0, 3), "4.000");
  EXPECT_EQ(FormatFixed(-0.0625, 3), "-0.062");
  EXPECT_EQ(ParseDecimal("1.5"), 1.5);
  EXPECT_EQ(ParseDecimal("1,5"), std::nullopt);
  EXPECT_EQ(ParseDecimal("inf"), std::nullopt);
  EXPECT_EQ(ParseDecimal("+2"), 2.0);
  EXPECT_EQ(ParseDecimal("+-2"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleTest, ::testing::Values("C", "de_DE.UTF-8"));

TEST(TrimEntry, EscapeSendsNothing) {
  Editor ed = Open();
  ed.e->composer.rowTrimEntryActive = true;
  ed.e->composer.rowTrimEntryRow = 0;
  for (const IKeyPress& k : Keys("3<ESC>")) EXPECT_TRUE(ed.e->OnKeyDown(0, 0, k));
  EXPECT_FALSE(ed.e->composer.rowTrimEntryActive);
  EXPECT_TRUE(ed.sent->rowEdits.empty());
}

// ---- script editor -----------------------------------------------------------------------------

TEST(ScriptEditor, KeySequences) {
  struct Case {
    std::string script;
    std::size_t caret;
    std::string keys, text;
    std::size_t caretAfter;
  } cases[] = {
      {"ab\ncdefghi\nxyz", 9, "<U>", "ab\ncdefghi\nxyz", 2},  // onto a shorter line: its end
      {"ab\ncdefghi\nxyz", 1, "<U>", "ab\ncdefghi\nxyz", 1},  // no line above
      {"abcdefgh\nxyz", 7, "<D>", "abcdefgh\nxyz", 12},       // column 7 onto 3 characters
      {"ab\nxyz", 5, "<HOME>", "ab\nxyz", 3},
      {"ab\nxyz", 3, "<END>", "ab\nxyz", 6},
      // Columns count characters: "éé" is four bytes, two columns.
      {"ééx\nabcd", 5, "<D>", "ééx\nabcd", 9},  // column 3 (after x) on "abcd"
      {"ééx\nabcd", 9, "<U>", "ééx\nabcd", 5},  // column 2 back: after "éé", not inside
      {"abc\nééé", 3, "<D>", "abc\nééé", 10},   // column 3 onto "ééé": its end
      {"ab\néé", 7, "<U>", "ab\néé", 2},
      {"ab\néé", 6, "<U>", "ab\néé", 1},  // inside a character: from its start
      {"aéb", 3, "<BS>", "ab", 1},
      {"aéb", 1, "<DEL>", "ab", 1},
      {"a€", 4, "<L><L>x", "xa€", 1},
      {"a€", 0, "<R><R>!", "a€!", 5},
      {"ab", 2, "<RET>c", "ab\nc", 4},
      {"ab", 1, "^A<BS>", "", 0},
      {"ab", 1, "^A<L>x", "axb", 2},  // a caret movement ends the selection
      {"ab", 1, "é", "ab", 1},        // typed non-ASCII is not inserted
  };
  for (const Case& c : cases) {
    Editor ed = Open();
    VorlexGUIControl& e = *ed.e;
    LayOutScript(e);
    e.model.script = c.script;
    e.designPage.scriptEditor.scriptFocused = true;
    e.designPage.scriptEditor.scriptCaret = c.caret;
    e.designPage.scriptEditor.WrapScriptLines();
    for (const IKeyPress& k : Keys(c.keys)) e.OnKeyDown(0, 0, k);
    EXPECT_EQ(e.model.script, c.text) << c.script << " " << c.keys;
    EXPECT_EQ(e.designPage.scriptEditor.scriptCaret, c.caretAfter) << c.script << " " << c.keys;
    EXPECT_TRUE(common::IsValidUtf8(e.model.script));
  }
}

TEST(ScriptEditor, UnhandledKeysGoBackToTheHost) {
  Editor ed = Open();
  VorlexGUIControl& e = *ed.e;
  LayOutScript(e);
  e.model.script = "abc";
  // Not focused yet: a host's Space (transport) and letters do not edit the design.
  EXPECT_FALSE(e.OnKeyDown(0, 0, IKeyPress(" ", kit::kVK_SPACE)));
  EXPECT_FALSE(e.OnKeyDown(0, 0, IKeyPress("q", 'Q')));
  EXPECT_EQ(e.model.script, "abc");
  EXPECT_TRUE(ed.sent->scripts.empty());
  // A click into the script takes the focus.
  e.OnMouseDown(150, 105, kit::IMouseMod());
  EXPECT_TRUE(e.designPage.scriptEditor.scriptFocused);
  EXPECT_TRUE(e.OnKeyDown(0, 0, IKeyPress(" ", kit::kVK_SPACE)));
  EXPECT_FALSE(e.OnKeyDown(0, 0, IKeyPress("\t", kit::kVK_TAB)));
  EXPECT_FALSE(e.OnKeyDown(0, 0, IKeyPress("", 'Z', false, true)));  // Ctrl+Z
  EXPECT_FALSE(e.OnKeyDown(0, 0, IKeyPress("\x7F", kit::kVK_OTHER)));
  EXPECT_EQ(e.model.script, "a bc");
  // A click elsewhere gives it up again.
  e.OnMouseDown(600, 600, kit::IMouseMod());
  EXPECT_FALSE(e.OnKeyDown(0, 0, IKeyPress(" ", kit::kVK_SPACE)));
  // In the player view no key is handled unless an entry is open.
  e.designPage.scriptEditor.scriptFocused = true;
  e.model.playerView = true;
  EXPECT_FALSE(e.OnKeyDown(0, 0, IKeyPress("x", 'X')));
  e.dialog.dialogVisible = true;
  EXPECT_TRUE(e.OnKeyDown(0, 0, IKeyPress("x", 'X')));
  EXPECT_EQ(e.model.script, "a bc");
}

TEST(ScriptEditor, ClickPlacesTheCaretByCharacterColumn) {
  Editor ed = Open();
  VorlexGUIControl& e = *ed.e;
  LayOutScript(e);
  e.model.script = "ééééé\nab";
  e.designPage.scriptEditor.WrapScriptLines();
  struct Case {
    float x, y;
    std::size_t caret;
  } cases[] = {{140, 101, 0},  {161, 101, 4},  {239, 101, 10},
               {151, 120, 12}, {239, 189, 13}, {0, 0, 0}};
  for (const Case& c : cases) {
    e.designPage.scriptEditor.scriptFirstLine = 0;
    e.designPage.scriptEditor.PlaceScriptCaret(c.x, c.y);
    EXPECT_EQ(e.designPage.scriptEditor.scriptCaret, c.caret) << c.x << "," << c.y;
  }
}

TEST(ScriptEditor, AScriptFromThePlugInKeepsTheCaretOnACharacter) {
  Editor ed = Open();
  VorlexGUIControl& e = *ed.e;
  LayOutScript(e);
  e.designPage.scriptEditor.scriptCaret = 4;
  e.SetScript("ab\xE2\x82\xAC", {});  // the old caret falls inside the euro sign
  EXPECT_EQ(e.designPage.scriptEditor.scriptCaret, 2u);
  e.designPage.scriptEditor.scriptFocused = true;
  e.OnKeyDown(0, 0, IKeyPress("x", 'X'));
  EXPECT_EQ(e.model.script, "abx\xE2\x82\xAC");
}

TEST(ScriptEditor, InsertionStopsAtTheLimitOnACharacterBoundary) {
  struct Case {
    std::size_t length;
    bool selectAll;
    std::string paste, tail;  // tail: the end of the resulting script
    std::size_t size;
  } cases[] = {
      {16380, false, "abcdefgh", "aabcd", 16384},
      {16380, true, "xyz", "xyz", 3},
      {16383, false, "é", "a", 16383},  // half a character is not inserted
      {16381, false, "é€", "aé", 16383},
      {16384, false, "b", "a", 16384},
      {20000, false, "b", "a", 20000},  // a longer script read from a file stays
      {0, false, "ok\xC3(\xFF", "ok\xEF\xBF\xBD(\xEF\xBF\xBD", 9},  // broken bytes repaired
      {0, false, "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 9},  // a surrogate
  };
  for (const Case& c : cases) {
    Editor ed = Open();
    VorlexGUIControl& e = *ed.e;
    LayOutScript(e);
    e.model.script = Repeat('a', c.length);
    e.designPage.scriptEditor.scriptCaret = c.length;
    e.designPage.scriptEditor.scriptSelectAll = c.selectAll;
    ed.services().clipboard = c.paste;
    e.designPage.scriptEditor.scriptFocused = true;
    e.OnKeyDown(0, 0, IKeyPress("", 'V', false, true));
    EXPECT_EQ(e.model.script.size(), c.size) << c.length << " " << c.paste;
    ASSERT_GE(e.model.script.size(), c.tail.size());
    EXPECT_EQ(e.model.script.substr(e.model.script.size() - c.tail.size()), c.tail) << c.paste;
    EXPECT_TRUE(common::IsValidUtf8(e.model.script));
    EXPECT_EQ(ed.sent->scripts.size(), 1u);  // sent also when nothing fitted
  }
}

TEST(ScriptEditor, ClipboardKeysNeedSelectAll) {
  Editor ed = Open();
  VorlexGUIControl& e = *ed.e;
  LayOutScript(e);
  e.model.script = "abc";
  e.designPage.scriptEditor.scriptFocused = true;
  ed.services().clipboard = "old";
  e.OnKeyDown(0, 0, IKeyPress("", 'C', false, true));
  EXPECT_EQ(ed.services().clipboard, "old");
  e.OnKeyDown(0, 0, IKeyPress("", 'A', false, true));
  e.OnKeyDown(0, 0, IKeyPress("", 'X', false, true));
  EXPECT_EQ(ed.services().clipboard, "abc");
  EXPECT_EQ(e.model.script, "");
  ed.services().clipboardReadable = false;
  e.OnKeyDown(0, 0, IKeyPress("", 'V', false, true));
  EXPECT_EQ(ed.sent->scripts.size(), 1u);  // an unreadable clipboard does nothing
}

TEST(ScriptEditor, WrapsOnCharacterBoundariesAndScrollsWithTheWheel) {
  Editor ed = Open();
  VorlexGUIControl& e = *ed.e;
  LayOutScript(e);
  struct Case {
    std::string script;
    std::vector<std::string> lines;
  } cases[] = {
      {"aaaa bbbb cccc", {"aaaa bbbb ", "cccc"}},
      {Repeat('a', 14), {Repeat('a', 10), "aaaa"}},
      {Repeat('a', 10) + " bb", {Repeat('a', 10) + " ", "bb"}},
      {"", {""}},
      {"x\n", {"x", ""}},
      // Ten columns are ten bytes; a hard cut never splits "é".
      {"aaaaaaaaaé", {"aaaaaaaaa", "é"}},
  };
  for (const Case& c : cases) {
    e.model.script = c.script;
    e.designPage.scriptEditor.WrapScriptLines();
    std::vector<std::string> got;
    for (const ScriptLine& l : e.designPage.scriptEditor.scriptLines)
      got.push_back(e.model.script.substr(l.start, l.length));
    EXPECT_EQ(got, c.lines) << c.script;
  }
  e.model.script.clear();
  for (int i = 0; i < 20; ++i) e.model.script += "line\n";
  e.designPage.scriptEditor.scriptFirstLine = 0;
  e.OnMouseWheel(150, 120, kit::IMouseMod(), -1.f);
  EXPECT_EQ(e.designPage.scriptEditor.scriptFirstLine, 3);
  for (int i = 0; i < 10; ++i) e.OnMouseWheel(150, 120, kit::IMouseMod(), -1.f);
  EXPECT_EQ(e.designPage.scriptEditor.scriptFirstLine, 21 - 5);
  e.OnMouseWheel(150, 120, kit::IMouseMod(), 1.f);
  EXPECT_EQ(e.designPage.scriptEditor.scriptFirstLine, 13);
}

// ---- mouse
// ---------------------------------------------------------------------------------------

TEST(MouseInput, WheelSteps) {
  Editor ed = Open();
  VorlexGUIControl& e = *ed.e;
  e.header.inputTrimRect = kit::IRECT(10, 10, 60, 30);
  e.designPage.dnaRowRects = {kit::IRECT(100, 300, 400, 320)};
  e.designPage.dnaRowIndexes = {50};
  e.designPage.knobRowRects = {kit::IRECT(100, 400, 400, 420)};
  e.SetGainTrims(23.8, 0.0);
  e.OnMouseWheel(20, 20, kit::IMouseMod(), 1.f);
  ASSERT_EQ(ed.sent->trims.size(), 1u);
  EXPECT_EQ(ed.sent->trims[0].second, 24.0);

  e.model.dna[50] = e.model.effectiveDNA[50] = 100;
  kit::IMouseMod shift;
  shift.S = true;
  e.OnMouseWheel(200, 310, shift, 1.f);
  EXPECT_EQ(e.model.dna[50], 101);  // the fine step is one byte
  e.OnMouseWheel(200, 310, kit::IMouseMod(), 1.f);
  EXPECT_EQ(e.model.dna[50], 104);
  e.OnMouseWheel(200, 310, kit::IMouseMod(), -1.f);
  EXPECT_EQ(e.model.dna[50], 101);
  kit::IMouseMod ctrl;
  ctrl.C = true;
  e.OnMouseWheel(200, 310, ctrl, -1.f);
  EXPECT_EQ(e.model.dna[50], 100);
  e.model.dna[50] = e.model.effectiveDNA[50] = 255;
  e.OnMouseWheel(200, 310, shift, 1.f);
  EXPECT_EQ(e.model.dna[50], 255);
  e.model.dna[50] = e.model.effectiveDNA[50] = 100;
  const double knob = e.model.effectiveKnobs[0];
  e.OnMouseWheel(200, 410, ctrl, -1.f);
  EXPECT_NEAR(e.model.effectiveKnobs[0], knob - 0.1, 1e-9);

  // While the dialog is open nothing changes.
  e.dialog.dialogVisible = true;
  e.OnMouseWheel(200, 310, kit::IMouseMod(), 1.f);
  e.OnMouseDown(200, 310, kit::IMouseMod());
  e.OnMouseDrag(300, 310, 100, 0, kit::IMouseMod());
  EXPECT_EQ(e.model.dna[50], 100);
}

TEST(MouseInput, PressesOnStoredRectangles) {
  Editor ed = Open();
  VorlexGUIControl& e = *ed.e;
  e.designPage.dnaRowRects = {kit::IRECT(100, 300, 400, 320)};
  e.designPage.dnaRowIndexes = {50};
  e.header.oversamplingRect = kit::IRECT(500, 10, 540, 30);
  e.header.cabSimToggleRect = kit::IRECT(600, 10, 640, 50);
  e.header.nameFieldRect = kit::IRECT(700, 10, 900, 30);

  // A press and a drag to the left of the bar: 0 %; the release ends the drag.
  e.OnMouseDown(250, 310, kit::IMouseMod());
  e.OnMouseDrag(20, 500, -230, 190, kit::IMouseMod());
  EXPECT_EQ(e.model.dna[50], 0);
  e.OnMouseUp(20, 500, kit::IMouseMod());
  e.OnMouseDrag(400, 310, 380, 0, kit::IMouseMod());
  EXPECT_EQ(e.model.dna[50], 0);
  kit::IMouseMod right;
  right.R = true;
  e.OnMouseDown(250, 310, right);
  EXPECT_EQ(e.model.dna[50], 128);

  for (int from : {1, 2, 4, 8, 3}) {
    e.model.oversampling = from;
    e.OnMouseDown(510, 20, kit::IMouseMod());
  }
  EXPECT_EQ(ed.sent->calls, (std::vector<std::string>{"os 2", "os 4", "os 8", "os 1", "os 1"}));
  ed.sent->calls.clear();

  // The lower half of the cabinet toggle ends name editing and opens the composer, where the
  // design page's stale rows hold nothing.
  e.OnMouseDown(710, 20, kit::IMouseMod());
  EXPECT_TRUE(e.header.nameEditing);
  e.OnMouseDown(610, 40, kit::IMouseMod());
  EXPECT_FALSE(e.header.nameEditing);
  EXPECT_TRUE(e.model.cabSimView);
  EXPECT_EQ(ed.sent->calls, (std::vector<std::string>{"composer"}));
  e.OnMouseDown(390, 310, kit::IMouseMod());
  EXPECT_EQ(e.model.dna[50], 128);
  // An all-zero rectangle holds nothing, not even (0, 0).
  e.OnMouseDown(0, 0, kit::IMouseMod());
  EXPECT_EQ(ed.sent->calls.size(), 1u);
}

TEST(MouseInput, HandCursorOverLinks) {
  Editor ed = Open();
  VorlexGUIControl& e = *ed.e;
  e.header.presetNameRect = kit::IRECT(10, 10, 100, 30);
  e.OnMouseOver(50, 20, kit::IMouseMod());
  EXPECT_EQ(ed.g->GetMouseCursor(), kit::ECursor::HAND);
  e.OnMouseOver(500, 500, kit::IMouseMod());
  EXPECT_EQ(ed.g->GetMouseCursor(), kit::ECursor::ARROW);
  e.model.playerView = true;
  e.OnMouseOver(50, 20, kit::IMouseMod());
  EXPECT_EQ(ed.g->GetMouseCursor(), kit::ECursor::ARROW);
  // The brand link opens the product's web site, and nothing while none is set.
  e.header.brandLinkRect = kit::IRECT(200, 10, 300, 30);
  e.OnMouseDown(250, 20, kit::IMouseMod());
  e.header.productWebsiteURL = "https://example.org/";
  e.OnMouseOver(250, 20, kit::IMouseMod());
  EXPECT_EQ(ed.g->GetMouseCursor(), kit::ECursor::HAND);
  e.OnMouseDown(250, 20, kit::IMouseMod());
  EXPECT_EQ(ed.services().openedURLs, (std::vector<std::string>{"https://example.org/"}));
}

// ---- menus and the DNA clipboard --------------------------------------------------------------

TEST(DNAClipboard, PasteTexts) {
  const std::string thirteen = "1 2 3 4 5 6 7 8 9 10 11 12 13";
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {thirteen, true},
      {"1\t2\n3 4\r\n5 6 7 8 9 10 11 12 13 \n\t", true},
      {"  +1 2 3 4 5 6 7 8 9 10 11 12 0", true},
      {"12 34", false},
      {thirteen + "x", false},
      {thirteen + " x", false},
      {thirteen + " 14", false},
      {"1 2 3 4 5 6 7 8 9 10 11 12 256", false},
      {"1 2 3 4 5 6 7 8 9 10 11 12 -1", false},
      {"1 2 3 4 5 6 7 8 9 10 11 12 99999999999999999999", false},
      {"1 2 3 4 5 6 7 8 9 10 11 12 1.5", false},
      {"1,2 3 4 5 6 7 8 9 10 11 12 13", false},
      {"+-0 1 2 3 4 5 6 7 8 9 10 11 12", false},  // one sign at most
      {"++1 2 3 4 5 6 7 8 9 10 11 12 13", false},
      {"- 5 1 2 3 4 5 6 7 8 9 10 11 12", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDNAClipboardText(c.text, 13).has_value(), c.accepted) << c.text;
  }
  const std::uint8_t bytes[] = {0, 7, 255};
  EXPECT_EQ(DNAClipboardText(bytes, 3), "0 7 255");
}

TEST(DNAClipboard, TablesGiveTheListedBytes) {
  const auto bytes = [](const DNAPresetTable& t) {
    std::vector<int> out;
    for (double p : t.percents) out.push_back(DNAPercentByte(p));
    return out;
  };
  EXPECT_EQ(bytes(PreampStagePresets()[0]),
            (std::vector<int>{51, 128, 153, 148, 176, 38, 140, 0, 140, 209, 0}));
  EXPECT_EQ(bytes(PreampStagePresets()[1]),
            (std::vector<int>{89, 128, 128, 148, 115, 38, 51, 102, 64, 204, 0}));
  EXPECT_EQ(bytes(ToneStackPreset()), (std::vector<int>{97, 64, 97, 122, 143, 143, 79, 112, 84, 64,
                                                        112, 97, 97, 125, 97, 135}));
  EXPECT_EQ(bytes(PowerAmpPresets()[0]),
            (std::vector<int>{122, 230, 222, 204, 179, 0, 0, 54, 217, 135, 107, 153, 107}));
  EXPECT_EQ(bytes(PowerAmpPresets()[1]),
            (std::vector<int>{0, 255, 255, 255, 255, 0, 0, 102, 255, 135, 153, 153, 153}));
}

TEST(Menus, DNAMenuChoices) {
  Editor ed = Open();
  VorlexGUIControl& e = *ed.e;
  // "Set preamp stage to" / "Standard amplifier" on stage 3, twice.
  e.model.selectedPreampStage = 2;
  for (int round = 0; round < 2; ++round) {
    e.designPage.OpenPreampDNAMenu(10, 10);
    ASSERT_EQ(e.designPage.preampDNAMenu.NItems(), 11);
    EXPECT_EQ(e.designPage.preampDNAMenu.GetItem(0)->text, "PREAMP STAGE 3");
    EXPECT_EQ(e.designPage.preampDNAMenu.GetSubmenu(7), e.designPage.preampStagePresetMenu);
    e.OnPopupMenuSelection(e.designPage.preampStagePresetMenu, 0);
  }
  ASSERT_EQ(ed.sent->blocks.size(), 1u);
  EXPECT_EQ(ed.sent->blocks[0],
            (std::vector<int>{2, 51, 128, 153, 148, 176, 38, 140, 0, 140, 209, 0}));
  EXPECT_EQ(e.model.dna[22], 51);
  EXPECT_EQ(e.model.dna[32], 0);

  // Clone: item "Clone from Stage 2" in stage 4's menu; in stage 2's menu nothing.
  e.model.dna[11] = 1;
  e.model.dna[33] = 2;
  e.model.selectedPreampStage = 1;
  e.designPage.OpenPreampDNAMenu(10, 10);
  e.OnPopupMenuSelection(&e.designPage.preampDNAMenu, 3);
  EXPECT_TRUE(ed.sent->calls.empty());
  e.model.selectedPreampStage = 3;
  e.designPage.OpenPreampDNAMenu(10, 10);
  e.model.selectedPreampStage = 0;  // a later change does not redirect the open menu
  e.OnPopupMenuSelection(&e.designPage.preampDNAMenu, 3);
  EXPECT_EQ(ed.sent->calls, (std::vector<std::string>{"copied 3 1"}));
  EXPECT_EQ(e.model.dna[33], 1);

  // "Transparent without gain".
  e.designPage.OpenPowerAmpDNAMenu(10, 10);
  e.OnPopupMenuSelection(e.designPage.powerAmpPresetMenu, 1);
  EXPECT_EQ(e.model.dna[60], 0);
  for (int i = 61; i <= 64; ++i) EXPECT_EQ(e.model.dna[static_cast<std::size_t>(i)], 255);

  // Copy of the default tone stack: sixteen numbers, fifteen single spaces.
  e.model.dna = e.model.effectiveDNA = DefaultAmpDNA;
  e.designPage.OpenToneStackDNAMenu(10, 10);
  e.OnPopupMenuSelection(&e.designPage.toneStackDNAMenu, 2);
  const std::string text = ed.services().clipboard;
  EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 15);
  EXPECT_EQ(ParseDNAClipboardText(text, 16).has_value(), true);
  // Paste into the power amp: refused, then accepted.
  const std::size_t blocks = ed.sent->blocks.size();
  ed.services().clipboard = "12 34";
  e.designPage.OpenPowerAmpDNAMenu(10, 10);
  e.OnPopupMenuSelection(&e.designPage.powerAmpDNAMenu, 3);
  EXPECT_EQ(ed.sent->blocks.size(), blocks);
  ed.services().clipboard = "1\t2\n3 4 5 6 7 8 9 10 11 12 13\n";
  e.designPage.OpenPowerAmpDNAMenu(10, 10);
  e.OnPopupMenuSelection(&e.designPage.powerAmpDNAMenu, 3);
  ASSERT_EQ(ed.sent->blocks.size(), blocks + 1);
  EXPECT_EQ(e.model.dna[60], 1);
  EXPECT_EQ(e.model.dna[72], 13);
}

TEST(Menus, StaleAndDismissedReports) {
  Editor ed = Open();
  VorlexGUIControl& e = *ed.e;
  e.model.script = "keep";
  e.header.presetNames = {"A", "B", "C"};
  e.header.OpenPresetsMenu(10, 10);
  EXPECT_EQ(e.header.presetsMenu.NItems(), 4);
  EXPECT_FALSE(e.header.presetsMenu.IsSelectable(0));
  e.OnPopupMenuSelection(&e.header.presetsMenu, 0);  // the title: nothing
  e.header.OpenPresetsMenu(10, 10);
  e.OnPopupMenuSelection(&e.header.presetsMenu, 3);
  e.OnPopupMenuSelection(&e.header.presetsMenu, 2);  // stale: the flag went with the first report
  EXPECT_EQ(ed.sent->presets, (std::vector<int>{2}));

  // The script menu dismissed, then "Copy DNA" from the preamp menu: the DNA is copied and
  // the script is left alone.
  e.designPage.scriptEditor.OpenScriptMenu(10, 10);
  e.OnPopupMenuSelection(nullptr, -1);
  e.designPage.OpenPreampDNAMenu(10, 10);
  e.OnPopupMenuSelection(&e.designPage.preampDNAMenu, 9);
  EXPECT_EQ(ParseDNAClipboardText(ed.services().clipboard, 11).has_value(), true);
  EXPECT_EQ(e.model.script, "keep");
  EXPECT_TRUE(ed.sent->scripts.empty());
  EXPECT_TRUE(e.designPage.scriptEditor
                  .scriptMenuOpen);  // harmless: a choice must also come from the script menu

  // After a plot menu was opened, reports from other menus never reach the plot actions.
  e.designPlots.referenceDatasets[2].x = {1, 2};
  e.designPlots.referenceDatasets[2].y = {1, 2};
  e.designPlots.OpenPlotMenu(2, 10, 10);
  EXPECT_EQ(e.designPlots.plotMenu.NItems(), 4);
  e.OnPopupMenuSelection(&e.header.presetsMenu, 3);         // flag already cleared
  e.OnPopupMenuSelection(e.composer.irInputMenu.get(), 3);  // not open
  kit::IPopupMenu retired("IR Input");
  e.OnPopupMenuSelection(&retired, 3);
  EXPECT_EQ(e.designPlots.referenceDatasets[2].x.size(), 2u);
  e.OnPopupMenuSelection(&e.designPlots.plotMenu, 2);
  EXPECT_FALSE(e.designPlots.referenceVisible[2]);
  e.OnPopupMenuSelection(&e.designPlots.plotMenu, 3);
  EXPECT_TRUE(e.designPlots.referenceDatasets[2].x.empty());
  EXPECT_TRUE(e.designPlots.referenceVisible[2]);

  // The composer's "IR Input" menu: a dismissal clears its flag; a choice sends the row edit.
  e.composer.irInputMenuOpen = true;
  e.OnPopupMenuSelection(nullptr, -1);
  EXPECT_FALSE(e.composer.irInputMenuOpen);
  e.OnPopupMenuSelection(e.composer.irInputMenu.get(), 1);  // after the dismissal: stale
  e.composer.irInputMenuOpen = true;
  e.composer.irInputMenuValues = {-1, 0};
  e.composer.irInputMenuRow = 1;
  e.composer.irInputMenuOp = 0;
  e.OnPopupMenuSelection(e.composer.irInputMenu.get(), 1);
  EXPECT_EQ(ed.sent->rowEdits, (std::vector<std::pair<int, double>>{{100, 0.0}}));

  // "New blank script" and "Paste" from the script menu.
  ed.services().clipboard = "slider: \"A\"";
  e.designPage.scriptEditor.OpenScriptMenu(10, 10);
  e.OnPopupMenuSelection(&e.designPage.scriptEditor.scriptMenu, 0);
  EXPECT_EQ(e.model.script, "");
  EXPECT_TRUE(e.designPage.scriptEditor.scriptFocused);
  e.designPage.scriptEditor.OpenScriptMenu(10, 10);
  e.OnPopupMenuSelection(&e.designPage.scriptEditor.scriptMenu, 2);
  EXPECT_EQ(e.model.script, "slider: \"A\"");
}

}  // namespace vorlex
