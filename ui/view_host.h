#pragma once
// ViewHost: all a view knows of the control that owns it. The control covers the canvas,
// so it is the layer owner, the popup target and the one to mark dirty; the rest are the
// editor-wide services a view asks for (the callbacks record, the message dialog, the IR
// analysis, the page shown, the token the plug-in's and the views' deferred work holds).

#include <memory>
#include <string>
#include <vector>

#include "kit/graphics/control.h"
#include "ui/dialog_button.h"
#include "ui/editor_callbacks.h"

namespace vorlex {

class ViewHost {
 public:
  virtual kit::IControl& Control() = 0;
  // The control's own record (tests change it after construction).
  virtual EditorCallbacks& Callbacks() = 0;
  // Opens (or, with an empty message, closes) the message dialog; replaces an open one.
  virtual void ShowMessageDialog(std::string message, std::vector<DialogButton> buttons) = 0;
  virtual bool DialogOpen() const = 0;
  // True while the IR composer is drawn instead of a page.
  virtual bool ComposerShown() const = 0;
  // Raises the analysis generation and wakes the worker.
  virtual void RequestIRAnalysis() = 0;
  // Expires when the control goes: deferred completions hold it weakly.
  virtual std::weak_ptr<int> ActionsToken() const = 0;

 protected:
  ~ViewHost() = default;
};

}  // namespace vorlex
