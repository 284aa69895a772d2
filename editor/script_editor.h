#pragma once
// ScriptEditor: the design page's editor of the controls script. It owns the caret, the
// focus and select-all state, the wrapped display lines with their scroll, the rectangles
// and metrics of the last draw and the script menu; it edits the model's script and reports
// each change through the callbacks.

#include <cstddef>
#include <vector>

#include "editor/editor_host.h"
#include "editor/editor_model.h"
#include "kit/graphics/graphics.h"
#include "kit/graphics/popup_menu.h"
#include "kit/graphics/text.h"

namespace vorlex {

// One display line of the wrapped script.
struct ScriptLine {
  std::size_t start = 0;   // byte offset into the script
  std::size_t length = 0;  // bytes
  int line = 1;            // 1-based source line
};

class ScriptEditor {
 public:
  ScriptEditor(EditorHost& host, EditorModel& model) : model(model), host_(host) {}

  // The script's display lines for the current text rectangle and character width, the line
  // that holds the caret, and the scroll that keeps it visible.
  void WrapScriptLines();
  int CaretLineIndex() const;
  void ScrollScriptToCaret();
  // A key while the script has the focus; true when the key was used.
  bool ScriptKey(const kit::IKeyPress& key);
  void InsertScriptText(const char* text);
  // The caret placement of a click into the script at (x, y); takes the keyboard focus.
  void PlaceScriptCaret(float x, float y);
  void OpenScriptMenu(float x, float y);

  std::size_t scriptCaret = 0;
  // Unfocused until a click into the script: keys a host forwards (Space for its transport)
  // never edit the design unless the user chose to type there.
  bool scriptFocused = false, scriptSelectAll = false;
  std::vector<ScriptLine> scriptLines;
  int scriptFirstLine = 0;
  kit::IRECT scriptRect, scriptTextRect;
  float scriptCharWidth = 0.f, scriptLineHeight = 18.f;
  kit::IText scriptTextStyle{14.f, kit::COLOR_BLACK, "Roboto-Regular", kit::EAlign::Near};
  float scriptCharWidthAtBody = 0.f;  // width of "M" in the row font of the last design frame
  kit::IPopupMenu scriptMenu{"Script"};
  bool scriptMenuOpen = false;

  EditorModel& model;

 private:
  EditorHost& host_;
};

}  // namespace vorlex
