/*
 * Decides on an idle step whether the notice is due, and spends that decision at most once per
 * record. The published result and the last date are copied under updateMutex; if a newer release
 * exists and today's date differs, the dialog is requested where possible, the date is stored in
 * the record and then saved through the hook.
 */
#include "settings/update_notice.h"

#include <ctime>
#include <mutex>

namespace vorlex {

std::string UpdateNoticeText(const std::string& latestVersion) {
  return "Vorlex " + latestVersion + " is available.";
}

std::string LocalDateToday() {
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return {};
  std::tm local{};
  if (!localtime_r(&now, &local)) return {};
  // Ten characters and the terminator; a five-digit year does not fit and gives an empty date.
  char buffer[11];
  if (std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local) == 0) return {};
  return buffer;
}

bool ShowUpdateNoticeIfDue(UpdateCheckRecord& record, const UpdateNoticeHooks& hooks) {
  if (!record.checkFinished.load(std::memory_order_acquire)) return false;
  // Returns without setting noticeEvaluated, so a later step can still decide.
  if (!hooks.editorWindowExists || hooks.dialogOpen) return false;
  if (record.noticeEvaluated.load(std::memory_order_acquire)) return false;

  bool available = false;
  std::string latest;
  std::string lastDate;
  {
    std::lock_guard<std::mutex> lock(record.updateMutex);
    available = record.updateAvailable;
    latest = record.latestVersion;
    lastDate = record.lastUpdateNoticeDate;
  }
  const std::string today = available && hooks.today ? hooks.today() : std::string();
  if (!available || today.empty() || today == lastDate) {
    record.noticeEvaluated.store(true, std::memory_order_release);
    return false;
  }

  bool expected = false;
  // Another call may have passed the load above as well; just one wins the exchange and goes on.
  if (!record.noticeEvaluated.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
    return false;  // another instance took it
  }
  bool shown = false;
  if (hooks.editorControlExists && hooks.showDialog) {
    // Copied because the button callback may run after hooks is gone.
    std::function<void()> openWebsite = hooks.openWebsite;
    hooks.showDialog(UpdateNoticeText(latest),
                     {kUpdateNoticeOkayButton, kUpdateNoticeWebsiteButton},
                     [openWebsite](int button) {
                       if (button == 1 && openWebsite) openWebsite();
                     });
    shown = true;
  }
  // The day's notice is spent even without a dialog; the mutex is released before the save,
  // which takes it itself.
  {
    std::lock_guard<std::mutex> lock(record.updateMutex);
    record.lastUpdateNoticeDate = today;
  }
  if (hooks.saveSettings) hooks.saveSettings();
  return shown;
}

}  // namespace vorlex
