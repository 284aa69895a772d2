// The plug-in's use of the settings file and the update check: construction reads the file
// and applies its theme; with the default (empty) update host no check thread starts and
// nothing is sent.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "plugin/product_settings.h"
#include "plugin/vorlex.h"
#include "settings/temp_folder.h"
#include "settings/update_check.h"
#include "ui/theme_palette.h"

namespace vorlex {

TEST(VorlexSettings, ConstructionReadsTheSettingsAndTheDefaultHostSendsNothing) {
  ASSERT_EQ(GetProductSettings().updateServiceHost, "");
  TempFolder temp;
  ASSERT_FALSE(temp.path().empty());
  ScopedEnv xdg("XDG_CONFIG_HOME", temp.path().c_str());
  std::ofstream(temp.path() / "Tarnwell.Vorlex.settings.json", std::ios::binary)
      << R"({"format":"com.tarnwell.vorlex.settings","settingsVersion":1,"theme":"light",)"
         R"("lastUpdateNoticeDate":"2026-03-07"})";
  ApplyThemePalette(1);

  Vorlex plugin{kit::InstanceInfo{}};
  EXPECT_EQ(ThemeFlag(), 0);
  UpdateCheckRecord& record = TheUpdateCheckRecord();
  EXPECT_TRUE(record.checkLaunched.load());
  EXPECT_TRUE(record.checkFinished.load());
  {
    std::lock_guard<std::mutex> lock(record.updateMutex);
    EXPECT_EQ(record.lastUpdateNoticeDate, "2026-03-07");
    EXPECT_FALSE(record.updateAvailable);
  }
  {
    std::lock_guard<std::mutex> lock(record.threadMutex);
    EXPECT_FALSE(record.checkThread.joinable());
  }
  // Without an editor window the notice step waits; the file is not rewritten.
  plugin.OnIdle();
  EXPECT_FALSE(record.noticeEvaluated.load());
  ApplyThemePalette(1);
}

}  // namespace vorlex
