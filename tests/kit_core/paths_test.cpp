/*
 * Checks how the config, documents and bundle resource folders are derived from environment
 * variables, a user-dirs.dirs file and a module path. The fixture supplies a temporary folder
 * whose config subfolder serves as XDG_CONFIG_HOME, while the bundle cases use made-up paths.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kit/core/paths.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace kit {

namespace {

using vorlex::test::ScopedEnv;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(root / "config"); }
  vorlex::test::TempFolder folder{"kit-paths"};
  // Bound to folder's path, so folder must stay declared before it: members are initialised in
  // declaration order.
  const std::filesystem::path& root = folder.path();
};

TEST_F(PathsTest, ConfigFolderTakesOnlyAnAbsoluteXdgConfigHome) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/tmp/cfg/");
    EXPECT_EQ(ConfigFolder(), "/tmp/cfg");
  }
  {
    // A relative value is ignored and the result falls back to .config under HOME.
    ScopedEnv config("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(ConfigFolder(), "/home/someone/.config");
  }
}

TEST_F(PathsTest, DocumentsFolderFollowsTheUserDirsFile) {
  ScopedEnv home("HOME", "/home/someone");
  ScopedEnv config("XDG_CONFIG_HOME", (root / "config").c_str());
  struct Case {
    const char* what;
    const char* fileText;  // nullptr: no file
    const char* expected;
  };
  const Case cases[] = {
      {"no file", nullptr, "/home/someone/Documents"},
      {"home-relative", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       "/home/someone/Dokumente"},
      {"absolute", "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n", "/data/docs"},
      {"unsupported form", "XDG_DOCUMENTS_DIR=\"docs\"\n", "/home/someone/Documents"},
      {"other keys only", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/someone/Documents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the file first keeps the no-file case valid wherever it stands in the table.
    std::filesystem::remove(root / "config" / "user-dirs.dirs");
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // DocumentsFolder runs.
    if (c.fileText) std::ofstream(root / "config" / "user-dirs.dirs") << c.fileText;
    EXPECT_EQ(DocumentsFolder(), c.expected);
  }
}

TEST(Paths, BundleResourceFolderNeedsTheWholeBundleLayout) {
  EXPECT_EQ(BundleResourceFolder("/x/Vorlex.vst3/Contents/x86_64-linux/Vorlex.so"),
            "/x/Vorlex.vst3/Contents/Resources/");
  // An empty result marks a rejected path: here no bundle, then a missing .vst3 suffix, Other in
  // place of Contents, and a bare file name.
  EXPECT_EQ(BundleResourceFolder("/usr/bin/Vorlex"), "");
  EXPECT_EQ(BundleResourceFolder("/x/Vorlex/Contents/x86_64-linux/Vorlex.so"), "");
  EXPECT_EQ(BundleResourceFolder("/x/Vorlex.vst3/Other/x86_64-linux/Vorlex.so"), "");
  EXPECT_EQ(BundleResourceFolder("Vorlex.so"), "");
}

TEST(Paths, TheModuleOfTheTestProgramIsTheProgram) {
  const std::string path = ThisModulePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  // Compares the files themselves, because /proc/self/exe is a symbolic link and its text differs
  // from the path.
  EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
  EXPECT_FALSE(OSDescription().empty());
}

}  // namespace

}  // namespace kit
