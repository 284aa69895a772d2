/*
 * Gives the editor control its own handling of clicks, typing and clipboard keys for the script.
 * Clicks turn into a byte offset through the wrapped lines; keys either move that offset or change
 * the text. Typed and pasted text passes through InsertScriptText, which enforces the size limit,
 * while single deletions erase directly and report the change themselves. Wrapping has to follow a
 * text change and precede scrolling.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "editor/page_layout.h"
#include "editor/text_keys.h"
#include "editor/vorlex_gui_control.h"
#include "ui/text_entry.h"

namespace vorlex {

// ---- script editor -----------------------------------------------------------------------------

void VorlexGUIControl::PlaceScriptCaret(float x, float y) {
  scriptFocused = true;
  // A click may come before any wrapping has been done, and the row lookup needs lines.
  if (scriptLines.empty()) WrapScriptLines();
  std::size_t caret = 0;
  if (!scriptLines.empty()) {
    // The line height is held to at least 1 so the division cannot blow up, and a negative row
    // becomes 0.
    const int row = std::max(
        0, static_cast<int>(std::floor((y - scriptRect.T) / std::max(scriptLineHeight, 1.f))));
    const std::size_t index =
        std::min(static_cast<std::size_t>(scriptFirstLine + row), scriptLines.size() - 1);
    const ScriptLine& line = scriptLines[index];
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
  SetDirty();
}

void VorlexGUIControl::InsertScriptText(const char* text) {
  // Repaired before measuring, since the limit applies to the bytes that are really inserted.
  std::string insert = RepairUtf8(text ? std::string_view(text) : std::string_view());
  const std::size_t base = scriptSelectAll ? 0 : model.script.size();
  if (base + insert.size() > ScriptCharacterLimit) {
    const std::size_t room = ScriptCharacterLimit > base ? ScriptCharacterLimit - base : 0;
    // With room for 4 bytes, "abc" followed by a two-byte character is cut to "abc".
    insert.resize(Utf8CutPoint(insert, room));  // never half a character
  }
  if (scriptSelectAll) {
    model.script = insert;
    scriptCaret = model.script.size();
    scriptSelectAll = false;
  } else {
    // The caret is moved back to a character boundary so the insert cannot split a character.
    const std::size_t at = Utf8Floor(model.script, scriptCaret);
    model.script.insert(at, insert);
    scriptCaret = at + insert.size();
  }
  if (callbacks.OnScriptChanged) callbacks.OnScriptChanged(model.script);
  WrapScriptLines();
  ScrollScriptToCaret();
  SetDirty();
}

// Returns false for keys it does not use. An edit or a move counts as used even when it had no
// effect, such as backspace at the start.
bool VorlexGUIControl::ScriptKey(const kit::IKeyPress& key) {
  scriptCaret = Utf8Floor(model.script, scriptCaret);
  const auto moved = [&] {
    scriptSelectAll = false;
    SetDirty();
    ScrollScriptToCaret();
    return true;
  };
  if (key.C && !IsNavigation(key.VK)) {
    kit::IGraphics* g = GetUI();
    switch (key.VK) {
      case kit::kVK_A:
        // The caret goes to the end, so a following left arrow steps back from there and drops the
        // selection.
        scriptSelectAll = true;
        scriptCaret = model.script.size();
        SetDirty();
        return true;
      case kit::kVK_C:
        // Copying works on the whole script or not at all; there is no partial selection.
        if (scriptSelectAll && g) g->SetTextInClipboard(model.script.c_str());
        return true;
      case kit::kVK_X:
        if (scriptSelectAll) {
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
      SetDirty();
      return true;
    case kit::kVK_BACK:
    case kit::kVK_DELETE: {
      // Either key removes the whole script here, reported once by the insert.
      if (scriptSelectAll) {
        InsertScriptText("");
        return true;
      }
      const bool back = key.VK == kit::kVK_BACK;
      if (back ? scriptCaret > 0 : scriptCaret < model.script.size()) {
        const std::size_t from =
            back ? Utf8PreviousBoundary(model.script, scriptCaret) : scriptCaret;
        const std::size_t to = back ? scriptCaret : Utf8NextBoundary(model.script, scriptCaret);
        model.script.erase(from, to - from);
        scriptCaret = from;
        if (callbacks.OnScriptChanged) callbacks.OnScriptChanged(model.script);
        WrapScriptLines();
      }
      ScrollScriptToCaret();
      SetDirty();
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
      const std::size_t start = SourceLineStart(model.script, scriptCaret);
      // Counted in characters, not bytes, so the caret stays in the same screen column past
      // multi-byte characters when lines are not wrapped.
      const std::size_t column = Utf8Characters(model.script, start, scriptCaret);
      std::size_t other = 0;
      if (key.VK == kit::kVK_UP) {
        if (start == 0) return moved();
        // start - 1 is the line feed that ends the previous line, so its line start is the
        // previous line's. The first line has none and returned above.
        other = SourceLineStart(model.script, start - 1);
      } else {
        const std::size_t end = SourceLineEnd(model.script, scriptCaret);
        // No line feed follows, so this is the last line and the caret stays.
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
  // Other characters are not typed here; pasting can still bring them in.
  if (key.C || key.A || !IsPrintableAscii(key)) return false;
  InsertScriptText(key.utf8);
  ScrollScriptToCaret();
  SetDirty();
  return true;
}

}  // namespace vorlex
