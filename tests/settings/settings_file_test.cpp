/*
 * Tests how the settings JSON is parsed, written, saved and loaded. Document text goes straight
 * through ReadSettingsText in the table test, while the disk tests write a file, call LoadSettings
 * or SaveSettings and compare the result with SettingsDocumentText. The theme travels as an
 * argument and a return value, but the date travels through the process-wide update check record,
 * which outlives a single test, so a test that checks the date sets it first. Disk tests point
 * XDG_CONFIG_HOME into a TempFolder declared before the ScopedEnv, so the variable is restored
 * before the folder is removed.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "settings/temp_folder.h"
#include "settings/update_check.h"
#include "support/fifo_reader.h"

namespace vorlex {

namespace {

// A file that cannot be opened reads as an empty string, so callers compare with non-empty text to
// prove that the file exists.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the next
// call already sees the whole text. An existing file is replaced.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void SetRecordDate(const std::string& date) {
  UpdateCheckRecord& record = TheUpdateCheckRecord();
  std::lock_guard<std::mutex> lock(record.updateMutex);
  record.lastUpdateNoticeDate = date;
}

// The copy is made before the lock is released, so the caller holds no reference into the shared
// record.
std::string RecordDate() {
  UpdateCheckRecord& record = TheUpdateCheckRecord();
  std::lock_guard<std::mutex> lock(record.updateMutex);
  return record.lastUpdateNoticeDate;
}

// An opened object ending in a comma: each user must append at least one member and the closing
// brace.
const std::string kHead = R"({"format":"com.tarnwell.vorlex.settings",)";

}  // namespace

TEST(SettingsFileTest, ReaderTable) {
  struct Case {
    const char* what;
    std::string text;
    // Tells whether the document as a whole is taken. A theme or date of the wrong type is dropped
    // on its own and the document still counts as accepted.
    bool accepted;
    // 0 is light and 1 is dark.
    int theme;         // -1: no theme
    const char* date;  // nullptr: no date
  };
  // Some rows sit right at a limit. 4294967297 is 2^32 + 1 and -4294967295 is -2^32 + 1, so both
  // would become 1 if cut to 32 bits, yet must be refused. For the nesting, the root object counts
  // as a level: 511 arrays inside it make 512 and pass, 512 arrays make 513 and fail.
  const Case cases[] = {
      {"dark with a date",
       kHead + R"("settingsVersion":1,"theme":"dark","lastUpdateNoticeDate":"2026-03-07"})", true,
       1, "2026-03-07"},
      {"light", kHead + R"("settingsVersion":1,"theme":"light"})", true, 0, nullptr},
      {"theme in other letter case", kHead + R"("settingsVersion":1,"theme":"Dark"})", true, -1,
       nullptr},
      {"theme a number", kHead + R"("settingsVersion":1,"theme":1})", true, -1, nullptr},
      {"date not a string", kHead + R"("settingsVersion":1,"lastUpdateNoticeDate":42})", true, -1,
       nullptr},
      {"date any text", kHead + R"("settingsVersion":1,"lastUpdateNoticeDate":"soon"})", true, -1,
       "soon"},
      {"version 1.5 truncates to 1", kHead + R"("settingsVersion":1.5,"theme":"light"})", true, 0,
       nullptr},
      {"version 1.0", kHead + R"("settingsVersion":1.0,"theme":"light"})", true, 0, nullptr},
      {"version 2", kHead + R"("settingsVersion":2,"theme":"light"})", false, -1, nullptr},
      {"version 0.9", kHead + R"("settingsVersion":0.9,"theme":"light"})", false, -1, nullptr},
      {"version true", kHead + R"("settingsVersion":true,"theme":"light"})", false, -1, nullptr},
      {"version 1e300", kHead + R"("settingsVersion":1e300,"theme":"light"})", false, -1, nullptr},
      {"version 4294967297", kHead + R"("settingsVersion":4294967297,"theme":"light"})", false, -1,
       nullptr},
      {"version -4294967295", kHead + R"("settingsVersion":-4294967295,"theme":"light"})", false,
       -1, nullptr},
      {"version a string", kHead + R"("settingsVersion":"1","theme":"light"})", false, -1, nullptr},
      {"version missing", kHead + R"("theme":"light"})", false, -1, nullptr},
      {"format missing", R"({"settingsVersion":1,"theme":"light"})", false, -1, nullptr},
      {"wrong format", R"({"format":"com.other","settingsVersion":1,"theme":"light"})", false, -1,
       nullptr},
      {"format a number", R"({"format":5,"settingsVersion":1,"theme":"light"})", false, -1,
       nullptr},
      {"array root", R"([1,2])", false, -1, nullptr},
      {"empty", "", false, -1, nullptr},
      {"white space only", " \n", false, -1, nullptr},
      {"trailing text", kHead + R"("settingsVersion":1,"theme":"light"} x)", false, -1, nullptr},
      {"comment", "// c\n" + kHead + R"("settingsVersion":1,"theme":"light"})", false, -1, nullptr},
      {"byte order mark", "\xEF\xBB\xBF" + kHead + R"("settingsVersion":1,"theme":"light"})", true,
       0, nullptr},
      {"duplicate keys keep the last",
       kHead + R"("settingsVersion":1,"theme":"light","theme":"dark"})", true, 1, nullptr},
      {"unknown members", kHead + R"("settingsVersion":1,"theme":"light","window":{"w":3}})", true,
       0, nullptr},
      {"trailing white space", kHead + "\"settingsVersion\":1,\"theme\":\"light\"}\n\n", true, 0,
       nullptr},
      {"invalid UTF-8 in a string", kHead + "\"settingsVersion\":1,\"theme\":\"\xC3\"}", false, -1,
       nullptr},
      {"an unknown member nested 512 levels",
       kHead + R"("settingsVersion":1,"theme":"light","x":)" + std::string(511, '[') +
           std::string(511, ']') + "}",
       true, 0, nullptr},
      {"an unknown member nested 513 levels",
       kHead + R"("settingsVersion":1,"theme":"light","x":)" + std::string(512, '[') +
           std::string(512, ']') + "}",
       false, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<SettingsValues> values = ReadSettingsText(c.text);
    // Must be an ASSERT, as the lines below depend on the outcome; a mismatch ends the whole
    // table, not just this row.
    ASSERT_EQ(values.has_value(), c.accepted);
    if (!values) continue;
    EXPECT_EQ(values->themeFlag.has_value(), c.theme >= 0);
    if (values->themeFlag) {
      EXPECT_EQ(*values->themeFlag, c.theme);
    }
    EXPECT_EQ(values->lastUpdateNoticeDate.has_value(), c.date != nullptr);
    if (values->lastUpdateNoticeDate) {
      EXPECT_EQ(*values->lastUpdateNoticeDate, c.date);
    }
  }
}

TEST(SettingsFileTest, WrittenBytesAreExact) {
  // Fixes the layout: keys in alphabetical order, two spaces of indent, a final newline, and an
  // empty date written as an empty string instead of being left out.
  EXPECT_EQ(SettingsDocumentText(1, ""),
            "{\n"
            "  \"format\": \"com.tarnwell.vorlex.settings\",\n"
            "  \"lastUpdateNoticeDate\": \"\",\n"
            "  \"settingsVersion\": 1,\n"
            "  \"theme\": \"dark\"\n"
            "}\n");
  EXPECT_EQ(SettingsDocumentText(0, "2026-03-07 \xC3\xA9"),
            "{\n"
            "  \"format\": \"com.tarnwell.vorlex.settings\",\n"
            "  \"lastUpdateNoticeDate\": \"2026-03-07 \xC3\xA9\",\n"
            "  \"settingsVersion\": 1,\n"
            "  \"theme\": \"light\"\n"
            "}\n");
  // A date that is not UTF-8 still gives a file (the byte becomes U+FFFD).
  EXPECT_NE(SettingsDocumentText(1, "\xC3").find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(SettingsFileTest, SaveAndLoadInANewNonAsciiFolder) {
  TempFolder temp;
  ASSERT_FALSE(temp.path().empty());
  // Neither of the two levels exists yet, so SaveSettings has to create both.
  const std::filesystem::path config = temp.path() / "Konfigur\xC3\xA4tion" / "tief";
  ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
  const std::filesystem::path file = config / "Tarnwell.Vorlex.settings.json";
  EXPECT_EQ(GetSettingsFilePath(), file.string());

  SetRecordDate("2026-03-07");
  ASSERT_TRUE(SaveSettings(0));
  EXPECT_EQ(ReadFile(file), SettingsDocumentText(0, "2026-03-07"));
  // Only the file itself is left: the temporary was renamed.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(config)) ++entries;
  EXPECT_EQ(entries, 1);

  // Clears the date in memory, so the value checked at the end can only have come from the file.
  SetRecordDate("");
  const SettingsValues values = LoadSettings();
  ASSERT_TRUE(values.themeFlag.has_value());
  EXPECT_EQ(*values.themeFlag, 0);
  EXPECT_EQ(RecordDate(), "2026-03-07");
}

TEST(SettingsFileTest, ExtraMembersAreGoneAfterTheNextSave) {
  TempFolder temp;
  ScopedEnv xdg("XDG_CONFIG_HOME", temp.path().c_str());
  const std::filesystem::path file = temp.path() / "Tarnwell.Vorlex.settings.json";
  WriteFile(
      file,
      kHead +
          R"("settingsVersion":1,"theme":"light","lastUpdateNoticeDate":"2026-01-02","extra":[1]})");
  SetRecordDate("");
  const SettingsValues values = LoadSettings();
  ASSERT_TRUE(values.themeFlag.has_value());
  // Only the theme is passed on; the date 2026-01-02 reaches the new file through the record that
  // LoadSettings filled.
  ASSERT_TRUE(SaveSettings(*values.themeFlag));
  EXPECT_EQ(ReadFile(file), SettingsDocumentText(0, "2026-01-02"));
}

TEST(SettingsFileTest, BadFilesChangeNothing) {
  TempFolder temp;
  ScopedEnv xdg("XDG_CONFIG_HOME", temp.path().c_str());
  const std::filesystem::path file = temp.path() / "Tarnwell.Vorlex.settings.json";
  struct Case {
    const char* what;
    std::string text;  // empty with missing: no file at all
    bool missing;
  };
  // The foreign document holds a valid theme and a date, which shows that nothing is taken over
  // from a refused file. In the last row the padding alone is kSettingsFileMaxBytes long, so the
  // otherwise valid document exceeds the limit.
  const Case cases[] = {
      {"missing", "", true},
      {"empty", "", false},
      {"a valid theme in a foreign document",
       R"({"format":"x","settingsVersion":1,"theme":"light","lastUpdateNoticeDate":"d"})", false},
      {"too large",
       kHead + R"("settingsVersion":1,"theme":"light","pad":")" +
           std::string(kSettingsFileMaxBytes, 'x') + "\"}",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the file of the previous row; where none exists, this does nothing.
    std::filesystem::remove(file);
    if (!c.missing) WriteFile(file, c.text);
    // A known date that no row contains, so any change made by the load would show.
    SetRecordDate("2020-01-01");
    const SettingsValues values = LoadSettings();
    EXPECT_FALSE(values.themeFlag.has_value());
    EXPECT_EQ(RecordDate(), "2020-01-01");
  }
  std::filesystem::remove(file);
  // Opening a FIFO for reading normally blocks until a writer comes, so a plain open in
  // LoadSettings could hang here.
  EXPECT_TRUE(test::ReturnsOnAFifoWithoutWriter(file.string(), [] {
    EXPECT_FALSE(LoadSettings().themeFlag.has_value());
  })) << "a FIFO";
}

TEST(SettingsFileTest, UnwritableFolderWritesNothingAndKeepsTheOldFile) {
  TempFolder temp;
  // The config folder is a file: the folder cannot be made.
  WriteFile(temp.path() / "plain", "x");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", (temp.path() / "plain").c_str());
    EXPECT_FALSE(SaveSettings(1));
    EXPECT_EQ(ReadFile(temp.path() / "plain"), "x");
  }
  // No home at all: nothing to write to.
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative");
    ScopedEnv home("HOME", "relative");
    // If a folder is found in spite of both variables, no save is tried, so the test does not
    // write outside its own folder.
    if (GetLocalAppDataFolder().empty()) {
      EXPECT_FALSE(SaveSettings(1));
    }
  }
  // A read-only folder (skipped for root, who may write anyway) keeps the old file whole.
  if (::geteuid() != 0) {
    // With mode 0500 the old file can be read, but no entry can be created, renamed or removed.
    // Mode 0700 has to be back before the test ends, or TempFolder could not delete the file
    // inside.
    const std::filesystem::path folder = temp.path() / "ro";
    std::filesystem::create_directories(folder);
    WriteFile(folder / "Tarnwell.Vorlex.settings.json", "old");
    ::chmod(folder.c_str(), 0500);
    ScopedEnv xdg("XDG_CONFIG_HOME", folder.c_str());
    EXPECT_FALSE(SaveSettings(1));
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(ReadFile(folder / "Tarnwell.Vorlex.settings.json"), "old");
  }
}

}  // namespace vorlex
