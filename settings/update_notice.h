#pragma once
// The update notice: once the check has finished and an editor is open, decide once per
// process whether to tell the user about a newer release, and at most once per local day
// across processes (the date kept in the settings file). The editor's dialog, the URL opener
// and the settings write are handed in, so the decision is testable without an editor.
// GUI thread.

#include <functional>
#include <string>
#include <vector>

#include "settings/update_check.h"

namespace vorlex {

inline constexpr const char* kUpdateNoticeOkayButton = "OKAY";
inline constexpr const char* kUpdateNoticeWebsiteButton = "GO TO WEBSITE";

struct UpdateNoticeHooks {
  bool editorWindowExists = false;   // the plug-in's editor window is open
  bool editorControlExists = false;  // the editor control that shows dialogs exists
  bool dialogOpen = false;           // a dialog is open: the notice waits, never replaces it
  // The local date "%Y-%m-%d", empty when it cannot be had; asked only when a notice may be due.
  std::function<std::string()> today;
  // Shows a message dialog with buttons in this order; onButton gets the pressed index after
  // the dialog closed.
  std::function<void(const std::string& text, const std::vector<std::string>& buttons,
                     std::function<void(int)> onButton)>
      showDialog;
  // Opens the product's web site ("GO TO WEBSITE"); failures are the opener's business.
  std::function<void()> openWebsite;
  // Writes the settings file (SaveSettings with the current theme).
  std::function<void()> saveSettings;
};

// "Vorlex <latestVersion> is available."
std::string UpdateNoticeText(const std::string& latestVersion);

// The local calendar date of now, "%Y-%m-%d", or empty.
std::string LocalDateToday();

// One idle step; returns whether a dialog was shown.
bool ShowUpdateNoticeIfDue(UpdateCheckRecord& record, const UpdateNoticeHooks& hooks);

}  // namespace vorlex
