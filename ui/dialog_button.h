#pragma once
// A button of the message dialog: its label and what it does. Every view that opens the
// dialog builds these, so the type sits below the views.

#include <functional>
#include <string>
#include <utility>

namespace vorlex {

struct DialogButton {
  std::string label;
  std::function<void()> action;  // may be empty: the button only closes the dialog

  DialogButton() = default;
  DialogButton(std::string buttonLabel, std::function<void()> buttonAction = nullptr)
      : label(std::move(buttonLabel)), action(std::move(buttonAction)) {}
  // Destroying a button destroys its action, then its label.
  ~DialogButton() { action = nullptr; }
  DialogButton(const DialogButton&) = default;
  DialogButton(DialogButton&&) = default;
  DialogButton& operator=(const DialogButton&) = default;
  DialogButton& operator=(DialogButton&&) = default;
};

}  // namespace vorlex
