/*
 * Edits the model's script from clicks, keys and the clipboard. The caret is a byte offset into
 * the source text, and the wrapped display lines are derived from that text. An edit changes the
 * text and caret first, then reports the script through OnScriptChanged, rewraps, and scrolls
 * last, because the scroll looks the caret up in the wrapped lines. A plain caret move needs only
 * the scroll.
 */
#include "editor/script_editor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/utf8.h"
#include "editor/page_layout.h"
#include "editor/text_keys.h"
#include "ui/text_entry.h"

namespace vorlex {

// ---- script editor -----------------------------------------------------------------------------

void ScriptEditor::PlaceScriptCaret(float x, float y) {
  scriptFocused = true;
  if (scriptLines.empty()) WrapScriptLines();
  std::size_t caret = 0;
  if (!scriptLines.empty()) {
    const int row = std::max(
        0, static_cast<int>(std::floor((y - scriptRect.T) / std::max(scriptLineHeight, 1.f))));
    const std::size_t index =
        std::min(static_cast<std::size_t>(scriptFirstLine + row), scriptLines.size() - 1);
    const ScriptLine& line = scriptLines[index];
    // Rounds down, so a click anywhere in a cell puts the caret before its character: 20 across at
    // width 8 is column 2. Without a measured width the column is 0.
    const int col =
        scriptCharWidth > 0.f
            ? std::max(0, static_cast<int>(std::floor((x - scriptTextRect.L) / scriptCharWidth)))
            : 0;
    // One column per character: the font draws every character one cell wide.
    caret = Utf8Advance(model.script, line.start, static_cast<std::size_t>(col),
                        line.start + line.length);
  }
  scriptCaret = caret;
  scriptSelectAll = false;
  ScrollScriptToCaret();
  host_.Control().SetDirty();
}

// Inserts at the caret, or replaces the whole script under select-all, so an empty text then
// clears it. Null counts as empty.
void ScriptEditor::InsertScriptText(const char* text) {
  std::string insert = common::MakeValidUtf8(text ? std::string_view(text) : std::string_view());
  // Under select-all the old text goes away and frees the whole limit. The limit counts bytes, and
  // what exceeds it is dropped from the end of the new text, never from the existing script.
  const std::size_t base = scriptSelectAll ? 0 : model.script.size();
  if (base + insert.size() > ScriptCharacterLimit) {
    // The comparison keeps the unsigned subtraction from wrapping when the script is already over
    // the limit.
    const std::size_t room = ScriptCharacterLimit > base ? ScriptCharacterLimit - base : 0;
    insert.resize(Utf8CutPoint(insert, room));  // never half a character
  }
  if (scriptSelectAll) {
    model.script = insert;
    scriptCaret = model.script.size();
    scriptSelectAll = false;
  } else {
    const std::size_t at = Utf8Floor(model.script, scriptCaret);
    model.script.insert(at, insert);
    scriptCaret = at + insert.size();
  }
  if (host_.Callbacks().OnScriptChanged) host_.Callbacks().OnScriptChanged(model.script);
  WrapScriptLines();
  ScrollScriptToCaret();
  host_.Control().SetDirty();
}

bool ScriptEditor::ScriptKey(const kit::IKeyPress& key) {
  scriptCaret = Utf8Floor(model.script, scriptCaret);
  // Common end of the caret moves; the caret must be set before the call. Dropping select-all
  // makes the next typed character insert instead of replacing everything.
  const auto moved = [&] {
    scriptSelectAll = false;
    host_.Control().SetDirty();
    ScrollScriptToCaret();
    return true;
  };
  // Navigation keys pass on to the switch below even with key.C set, and act there as they do
  // without it.
  if (key.C && !IsNavigation(key.VK)) {
    kit::IGraphics* g = host_.Control().GetUI();
    switch (key.VK) {
      case kit::kVK_A:
        scriptSelectAll = true;
        scriptCaret = model.script.size();
        host_.Control().SetDirty();
        return true;
      case kit::kVK_C:
        if (scriptSelectAll && g) g->SetTextInClipboard(model.script.c_str());
        return true;
      case kit::kVK_X:
        if (scriptSelectAll) {
          // Copy before the insert, which empties the script.
          if (g) g->SetTextInClipboard(model.script.c_str());
          InsertScriptText("");
        }
        return true;
      case kit::kVK_V: {
        std::string clip;
        if (g && g->GetTextFromClipboard(clip)) InsertScriptText(clip.c_str());
        return true;
      }
      default:
        return false;
    }
  }
  switch (key.VK) {
    case kit::kVK_RETURN:
      InsertScriptText("\n");
      ScrollScriptToCaret();
      host_.Control().SetDirty();
      return true;
    case kit::kVK_BACK:
    case kit::kVK_DELETE: {
      if (scriptSelectAll) {
        InsertScriptText("");
        return true;
      }
      const bool back = key.VK == kit::kVK_BACK;
      // At either end of the text nothing is erased and no change is reported, yet the key counts
      // as used. With a two-byte character before caret 5, backspace erases bytes 3 and 4 and
      // leaves the caret at 3.
      if (back ? scriptCaret > 0 : scriptCaret < model.script.size()) {
        const std::size_t from =
            back ? Utf8PreviousBoundary(model.script, scriptCaret) : scriptCaret;
        const std::size_t to = back ? scriptCaret : Utf8NextBoundary(model.script, scriptCaret);
        model.script.erase(from, to - from);
        scriptCaret = from;
        if (host_.Callbacks().OnScriptChanged) host_.Callbacks().OnScriptChanged(model.script);
        WrapScriptLines();
      }
      ScrollScriptToCaret();
      host_.Control().SetDirty();
      return true;
    }
    case kit::kVK_LEFT:
      scriptCaret = Utf8PreviousBoundary(model.script, scriptCaret);
      return moved();
    case kit::kVK_RIGHT:
      scriptCaret = Utf8NextBoundary(model.script, scriptCaret);
      return moved();
    case kit::kVK_UP:
    case kit::kVK_DOWN: {
      // Up and down go by source lines, not wrapped ones, and keep the column in characters. In
      // "abc\nde" with the caret at 3, down finds the next line at 4 and stops at its end, 6, as
      // it has only two characters.
      const std::size_t start = SourceLineStart(model.script, scriptCaret);
      const std::size_t column = Utf8Characters(model.script, start, scriptCaret);
      std::size_t other = 0;
      if (key.VK == kit::kVK_UP) {
        if (start == 0) return moved();
        other = SourceLineStart(model.script, start - 1);
      } else {
        const std::size_t end = SourceLineEnd(model.script, scriptCaret);
        if (end >= model.script.size()) return moved();
        other = end + 1;
      }
      scriptCaret = Utf8Advance(model.script, other, column, SourceLineEnd(model.script, other));
      return moved();
    }
    case kit::kVK_HOME:
      scriptCaret = SourceLineStart(model.script, scriptCaret);
      return moved();
    case kit::kVK_END:
      scriptCaret = SourceLineEnd(model.script, scriptCaret);
      return moved();
    default:
      break;
  }
  if (key.C || key.A || !IsPrintableAscii(key)) return false;
  InsertScriptText(key.utf8);
  ScrollScriptToCaret();
  host_.Control().SetDirty();
  return true;
}

// ---- the script's display lines ----------------------------------------------------------------

void ScriptEditor::WrapScriptLines() {
  const float width = scriptTextRect.R - scriptTextRect.L;
  // Whole cells only: 605 wide at 8 per character wraps at 75. The floor of 1 keeps the wrap width
  // positive while the rectangle is still empty.
  const int chars =
      std::max(1, static_cast<int>(std::floor(width / std::max(scriptCharWidth, 1.f))));
  scriptLines = WrapScript(model.script, chars);
}

int ScriptEditor::CaretLineIndex() const {
  const std::size_t n = scriptLines.size();
  if (n == 0) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    const ScriptLine& line = scriptLines[i];
    const std::size_t end = line.start + line.length;
    if (scriptCaret < line.start || scriptCaret > end) continue;
    // Where a line is cut by wrapping, its end is also the next line's start, and the caret
    // belongs to the next. For pieces 0 to 10 and 10 to 18, caret 10 is on the second.
    if (scriptCaret == end && i + 1 < n && scriptLines[i + 1].start == scriptCaret) continue;
    return static_cast<int>(i);
  }
  // No line holds the caret, so take the last one that starts before it.
  int last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (scriptLines[i].start < scriptCaret) last = static_cast<int>(i);
  }
  return last;
}

void ScriptEditor::ScrollScriptToCaret() {
  if (scriptLines.empty()) WrapScriptLines();
  const int visible =
      std::max(1, static_cast<int>(std::floor((scriptRect.B - scriptRect.T) / scriptLineHeight)));
  const int k = CaretLineIndex();
  if (k < scriptFirstLine) scriptFirstLine = k;
  if (k >= scriptFirstLine + visible) scriptFirstLine = k + 1 - visible;
  // Pulls the scroll back after the script got shorter; 8 lines in a view of 10 give 0.
  scriptFirstLine =
      std::clamp(scriptFirstLine, 0, std::max(0, static_cast<int>(scriptLines.size()) - visible));
}

// ---- the script menu ---------------------------------------------------------------------------

void ScriptEditor::OpenScriptMenu(float x, float y) {
  if (!host_.Control().GetUI()) return;
  // The menu object is kept between openings, so without this the items would pile up.
  scriptMenu.Clear();
  scriptMenu.AddItem("New blank script");
  scriptMenu.AddItem("Copy all");
  scriptMenu.AddItem("Paste");
  scriptMenuOpen = true;
  OpenMenuAt(host_.Control(), scriptMenu, x, y);
}

}  // namespace vorlex
