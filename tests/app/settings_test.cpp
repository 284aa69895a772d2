/*
 * Checks that application settings survive being written to an ini file and read back, and that
 * bad input or a failed write does no damage. Parsing and formatting are tested on strings, while
 * the file tests work inside a temporary folder that each test creates for itself. Sample()
 * supplies the filled-in settings that the file tests write, compare against or use to pre-fill a
 * target before a read that must fail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "kit/app/app_settings.h"
#include "program_runner.h"
#include "support/fifo_reader.h"

namespace kit {
namespace {

using vorlex::test::ReadWholeFile;
using vorlex::test::TempFolder;
using vorlex::test::WriteWholeFile;

// The two channels differ (2 and 3), so a writer or reader that swapped them would fail the
// comparison.
AppSettings Sample() {
  AppSettings s;
  s.audioApi = "jack";
  s.inputDevice = "system";
  s.outputDevice = "Built-in Audio Analog Stereo";
  s.inputChannel = 2;
  s.outputChannel = 3;
  s.sampleRate = 96000;
  s.bufferSize = 128;
  s.midiInput = "Midi Through:Midi Through Port-0 14:0";
  s.midiOutput = "USB MIDI = port 1";  // an '=' inside a value survives
  return s;
}

TEST(AppSettingsTest, RoundTripThroughTheFile) {
  TempFolder dir;
  // The test does not create either parent folder, so the write has to make both levels, one with
  // a space in its name.
  const std::string path = dir / "new folder/Vorlex/settings.ini";
  std::string error;
  ASSERT_TRUE(WriteAppSettings(path, Sample(), &error)) << error;
  AppSettings back;
  ASSERT_TRUE(ReadAppSettings(path, back));
  EXPECT_EQ(back, Sample());
  // Only the file itself is left: the temporary file was renamed over it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "new folder/Vorlex"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(AppSettingsTest, BadLinesAreSkippedAndTheRestKept) {
  struct Case {
    const char* name;
    const char* text;
    AppSettings expected;
  };
  AppSettings defaults;
  // Expected results start as copies of the defaults with the accepted fields changed, so a row
  // also fails if a rejected line alters some other field.
  AppSettings jack = defaults;
  jack.audioApi = "jack";
  AppSettings rate = defaults;
  rate.sampleRate = 44100;
  AppSettings channels = defaults;
  channels.inputChannel = 2;
  channels.outputChannel = 3;
  // A number must fill the whole value: "44100Hz" leaves the default rate instead of giving 44100.
  // An output pair is stored as its first channel, so "3-4" and "3" both give 3, while "3-5" (not
  // adjacent) and "2-1" (descending) are refused.
  const Case cases[] = {
      {"empty", "", defaults},
      {"garbage", "\x01\x02 not a line\n=\n[\n", defaults},
      {"no section", "api = jack\n", defaults},
      {"unknown section", "[video]\napi = jack\n", defaults},
      {"unknown key", "[audio]\ncolour = red\napi = jack\n", jack},
      {"no equals sign", "[audio]\napi jack\napi=jack\n", jack},
      {"comments and blanks", "# x\n; y\n\n[audio]\n  api   =   jack  \r\n", jack},
      {"rate not a number", "[audio]\nsample_rate = fast\n", defaults},
      {"rate with trailing text", "[audio]\nsample_rate = 44100Hz\n", defaults},
      {"rate too low", "[audio]\nsample_rate = 100\n", defaults},
      {"rate too high", "[audio]\nsample_rate = 99999999999\n", defaults},
      {"rate negative", "[audio]\nsample_rate = -48000\n", defaults},
      {"good rate after a bad one", "[audio]\nsample_rate = x\nsample_rate = 44100\n", rate},
      {"buffer out of range", "[audio]\nbuffer_size = 0\nbuffer_size = 100000\n", defaults},
      {"unterminated section header", "[audio\napi = jack\n", defaults},
      {"input channel and output pair", "[audio]\ninput_channel = 2\noutput_channels = 3-4\n",
       channels},
      {"output pair by its first channel", "[audio]\ninput_channel=2\noutput_channels = 3\n",
       channels},
      {"channels out of range", "[audio]\ninput_channel = 0\noutput_channels = 0-1\n", defaults},
      {"not a pair", "[audio]\noutput_channels = 3-5\noutput_channels = 2-1\n", defaults},
      {"pair with trailing text", "[audio]\noutput_channels = 1-2-3\n", defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseAppSettings(c.text), c.expected);
  }
}

TEST(AppSettingsTest, SaveThroughALinkKeepsTheLink) {
  TempFolder dir;
  const std::string real = dir / "dotfiles/settings.ini";
  ASSERT_TRUE(WriteAppSettings(real, AppSettings(), nullptr));
  // Sets an explicit mode, so the check at the end can tell whether saving kept the existing
  // file's permissions.
  chmod(real.c_str(), 0640);
  std::filesystem::create_directories(dir / "Vorlex");
  std::filesystem::create_symlink(real, dir / "Vorlex/settings.ini");
  // Renaming a temporary file onto the link's own path would replace the link with a regular file,
  // so the save has to land on the link's target.
  ASSERT_TRUE(WriteAppSettings(dir / "Vorlex/settings.ini", Sample(), nullptr));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "Vorlex/settings.ini"));
  AppSettings back;
  ASSERT_TRUE(ReadAppSettings(real, back));
  EXPECT_EQ(back, Sample());
  struct stat st {};
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(AppSettingsTest, MissingFileGivesDefaults) {
  TempFolder dir;
  // Starts from non-default values: a failed read must reset the target, not just leave it
  // untouched.
  AppSettings s = Sample();
  EXPECT_FALSE(ReadAppSettings(dir / "none.ini", s));
  EXPECT_EQ(s, AppSettings());
  // Neither a folder nor a FIFO is read: the FIFO would hold the program's start in open().
  s = Sample();
  EXPECT_FALSE(ReadAppSettings(dir.Path(), s));
  EXPECT_EQ(s, AppSettings());
  const std::string fifo = dir / "fifo.ini";
  // Opening a FIFO for reading normally blocks until a writer appears, so the read has to refuse
  // it without waiting.
  EXPECT_TRUE(vorlex::test::ReturnsOnAFifoWithoutWriter(fifo, [&] {
    s = Sample();
    EXPECT_FALSE(ReadAppSettings(fifo, s));
  }));
  EXPECT_EQ(s, AppSettings());
}

TEST(AppSettingsTest, FailedWriteKeepsTheOldFile) {
  TempFolder dir;
  const std::string path = dir / "Vorlex/settings.ini";
  ASSERT_TRUE(WriteAppSettings(path, Sample(), nullptr));
  const std::string before = ReadWholeFile(path);
  std::string error;
  // Root bypasses permission bits, so the write would succeed and this part would prove nothing.
  if (geteuid() != 0) {
    // A folder the user cannot write: no temporary file, the old file stays.
    chmod((dir / "Vorlex").c_str(), 0500);
    // Default settings differ from the saved sample, so a write that got through would show in the
    // final byte comparison.
    AppSettings other;
    EXPECT_FALSE(WriteAppSettings(path, other, &error));
    chmod((dir / "Vorlex").c_str(), 0700);
  }
  // A folder where the file should be: the rename fails, nothing is left behind.
  std::filesystem::create_directories(dir / "Blocked/settings.ini");
  EXPECT_FALSE(WriteAppSettings(dir / "Blocked/settings.ini", Sample(), &error));
  EXPECT_NE(error.find("settings.ini"), std::string::npos);
  // The one remaining entry is the blocking folder itself; a leftover temporary file would make
  // the count 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "Blocked"),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(ReadWholeFile(path), before);
}

TEST(AppSettingsTest, ValuesWithLineBreaksAreNotWrittenIntoOtherLines) {
  AppSettings s;
  // Written out raw, this value would become three lines, and the last two would parse as a real
  // audio section that sets the API to "jack".
  s.midiInput = "evil\n[audio]\napi = jack";
  const AppSettings back = ParseAppSettings(FormatAppSettings(s));
  EXPECT_EQ(back.audioApi, "");
}

}  // namespace
}  // namespace kit
