/*
 * Runs the preset listing, the default-preset lookup and the folder rules against real files in
 * temporary folders, which keeps most tests independent of the machine's own presets. A test first
 * lays out files, then calls the function and compares names, order and paths. Listing reads the
 * name stored inside a design, so the helpers keep that name apart from the file name. The last
 * test turns to the factory presets in the source tree and sends them through reading, script
 * parsing and writing.
 */
#include "design/presets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "design/controls_script.h"
#include "design/design_document.h"
#include "design_test_support.h"
#include "support/factory_designs.h"
#include "support/scoped_env.h"

namespace vorlex {

namespace fs = std::filesystem;

namespace {

const std::string kFactoryPresets = test::SourceFactoryPresetFolder();

// The name goes into the design and is independent of the path, so a test can tell which of the
// two a listing shows. A failed ASSERT leaves this helper but not the calling test, which carries
// on and fails later on the absent file.
void SavePreset(const std::string& path, const std::string& name) {
  AmpDesign d;
  MakeDefaultAmpDesign(d);
  d.name = name;
  std::string error;
  ASSERT_TRUE(WriteDesignFile(path, d, error)) << error;
}

// Joins entries in list order, so one string comparison covers names, files and sorting. An entry
// ends in a space, hence the trailing space in the expected strings.
std::string Names(const std::vector<PresetEntry>& entries) {
  std::string text;
  for (const PresetEntry& e : entries)
    text += e.name + "|" + fs::path(e.path).filename().string() + " ";
  return text;
}

TEST(Presets, ListsDesignFilesByNameWithoutRegardToCase) {
  TempFolder folder;
  SavePreset(folder / "Default.VRX", "Default");
  // These two names are equal when case is ignored. The expected order then agrees with the file
  // names' bytes, "x.Vrx" before "x.vrx" because V is 0x56 and v is 0x76; ordering by the names'
  // bytes would put "Amp" first. Both files exist together only on a case-sensitive file system.
  SavePreset(folder / "x.Vrx", "amp");
  SavePreset(folder / "x.vrx", "Amp");
  SavePreset(folder / "y.vrx", "bass");
  SavePreset(folder / "z.vrx", "Zebra");
  // The literal is split because a hex escape takes in following hex digits: "\x89cho" would
  // absorb the c. The first byte, 0xC3, is above 'z' (0x7A), so this entry comes last.
  SavePreset(folder / "e.vrx",
             "\xC3\x89"
             "cho");  // non-ASCII sorts by its bytes
  // With no stored name, the entry is listed under the file name without its extension.
  SavePreset(folder / "nameless.vrx", "");
  // In the listed name the byte 0xFF becomes U+FFFD, which is EF BF BD in UTF-8.
  SavePreset(folder / "odd\xFF.vrx", "");  // a file name that is not UTF-8
  SavePreset(folder / "x.vrx.bak", "backup");
  SavePreset(folder / "x.json", "json");
  // A folder is left out even when its name has the preset extension, and the file in "sub" shows
  // that listing does not descend.
  fs::create_directory(folder / "y2.vrx");
  fs::create_directory(folder / "sub");
  SavePreset(folder / "sub/deep.vrx", "deep");
  WriteWholeFile(folder / "broken.vrx", "{\"format\": \"com.tarnwell.vorlex.design\"");
  WriteWholeFile(folder / "version.vrx",
                 "{\"format\": \"com.tarnwell.vorlex.design\", \"formatVersion\": 9}");
  // A link to a design counts as an entry of its own, so "bass" appears twice; a link without a
  // target is left out.
  fs::create_symlink(folder / "y.vrx", folder / "link.vrx");
  fs::create_symlink(folder / "missing.vrx", folder / "dangling.vrx");
  {
    // Above the design size limit: skipped without being read (the file is sparse).
    const int fd = ::open((folder / "huge.vrx").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // One byte over the limit, the smallest size that has to be skipped.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxDesignFileBytes + 1)), 0);
    ::close(fd);
  }

  // The stale entry shows that listing replaces the vector's contents instead of appending.
  std::vector<PresetEntry> entries = {{"stale", "stale"}};
  ASSERT_TRUE(ListPresets(true, "", folder.path().string(), entries));
  EXPECT_EQ(
      Names(entries),
      "amp|x.Vrx Amp|x.vrx bass|link.vrx bass|y.vrx Default|Default.VRX nameless|nameless.vrx "
      "odd\xEF\xBF\xBD|odd\xFF.vrx Zebra|z.vrx \xC3\x89"
      "cho|e.vrx ");
  for (const PresetEntry& e : entries) EXPECT_EQ(fs::path(e.path).parent_path(), folder.path());
  // The path keeps the file's own bytes, so the preset can be opened.
  const auto odd = std::find_if(entries.begin(), entries.end(), [](const PresetEntry& e) {
    return e.path.ends_with("odd\xFF.vrx");
  });
  ASSERT_NE(odd, entries.end());
  AmpDesign design;
  std::string error;
  EXPECT_TRUE(ReadDesignFile(odd->path, design, error)) << error;
}

TEST(Presets, FolderSelectionAndMissingFolders) {
  TempFolder factory, user;
  SavePreset(factory / "f.vrx", "factory one");
  SavePreset(user / "u.vrx", "user one");
  std::vector<PresetEntry> entries;
  ASSERT_TRUE(ListPresets(false, factory.path().string(), user.path().string(), entries));
  EXPECT_EQ(Names(entries), "factory one|f.vrx ");
  ASSERT_TRUE(ListPresets(true, factory.path().string(), user.path().string(), entries));
  EXPECT_EQ(Names(entries), "user one|u.vrx ");

  // An empty folder is a success with no entries, while a missing one is a failure. The vector
  // still holds "user one" here, so the check also proves that it gets cleared.
  TempFolder empty;
  EXPECT_TRUE(ListPresets(true, "", empty.path().string(), entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(ListPresets(true, "", empty / "missing", entries));
  // An empty factory path fails even though the user folder is valid: there is no falling back to
  // the other folder.
  EXPECT_FALSE(ListPresets(false, "", user.path().string(), entries));
  EXPECT_FALSE(ListPresets(false, user / "u.vrx", "", entries));  // a file, not a folder
  EXPECT_TRUE(entries.empty());

  fs::create_directory(empty / "J\xC3\xBCrgen");  // a folder with non-ASCII characters
  SavePreset(empty / "J\xC3\xBCrgen/a.vrx", "accented");
  EXPECT_TRUE(ListPresets(true, "", empty / "J\xC3\xBCrgen", entries));
  EXPECT_EQ(Names(entries), "accented|a.vrx ");
}

TEST(Presets, DefaultPresetPath) {
  TempFolder folder;
  EXPECT_EQ(DefaultPresetPath(folder.path().string()), "");
  EXPECT_EQ(DefaultPresetPath(""), "");
  // A folder called Default.vrx does not count as the default preset.
  fs::create_directory(folder / "Default.vrx");
  EXPECT_EQ(DefaultPresetPath(folder.path().string()), "");
  TempFolder other;
  SavePreset(other / "Default.vrx", "Default");
  EXPECT_EQ(DefaultPresetPath(other.path().string()), other / "Default.vrx");
}

TEST(Presets, UserFolderFollowsTheUserDirsFile) {
  TempFolder home;
  const std::string h = home.path().string();
  // No user-dirs file exists yet, so the documents folder defaults to "Documents" under the home
  // folder.
  EXPECT_EQ(UserPresetFolderFor(h.c_str(), nullptr), h + "/Documents/Vorlex/Presets");
  EXPECT_EQ(UserPresetFolderFor(nullptr, nullptr), "");
  EXPECT_EQ(UserPresetFolderFor("", ""), "");

  fs::create_directories(home / ".config");
  WriteWholeFile(home / ".config/user-dirs.dirs",
                 "# written by xdg-user-dirs-update\n"
                 "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                 "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(UserPresetFolderFor(h.c_str(), nullptr), h + "/Dokumente/Vorlex/Presets");
  // A relative config folder is ignored and the file in the home's .config is used, as with null.
  EXPECT_EQ(UserPresetFolderFor(h.c_str(), "relative/config"), h + "/Dokumente/Vorlex/Presets");

  TempFolder config;
  // Unusable values (a relative path, "$HOMEdocs" without a slash, a missing closing quote) give
  // the default "Documents". They do not give "Dokumente" from the home's .config, because the
  // config folder passed in takes its place. Of two assignments the later one wins.
  const struct {
    const char* file;
    std::string folder;
  } cases[] = {
      {"XDG_DOCUMENTS_DIR=\"/srv/shared docs\"\n", "/srv/shared docs/Vorlex/Presets"},
      {"  XDG_DOCUMENTS_DIR = \"$HOME/With \\\"quote\\\"\"\n",
       h + "/With \"quote\"/Vorlex/Presets"},
      {"XDG_DOCUMENTS_DIR=\"relative/docs\"\n", h + "/Documents/Vorlex/Presets"},
      {"XDG_DOCUMENTS_DIR=\"$HOMEdocs\"\n", h + "/Documents/Vorlex/Presets"},
      {"#XDG_DOCUMENTS_DIR=\"/commented\"\n", h + "/Documents/Vorlex/Presets"},
      {"XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"/second\"\n", "/second/Vorlex/Presets"},
      {"XDG_DOCUMENTS_DIR=\"/unclosed\n", h + "/Documents/Vorlex/Presets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The same file is overwritten for each case, so the result must come from a fresh read on
    // every call.
    WriteWholeFile(config / "user-dirs.dirs", c.file);
    EXPECT_EQ(UserPresetFolderFor(h.c_str(), config.path().c_str()), c.folder);
  }
}

TEST(Presets, UserFolderReadsTheEnvironment) {
  TempFolder home;
  test::ScopedEnv homeVariable("HOME", home.path().c_str());
  test::ScopedEnv configVariable("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(UserPresetFolder(), home / "Documents/Vorlex/Presets");
}

TEST(Presets, FactoryFolderOfTheModule) {
  // Inside a bundle the presets lie beside the architecture folder, under Contents/Resources;
  // elsewhere they lie in Resources next to the module. A module already in a Resources folder
  // gets no second one, and a parent named Contents is not enough to make a bundle.
  const struct {
    const char* module;
    const char* folder;
  } cases[] = {
      {"/opt/x/Vorlex.vst3/Contents/x86_64-linux/Vorlex.so",
       "/opt/x/Vorlex.vst3/Contents/Resources/Presets"},
      {"/home/u/.vst3/Vorlex.vst3/Contents/x86_64-linux/Vorlex.so",
       "/home/u/.vst3/Vorlex.vst3/Contents/Resources/Presets"},
      {"/opt/vorlex/Vorlex", "/opt/vorlex/Resources/Presets"},
      {"/opt/vorlex/Resources/Vorlex", "/opt/vorlex/Resources/Presets"},
      {"/opt/Contents/bin/Vorlex", "/opt/Contents/bin/Resources/Presets"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FactoryPresetFolderForModule(c.module), c.folder) << c.module;

  // This test program holds the code itself, so its own folder is the module's.
  const fs::path program = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(FactoryPresetFolder(), (program.parent_path() / "Resources" / "Presets").string());
}

TEST(Presets, FactoryPresetsReadAndAreWhatTheWriterWrites) {
  std::vector<PresetEntry> entries;
  ASSERT_TRUE(ListPresets(false, kFactoryPresets, "", entries));
  EXPECT_GE(entries.size(), 4u);
  // Listing drops unreadable files without failing, so the files are counted separately; a broken
  // factory preset shows up as a difference between the two counts.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(kFactoryPresets))
    files += entry.path().extension() == ".vrx";
  EXPECT_EQ(entries.size(), files) << "a factory preset does not read";
  TempFolder folder;
  for (const PresetEntry& entry : entries) {
    SCOPED_TRACE(entry.path);
    AmpDesign preset;
    std::string error;
    ASSERT_TRUE(ReadDesignFile(entry.path, preset, error)) << error;
    ControlsScript script;
    EXPECT_TRUE(ParseControlsScript(preset.script, script))
        << script.errorLine << ": " << script.error;
    // A preset has to store one value for each control its script declares.
    EXPECT_EQ(preset.playerControlValues.size(), script.controls.size());
    // Written again, it is the same file byte for byte.
    const std::string again = folder / fs::path(entry.path).filename().string();
    ASSERT_TRUE(WriteDesignFile(again, preset, error)) << error;
    EXPECT_EQ(ReadWholeFile(again), ReadWholeFile(entry.path));
  }
  EXPECT_FALSE(DefaultPresetPath(kFactoryPresets).empty());
}

}  // namespace

}  // namespace vorlex
