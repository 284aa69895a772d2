/*
 * Tests when the update notice is shown, by running ShowUpdateNoticeIfDue on a record that Finish
 * fills in by hand, so no check thread is started. FakeEditor supplies the hooks through which
 * that function learns the editor's state and date and asks for a dialog, the website or a save.
 * The tests then compare what the fake recorded with what is left in the record. The hooks hold
 * references to both the editor and the record, which must outlive them.
 */
#include "settings/update_notice.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace vorlex {

namespace {

// An editor that records what it is asked to do.
struct FakeEditor {
  bool window = true;
  bool control = true;
  bool dialogOpen = false;
  std::string today = "2026-03-07";
  std::vector<std::string> texts;
  std::vector<std::vector<std::string>> buttons;
  // The latest dialog's button callback, kept so that a test can press a button after the call has
  // returned; empty until a dialog is shown.
  std::function<void(int)> press;
  int websitesOpened = 0;
  int saves = 0;
  std::string savedDate;  // the record's date when the save ran

  UpdateNoticeHooks Hooks(UpdateCheckRecord& record) {
    UpdateNoticeHooks hooks;
    // These three flags are copied, so changing them takes effect only through a new Hooks call,
    // whereas today is read when its hook runs.
    hooks.editorWindowExists = window;
    hooks.editorControlExists = control;
    hooks.dialogOpen = dialogOpen;
    hooks.today = [this] { return today; };
    hooks.showDialog = [this](const std::string& text, const std::vector<std::string>& labels,
                              std::function<void(int)> onButton) {
      texts.push_back(text);
      buttons.push_back(labels);
      press = std::move(onButton);
    };
    hooks.openWebsite = [this] { ++websitesOpened; };
    hooks.saveSettings = [this, &record] {
      ++saves;
      // The save takes the mutex itself: it must be free here.
      std::unique_lock<std::mutex> lock(record.updateMutex, std::try_to_lock);
      EXPECT_TRUE(lock.owns_lock());
      // Captured during the save, which proves that the new date was already in the record by then
      // and not just after the call returned.
      savedDate = record.lastUpdateNoticeDate;
    };
    return hooks;
  }
};

void Finish(UpdateCheckRecord& record, bool available, const std::string& latest,
            const std::string& lastDate) {
  std::lock_guard<std::mutex> lock(record.updateMutex);
  record.updateAvailable = available;
  record.latestVersion = latest;
  record.lastUpdateNoticeDate = lastDate;
  // Set after the results, so a reader that sees the flag also sees the fields written before it.
  record.checkFinished.store(true);
}

}  // namespace

TEST(UpdateNoticeTest, DecisionTable) {
  struct Case {
    const char* what;
    bool available;
    const char* lastDate;
    const char* today;
    bool window;
    bool control;
    bool dialogOpen;
    bool shown;
    // True once the question is settled for this record, with or without a dialog; false leaves a
    // later tick free to show the notice.
    bool evaluated;
    const char* dateAfter;
    int saves;
  };
  const Case cases[] = {
      {"no update", false, "", "2026-03-07", true, true, false, false, true, "", 0},
      {"already today", true, "2026-03-07", "2026-03-07", true, true, false, false, true,
       "2026-03-07", 0},
      {"yesterday", true, "2026-03-06", "2026-03-07", true, true, false, true, true, "2026-03-07",
       1},
      {"never", true, "", "2026-03-07", true, true, false, true, true, "2026-03-07", 1},
      {"no date today", true, "2026-03-06", "", true, true, false, false, true, "2026-03-06", 0},
      {"no editor window: waits", true, "", "2026-03-07", false, false, false, false, false, "", 0},
      {"window without control: spent unseen", true, "", "2026-03-07", true, false, false, false,
       true, "2026-03-07", 1},
      {"another dialog open: waits", true, "", "2026-03-07", true, true, true, false, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateCheckRecord record;
    Finish(record, c.available, c.available ? "1.0.12-Linux" : "", c.lastDate);
    FakeEditor editor;
    editor.window = c.window;
    editor.control = c.control;
    editor.dialogOpen = c.dialogOpen;
    editor.today = c.today;
    EXPECT_EQ(ShowUpdateNoticeIfDue(record, editor.Hooks(record)), c.shown);
    EXPECT_EQ(editor.texts.size(), c.shown ? 1u : 0u);
    EXPECT_EQ(record.noticeEvaluated.load(), c.evaluated);
    EXPECT_EQ(record.lastUpdateNoticeDate, c.dateAfter);
    EXPECT_EQ(editor.saves, c.saves);
    // Without a save savedDate stays empty, so it cannot be compared: "already today" ends with
    // 2026-03-07 in the record but zero saves.
    if (c.saves) {
      EXPECT_EQ(editor.savedDate, c.dateAfter);
    }
    if (c.shown) {
      EXPECT_EQ(editor.texts[0], "Vorlex 1.0.12-Linux is available.");
      EXPECT_EQ(editor.buttons[0], (std::vector<std::string>{"OKAY", "GO TO WEBSITE"}));
    }
    // Later ticks never show a second notice.
    editor.dialogOpen = false;
    // With the editor ready again, only the record can hold the notice back. Rows that are still
    // waiting are skipped, since nothing has been settled for them.
    editor.window = editor.control = true;
    if (c.evaluated) {
      EXPECT_FALSE(ShowUpdateNoticeIfDue(record, editor.Hooks(record)));
      EXPECT_EQ(editor.texts.size(), c.shown ? 1u : 0u);
    }
  }
}

TEST(UpdateNoticeTest, WaitsForTheCheckAndAnEditorThenShowsOnce) {
  UpdateCheckRecord record;
  FakeEditor editor;
  EXPECT_FALSE(ShowUpdateNoticeIfDue(record, editor.Hooks(record)));  // check still running
  Finish(record, true, "1.1", "");
  editor.window = editor.control = false;
  EXPECT_FALSE(ShowUpdateNoticeIfDue(record, editor.Hooks(record)));  // no editor open
  // A tick without an editor must not use up the notice, or the next call could not show it.
  EXPECT_FALSE(record.noticeEvaluated.load());
  editor.window = editor.control = true;
  EXPECT_TRUE(ShowUpdateNoticeIfDue(record, editor.Hooks(record)));
  // A second instance's editor ticking afterwards shows nothing.
  FakeEditor other;
  EXPECT_FALSE(ShowUpdateNoticeIfDue(record, other.Hooks(record)));
  EXPECT_TRUE(other.texts.empty());
}

TEST(UpdateNoticeTest, ButtonsOpenTheWebsiteOnlyForTheSecond) {
  UpdateCheckRecord record;
  Finish(record, true, "1.1", "");
  FakeEditor editor;
  ASSERT_TRUE(ShowUpdateNoticeIfDue(record, editor.Hooks(record)));
  // Stops the test here if no callback arrived, because calling an empty std::function throws.
  ASSERT_TRUE(editor.press);
  editor.press(0);
  EXPECT_EQ(editor.websitesOpened, 0);
  // Indexes follow the label order, so 0 is OKAY and 1 is GO TO WEBSITE.
  editor.press(1);
  EXPECT_EQ(editor.websitesOpened, 1);
}

TEST(UpdateNoticeTest, TodayIsALocalDate) {
  const std::string today = LocalDateToday();
  // regex_match must match the whole string, so extra text such as a time fails; the value itself
  // depends on the day of the run.
  EXPECT_TRUE(std::regex_match(today, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}"))) << today;
}

}  // namespace vorlex
