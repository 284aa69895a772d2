/*
 * Tests the design document from three sides: the Base64 form of sample data, the writer, and the
 * reader with its error messages. Helpers such as GivePool and GiveSingleIR fill an AmpDesign,
 * which is then written to a temporary folder and read back, or turned into JSON, damaged in one
 * place and handed to AmpDesignFromJson. Failure tests look at two things together, the exact
 * message and the state left behind: the old file on a failed save, the caller's design on a
 * failed read. SavedAndRead and BaseDocument are the shared starting points, so a change in what
 * the sample helpers produce reaches many tests at once, including the comparison with the stored
 * golden file.
 */
#include "design/design_document.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "design_test_support.h"
#include "dsp/ir_pool.h"
#include "support/german_locale.h"

namespace vorlex {

using nlohmann::json;

namespace {

// Derived from the path the compiler saw for this source, so the data folder is found only while
// the source tree is still at that place when the tests run.
const std::string kDataFolder = (std::filesystem::path(__FILE__).parent_path() / "data").string();

// ---- sample encoding ----

TEST(Float64Base64, KnownTextsAndEdgeCases) {
  // Eight bytes are 64 bits, which take 11 characters of 6 bits and one "=" to reach 12. Only the
  // two most significant bytes of 1.0 are non-zero, and the characters other than A stand at the
  // front, so this also fixes the byte order: most significant byte first, whatever the machine
  // uses.
  EXPECT_EQ(EncodeFloat64Base64({1.0}), "P/AAAAAAAAA=");
  EXPECT_EQ(EncodeFloat64Base64({}), "");

  // Accepted text must decode to a multiple of 8 bytes. Eleven characters give 66 bits, hence 8
  // whole bytes and one sample; 10 characters give 60 bits and 7 bytes, 12 give 72 bits and 9
  // bytes, and both are refused. Non-finite values are refused even when the length fits.
  const struct {
    const char* text;
    bool ok;
    std::size_t samples;
  } cases[] = {
      {"P/AAAAAAAAA=", true, 1},
      {"P/AAAAAAAAA", true, 1},     // padding may be left out
      {"P/AAAAAAAAA=\n", true, 1},  // everything after the first "=" is ignored
      {"P/AAAAAAAAA=garbage!", true, 1},
      {"P/AAAAAAAAA\n", false, 0},  // a line break is not in the alphabet
      {"P/AAAAAA AAA=", false, 0},  // nor is a blank
      {"P/AAAAAAAA==", false, 0},   // 7 bytes
      {"P/AAAAAAAAAA", false, 0},   // 9 bytes
      {"f/AAAAAAAAA=", false, 0},   // +infinity
      {"//gAAAAAAAA=", false, 0},   // NaN
      {"", true, 0},
      {"=", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<double> out;
    EXPECT_EQ(DecodeFloat64Base64(c.text, out), c.ok);
    if (c.ok) {
      // Must be an ASSERT, because out[0] below is read on the strength of this size. For refused
      // texts the contents of out are left unchecked.
      ASSERT_EQ(out.size(), c.samples);
      if (c.samples == 1) {
        EXPECT_EQ(out[0], 1.0);
      }
    }
  }
}

// Byte counts of 8, 16 and 24 leave remainders 2, 1 and 0 when divided by 3, so lengths 0 to 8
// pass through each form of padding several times.
TEST(Float64Base64, RoundTripsEveryLengthAndBitPattern) {
  const std::vector<double> values = {
      -0.0, 0.0, std::numeric_limits<double>::denorm_min(), -1e300, 1e-5, 0.1, 123456789.0, -2.5};
  for (std::size_t n = 0; n <= values.size(); ++n) {
    SCOPED_TRACE(n);
    const std::vector<double> samples(values.begin(), values.begin() + static_cast<long>(n));
    const std::string text = EncodeFloat64Base64(samples);
    // Every started group of 3 bytes takes 4 characters. With n = 1 this is 4 * (10 / 3) = 12,
    // with n = 2 it is 4 * (18 / 3) = 24, and with n = 0 it is 0.
    EXPECT_EQ(text.size(), 4 * ((8 * n + 2) / 3));
    std::vector<double> back;
    ASSERT_TRUE(DecodeFloat64Base64(text, back));
    ASSERT_EQ(back.size(), n);
    // The list holds both -0.0 and 0.0, which == treats as equal, so a lost sign bit would slip
    // past a plain EXPECT_EQ.
    for (std::size_t i = 0; i < n; ++i) VORLEX_EXPECT_SAME_DOUBLE(back[i], samples[i]);
  }
}

TEST(Utf8, InvalidBytesAreReplaced) {
  EXPECT_EQ(common::MakeValidUtf8("plain \xC3\xA9 \xF0\x9F\x8E\xB8"),
            "plain \xC3\xA9 \xF0\x9F\x8E\xB8");
  // The literals are split because a hex escape takes in as many hex digits as follow, and "b" is
  // one: written together, "\xFFb" would be a single escape.
  EXPECT_EQ(common::MakeValidUtf8("a\xFF"
                                  "b"),
            "a\xEF\xBF\xBD"
            "b");
  // The number of replacement characters is part of the expectation: one for a sequence cut short,
  // but one per byte for the overlong and surrogate forms below, giving two and three.
  EXPECT_EQ(common::MakeValidUtf8("\xC3"), "\xEF\xBF\xBD");                  // cut short
  EXPECT_EQ(common::MakeValidUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
  EXPECT_EQ(common::MakeValidUtf8("\xED\xA0\x80"),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");      // surrogate
  // These four bytes would encode U+110000, the first value past the Unicode range. The next line
  // asks only that the repaired text is valid, not how many replacements it holds.
  EXPECT_FALSE(common::IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_TRUE(common::IsValidUtf8(common::MakeValidUtf8("\xF4\x90\x80\x80 x")));
}

// ---- writer ----

// A small design whose document is kept as a reviewed file: key order, layout of every
// member, the final line feed.
AmpDesign GoldenDesign() {
  // A change to SampleDesign, SampleIRRow or SampleMixRow alters the written text as well, and
  // golden_pool.vrx then has to be updated with it.
  AmpDesign d = SampleDesign();
  d.playerControlValues = {12.5};
  d.cabSimPool = {SampleIRRow("Room.wav", 2), SampleMixRow(-1, 0)};
  d.cabSimPool[0].outEnabled = false;
  // Replaces the generated samples with two values, which keeps the Base64 member in the golden
  // file short.
  d.cabSimPool[0].samples = {1.0, -0.25};
  d.cabSimPool[1].name = "MIX \xC3\xA9";
  return d;
}

TEST(DesignDocument, WritesTheReviewedText) {
  TempFolder folder;
  std::string error;
  ASSERT_TRUE(WriteDesignFile(folder / "golden.vrx", GoldenDesign(), error)) << error;
  const std::string written = ReadWholeFile(folder / "golden.vrx");
  EXPECT_EQ(written, ReadWholeFile(kDataFolder + "/golden_pool.vrx"));
  // Without this check, size() - 2 would wrap round for a text shorter than two bytes and substr
  // would throw instead of reporting a failed expectation.
  ASSERT_GE(written.size(), 3u);
  EXPECT_EQ(written.substr(written.size() - 2), "}\n");
}

TEST(DesignDocument, WritesTheCabinetMembersByTheRules) {
  // Lists the members whose name starts with "cabSim". nlohmann::json keeps object keys sorted, so
  // the result follows the alphabet and not the order of writing, which lets the expectations be
  // fixed strings.
  const auto keys = [](const AmpDesign& d) {
    std::string list;
    // Needs a named variable: items() refers to the object it is called on, and a temporary in the
    // loop header would be gone before the first pass.
    const json document = AmpDesignToJson(d);
    for (const auto& [key, value] : document.items()) {
      if (key.rfind("cabSim", 0) == 0) list += key + " ";
    }
    return list;
  };
  AmpDesign d = SampleDesign();
  EXPECT_EQ(keys(d), "cabSimGlobal ");
  GiveSingleIR(d, 4);
  EXPECT_EQ(keys(d), "cabSim cabSimGlobal ");
  // The samples stay in the design when the flag is cleared, so this shows that the flag, not the
  // presence of samples, decides whether cabSim is written.
  d.hasCabSimIR = false;
  EXPECT_EQ(keys(d), "cabSimGlobal ");
  GivePool(d);
  EXPECT_EQ(keys(d), "cabSimGlobal cabSimPool ");

  const json pool = AmpDesignToJson(d)["cabSimPool"];
  EXPECT_TRUE(pool[0].contains("irFloat64Base64"));
  EXPECT_FALSE(pool[2].contains("irFloat64Base64"));  // MIX row
  // The two counts differ by the one member irFloat64Base64, which MIX rows lack. A member added
  // to the rows or to the document has to be counted here too.
  EXPECT_EQ(pool[0].size(), 27u);
  EXPECT_EQ(pool[2].size(), 26u);
  EXPECT_EQ(AmpDesignToJson(SampleDesign()).size(), 13u);
}

// ---- round trips ----

AmpDesign SavedAndRead(const AmpDesign& design) {
  // Writes and reads through a real file rather than in memory, so the text form and the file
  // handling are covered too. It returns a value, which rules out the ASSERT macros; a failed step
  // is recorded and the caller goes on with whatever was read.
  TempFolder folder;
  std::string error;
  EXPECT_TRUE(WriteDesignFile(folder / "d.vrx", design, error)) << error;
  AmpDesign back;
  // A name that no design uses, so a read that reports success without filling the result shows up
  // in the comparison.
  back.name = "not read";
  EXPECT_TRUE(ReadDesignFile(folder / "d.vrx", back, error)) << error;
  EXPECT_EQ(error, "");
  return back;
}

TEST(DesignDocument, RoundTripsDefaultSingleIRAndPool) {
  {
    SCOPED_TRACE("default design");
    AmpDesign d;
    MakeDefaultAmpDesign(d);
    ExpectSameDesign(SavedAndRead(d), d);
  }
  {
    SCOPED_TRACE("single IR: read back as a one-row pool");
    AmpDesign d = SampleDesign();
    GiveSingleIR(d, 1000);
    // The reader turns a lone cabSim into a pool of one row, so the result is compared with the
    // converted design and not with the one that was saved.
    ExpectSameDesign(SavedAndRead(d), WithSingleIRAsPool(d));
  }
  {
    SCOPED_TRACE("pool of IR and MIX rows");
    AmpDesign d = SampleDesign();
    GivePool(d);
    ExpectSameDesign(SavedAndRead(d), d);
  }
  {
    SCOPED_TRACE("volume at both bounds, extreme doubles");
    AmpDesign d = SampleDesign();
    GivePool(d);
    d.cabSimVolume = kCabSimVolumeMin;
    d.cabSimPool[0].samples = {std::numeric_limits<double>::denorm_min(), -0.0, 1e300, 1e-5};
    d.playerControlValues = {1e15, -0.0, 1e-300};
    // On reading, the flat fields are taken from the first IR row of the pool. The expected design
    // must therefore carry the same samples in both places, or the comparison would fail after a
    // correct round trip.
    d.irSamples = d.cabSimPool[0].samples;
    ExpectSameDesign(SavedAndRead(d), d);
    d.cabSimVolume = kCabSimVolumeMax;
    ExpectSameDesign(SavedAndRead(d), d);
  }
}

TEST(DesignDocument, RoundTripsUnderAGermanLocale) {
  // Such a locale uses a comma as decimal sign, which would break any number formatting or parsing
  // that follows it. The object lives to the end of the test so that it covers the write as well
  // as the read.
  test::GermanNumericLocale german;
  if (!german.active()) GTEST_SKIP() << "no German locale on this machine";
  AmpDesign d = SampleDesign();
  GivePool(d);
  TempFolder folder;
  std::string error;
  ASSERT_TRUE(WriteDesignFile(folder / "de.vrx", d, error)) << error;
  // The round trip alone could succeed if writer and reader both used a comma, so the text itself
  // is checked for the point.
  EXPECT_NE(ReadWholeFile(folder / "de.vrx").find("\"inputGainDb\": -3.5,"), std::string::npos);
  AmpDesign back;
  ASSERT_TRUE(ReadDesignFile(folder / "de.vrx", back, error)) << error;
  ExpectSameDesign(back, d);
}

TEST(DesignDocument, WriterAndReaderAgreeOnWhatIsSaved) {
  {
    SCOPED_TRACE("deleting a row of a two-row cycle leaves a self-reference");
    AmpDesign d = SampleDesign();
    d.cabSimPool = {SampleIRRow("A", 3), SampleIRRow("B", 3)};
    // Rows 0 and 1 feed each other. Once row 1 is deleted, row 0 is left with index 0, its own,
    // which the reader refuses; the save therefore has to write -1, or it would produce a file
    // that cannot be opened again.
    d.cabSimPool[0].inputIndex = 1;
    d.cabSimPool[1].inputIndex = 0;
    ASSERT_TRUE(DeleteIRPoolRow(d.cabSimPool, 1));
    ASSERT_EQ(d.cabSimPool[0].inputIndex, 0);  // names itself
    const AmpDesign back = SavedAndRead(d);
    ASSERT_EQ(back.cabSimPool.size(), 1u);
    EXPECT_EQ(back.cabSimPool[0].inputIndex, -1);
  }
  {
    SCOPED_TRACE("a single IR beside a pool of MIX rows only");
    AmpDesign d = SampleDesign();
    GiveSingleIR(d, 12);
    // A pool of MIX rows has no IR row from which the flat fields could be filled, so here cabSim
    // has to be saved beside the pool, and the reader must not replace the pool with a one-row
    // one.
    d.cabSimPool = {SampleMixRow(-1, -1)};
    const AmpDesign back = SavedAndRead(d);
    ExpectSameDesign(back, d);
    EXPECT_TRUE(back.hasCabSimIR);
    EXPECT_EQ(back.irSamples, d.irSamples);
  }
  {
    SCOPED_TRACE("a single IR whose bit depth the pool row cannot hold is refused on save");
    AmpDesign d = SampleDesign();
    GiveSingleIR(d, 12);
    // Fits an unsigned 32-bit field, whose maximum is 4294967295, but not the int32 of a pool row,
    // which ends at 2147483647. Since reading builds such a row from the single IR, the value has
    // to be stopped at the save.
    d.bitDepth = 3000000000u;
    TempFolder folder;
    std::string error;
    EXPECT_FALSE(WriteDesignFile(folder / "d.vrx", d, error));
    EXPECT_EQ(error, "cabSim embedded IR data is invalid");
  }
  {
    SCOPED_TRACE("names that are not UTF-8, as file names may be");
    AmpDesign d = SampleDesign();
    d.name = "Amp \xFF";
    GivePool(d);
    // The dot cannot continue the sequence that \xC3 opens, so only that one byte is replaced and
    // the file extension survives.
    d.cabSimPool[1].name = "cab\xC3.wav";
    const AmpDesign back = SavedAndRead(d);
    EXPECT_EQ(back.name, "Amp \xEF\xBF\xBD");
    EXPECT_EQ(back.cabSimPool[1].name, "cab\xEF\xBF\xBD.wav");
  }
}

// ---- failed saves ----

class FailedSave : public ::testing::Test {
 protected:
  void SetUp() override {
    AmpDesign old = SampleDesign();
    old.name = "old";
    std::string error;
    ASSERT_TRUE(WriteDesignFile(target_, old, error)) << error;
    oldText_ = ReadWholeFile(target_);
  }
  // Expects the target to be the only entry in the folder. A test that creates something else
  // there has to remove it before calling this.
  void ExpectOldFileKept() {
    EXPECT_EQ(ReadWholeFile(target_), oldText_);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";
  }

  // Must stay ahead of target_, since members are initialised in order of declaration and target_
  // takes its path from this one.
  TempFolder folder_;
  std::string target_ = folder_ / "design.vrx";
  std::string oldText_;
};

TEST_F(FailedSave, RefusedDesignsLeaveTheFileAlone) {
  // Each change damages a fresh sample design in one respect, and the message is compared in full.
  // The volume is a linear factor, so nextafter towards 0.0 gives the largest double that is still
  // below the lower bound.
  const struct {
    const char* what;
    std::function<void(AmpDesign&)> change;
    const char* message;
  } cases[] = {
      {"knob out of range", [](AmpDesign& d) { d.knobs[kKnobMid] = 150; },
       "amplifier.knobs.mid must be a finite number from 0 to 100"},
      {"IR row without samples",
       [](AmpDesign& d) {
         GivePool(d);
         d.cabSimPool[1].samples.clear();
       },
       "cabSimPool contains invalid IR data or settings"},
      {"volume below -24 dB",
       [](AmpDesign& d) { d.cabSimVolume = std::nextafter(kCabSimVolumeMin, 0.0); },
       "cabSimGlobal volume is invalid"},
      {"player value that would print as null", [](AmpDesign& d) { d.playerControlValues = {NAN}; },
       "Player control values must be finite numbers"},
      {"oversampling 3", [](AmpDesign& d) { d.oversampling = 3; },
       "oversampling must be 1, 2, 4, or 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AmpDesign d = SampleDesign();
    c.change(d);
    std::string error;
    EXPECT_FALSE(WriteDesignFile(target_, d, error));
    EXPECT_EQ(error, c.message);
    ExpectOldFileKept();
  }
}

TEST_F(FailedSave, AWriteThatFailsHalfwayLeavesTheOldFile) {
  // A file size limit makes the write fail part-way, as a full disk would.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when a write passes the limit. While it is ignored,
  // the write returns an error instead, which is the path under test.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered; an unprivileged process may raise that again up to the hard
  // limit, but could not restore a lowered hard limit.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  AmpDesign big = SampleDesign();
  // 20000 samples are 160000 bytes and 213336 Base64 characters, far beyond the 4096 bytes
  // allowed, so the failure comes after part of the text could have been written.
  GiveSingleIR(big, 20000);
  std::string error;
  const bool saved_ok = WriteDesignFile(target_, big, error);
  // The limit and the handler hold for the whole process. Both are put back before the first
  // expectation, so that neither test output sent to a file nor later tests run under them.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(error, "Could not write design file");
  ExpectOldFileKept();
}

TEST_F(FailedSave, UnusableTargets) {
  std::string error;
  const AmpDesign d = SampleDesign();
  // Three paths at which no file can be created: one whose parent is a regular file, one whose
  // parent does not exist, and the empty path.
  EXPECT_FALSE(WriteDesignFile(target_ + "/inside-a-file.vrx", d, error));
  EXPECT_EQ(error, "Could not create design file");
  EXPECT_FALSE(WriteDesignFile(folder_ / "missing/d.vrx", d, error));
  EXPECT_EQ(error, "Could not create design file");
  EXPECT_FALSE(WriteDesignFile("", d, error));
  EXPECT_EQ(error, "Could not create design file");
  ExpectOldFileKept();

  // A FIFO would block an open for writing until someone reads it.
  const std::string fifo = folder_ / "pipe.vrx";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(WriteDesignFile(fifo, d, error));
  EXPECT_EQ(error, "Could not create design file");
  AmpDesign out;
  // Reading has the same hazard, since opening a FIFO for reading waits for a writer. Both
  // directions must refuse it at once, or the test would hang.
  EXPECT_FALSE(ReadDesignFile(fifo, out, error));
  EXPECT_EQ(error, "Could not open design file");
  // The folder has to hold the target alone again for the check further down.
  std::filesystem::remove(fifo);

  if (geteuid() != 0) {  // permissions do not stop root
    // Takes away the right to add entries to the folder while the target itself stays writable.
    // The expected refusal therefore shows that a save depends on creating a new file there and
    // does not fall back to overwriting in place.
    ASSERT_EQ(chmod(folder_.path().c_str(), 0555), 0);
    EXPECT_FALSE(WriteDesignFile(target_, d, error));
    EXPECT_EQ(error, "Could not create design file");
    // Given back before the check, because without write permission the entries of the folder
    // could not be deleted afterwards either.
    chmod(folder_.path().c_str(), 0755);
    ExpectOldFileKept();
  }
}

// Saving by way of a new file has two side effects to avoid: renaming it onto the link's path
// would turn the link into a regular file, and the new file would come with its own mode instead
// of 0640.
TEST_F(FailedSave, ASaveThroughALinkKeepsTheLinkAndTheMode) {
  ASSERT_EQ(chmod(target_.c_str(), 0640), 0);
  const std::string link = folder_ / "link.vrx";
  std::filesystem::create_symlink(target_, link);
  AmpDesign d = SampleDesign();
  d.name = "new";
  std::string error;
  ASSERT_TRUE(WriteDesignFile(link, d, error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  AmpDesign back;
  // Reads by the target's path, not the link's, to show that the new text reached the file the
  // link points to.
  ASSERT_TRUE(ReadDesignFile(target_, back, error)) << error;
  EXPECT_EQ(back.name, "new");
  struct stat status {};
  ASSERT_EQ(stat(target_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// ---- reading files ----

TEST(DesignFile, ReadFailuresLeaveTheDesignUnchanged) {
  TempFolder folder;
  WriteWholeFile(folder / "empty.vrx", "");
  WriteWholeFile(folder / "garbage.vrx", "hello");
  WriteWholeFile(folder / "other.vrx", "{\"format\": \"something else\"}");
  std::filesystem::create_directory(folder / "folder.vrx");
  {
    // 200,000 levels in a member the reader does not know, from a 400 KB file.
    std::string deep = AmpDesignToJson(SampleDesign()).dump();
    // Drops the closing brace so that one more member can be appended as text; the next line adds
    // it together with a new brace.
    deep.pop_back();
    deep += ",\"extra\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
    WriteWholeFile(folder / "deep.vrx", deep);
  }
  {
    // A sparse file just above the limit is refused without being read.
    const int fd = ::open((folder / "huge.vrx").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data, so a file one byte over the limit costs almost no disk
    // space.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxDesignFileBytes + 1)), 0);
    ::close(fd);
  }
  const struct {
    std::string path;
    std::string message;  // exact, or a prefix when it ends in ": "
  } cases[] = {
      {folder / "missing.vrx", "Could not open design file"},
      {folder / "folder.vrx", "Could not open design file"},
      {folder / "empty.vrx", "Could not read Vorlex design: "},
      {folder / "garbage.vrx", "Could not read Vorlex design: "},
      {folder / "other.vrx", "Not a Vorlex design file"},
      {folder / "huge.vrx", "Could not read Vorlex design: the file is larger than 512 MiB"},
      {folder / "deep.vrx",
       "Could not read Vorlex design: the document is nested more than 512 levels deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Starts from a filled design, so a reader that clears or partly overwrites its output before
    // failing is noticed by the comparison at the end of the loop.
    AmpDesign out = SampleDesign();
    std::string error;
    EXPECT_FALSE(ReadDesignFile(c.path, out, error));
    if (c.message.ends_with(": ")) {
      EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
      // Something must follow the prefix, so that the user is told a reason and not only that
      // reading failed.
      EXPECT_GT(error.size(), c.message.size());
    } else {
      EXPECT_EQ(error, c.message);
    }
    ExpectSameDesign(out, SampleDesign());
  }
}

// The check takes a byte count, which allows both sides of the limit to be tried without building
// a text of that size. The limit itself is still accepted, in step with the reader, which refuses
// one byte more.
TEST(DesignFile, TheSaveRefusesWhatTheReaderWouldRefuseBySize) {
  std::string error;
  EXPECT_TRUE(DesignTextFitsFile(kMaxDesignFileBytes, error));
  EXPECT_FALSE(DesignTextFitsFile(kMaxDesignFileBytes + 1, error));
  EXPECT_EQ(error, "Could not save Vorlex design: the file would be larger than 512 MiB");
}

TEST(DesignFile, TextAfterTheDocumentIsNotExamined) {
  TempFolder folder;
  const std::string text = AmpDesignToJson(SampleDesign()).dump(2) + "\n trailing { text";
  WriteWholeFile(folder / "t.vrx", text);
  AmpDesign out;
  // Filled beforehand to show that a successful read clears an old message.
  std::string error = "x";
  EXPECT_TRUE(ReadDesignFile(folder / "t.vrx", out, error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(out.name, "Glass Bridge");
}

// ---- reader: one case per message ----

json BaseDocument() {
  // The writer leaves out cabSim when the pool has IR rows, so the two forms are merged by hand.
  // This gives the cases a valid document with both members to damage. The pool has three rows: 0
  // and 1 are IR rows, 2 is a MIX row, and the cases rely on these positions.
  AmpDesign single = SampleDesign();
  GiveSingleIR(single, 8);
  AmpDesign pooled = SampleDesign();
  GivePool(pooled);
  json document = AmpDesignToJson(pooled);
  document["cabSim"] = AmpDesignToJson(single)["cabSim"];
  return document;
}

// One way to damage the base document and the message it must lead to. The detail is looked at
// only when the message is a prefix.
struct ReaderCase {
  const char* what;
  std::function<void(json&)> change;
  std::string message;      // exact, or a prefix when it ends in ": "
  std::string detail = "";  // a part of the library's text
};

// Put before problems reported by the JSON library. Its ending ": " is also what makes the test
// compare it as a prefix.
const std::string kInvalid = "Invalid Vorlex design: ";

std::vector<ReaderCase> ReaderCases() {
  return {
      {"not an object", [](json& d) { d = json::array(); }, "Not a Vorlex design file"},
      {"other format", [](json& d) { d["format"] = "com.example.other"; },
       "Not a Vorlex design file"},
      {"format not a string", [](json& d) { d["format"] = 7; }, "Not a Vorlex design file"},
      {"format missing", [](json& d) { d.erase("format"); }, kInvalid, "key 'format' not found"},
      {"version 2", [](json& d) { d["formatVersion"] = 2; },
       "Unsupported Vorlex design format version"},
      {"version 1.0", [](json& d) { d["formatVersion"] = 1.0; },
       "Unsupported Vorlex design format version"},
      {"version wraps to 1 as int32", [](json& d) { d["formatVersion"] = 4294967297ull; },
       "Unsupported Vorlex design format version"},
      {"version missing", [](json& d) { d.erase("formatVersion"); }, kInvalid, "formatVersion"},
      {"name not a string", [](json& d) { d["name"] = 5; }, kInvalid, "type must be string"},
      {"description missing", [](json& d) { d.erase("description"); }, kInvalid, "description"},
      {"oversampling 3", [](json& d) { d["oversampling"] = 3; },
       "oversampling must be 1, 2, 4, or 8"},
      {"oversampling wraps to 2 as int32", [](json& d) { d["oversampling"] = 4294967298ull; },
       "oversampling must be 1, 2, 4, or 8"},
      {"oversampling 1e20", [](json& d) { d["oversampling"] = 1e20; },
       "oversampling must be 1, 2, 4, or 8"},
      {"oversampling -1.5", [](json& d) { d["oversampling"] = -1.5; },
       "oversampling must be 1, 2, 4, or 8"},
      {"oversampling true", [](json& d) { d["oversampling"] = true; }, kInvalid,
       "type must be number, but is boolean"},
      {"amplifierEnabled a string", [](json& d) { d["amplifierEnabled"] = "yes"; }, kInvalid,
       "type must be boolean"},
      {"script missing", [](json& d) { d.erase("script"); }, kInvalid, "script"},
      {"cabSim a number", [](json& d) { d["cabSim"] = 5; }, "cabSim must be an object"},
      {"cabSim volume +24.1 dB", [](json& d) { d["cabSim"]["volume"] = 16.0; },
       "cabSim embedded IR data is invalid"},
      {"cabSim hpf", [](json& d) { d["cabSim"]["hpfHz"] = 9.99; },
       "cabSim embedded IR data is invalid"},
      {"cabSim lpf", [](json& d) { d["cabSim"]["lpfHz"] = 18001.0; },
       "cabSim embedded IR data is invalid"},
      {"cabSim truncation", [](json& d) { d["cabSim"]["truncationSeconds"] = 0.0; },
       "cabSim embedded IR data is invalid"},
      {"cabSim rate", [](json& d) { d["cabSim"]["sampleRate"] = 999.0; },
       "cabSim embedded IR data is invalid"},
      {"cabSim no samples", [](json& d) { d["cabSim"]["irFloat64Base64"] = ""; },
       "cabSim embedded IR data is invalid"},
      {"cabSim samples missing", [](json& d) { d["cabSim"].erase("irFloat64Base64"); },
       "cabSim embedded IR data is invalid"},
      {"cabSim one sample too many",
       [](json& d) {
         // The permitted sample count depends on the rate. At 1000 Hz it is 4000, so lowering the
         // rate lets 4001 samples exceed it without a large text.
         d["cabSim"]["sampleRate"] = 1000.0;
         d["cabSim"]["irFloat64Base64"] = EncodeFloat64Base64(SampleIR(4001));
       },
       "cabSim embedded IR data is invalid"},
      {"cabSim bit depth -1", [](json& d) { d["cabSim"]["bitDepth"] = -1; },
       "cabSim embedded IR data is invalid"},
      {"cabSim bit depth -1.5", [](json& d) { d["cabSim"]["bitDepth"] = -1.5; },
       "cabSim embedded IR data is invalid"},
      {"cabSim channels wrap", [](json& d) { d["cabSim"]["originalChannels"] = 4294967298ull; },
       "cabSim embedded IR data is invalid"},
      {"cabSim frames a boolean", [](json& d) { d["cabSim"]["originalFrames"] = true; }, kInvalid,
       "type must be number, but is boolean"},
      {"cabSim enabled missing", [](json& d) { d["cabSim"].erase("enabled"); }, kInvalid,
       "enabled"},
      {"global volume 0", [](json& d) { d["cabSimGlobal"]["volume"] = 0.0; },
       "cabSimGlobal volume is invalid"},
      {"global volume an ulp below -24 dB",
       [](json& d) { d["cabSimGlobal"]["volume"] = std::nextafter(kCabSimVolumeMin, 0.0); },
       "cabSimGlobal volume is invalid"},
      {"global not an object", [](json& d) { d["cabSimGlobal"] = json::array(); }, kInvalid,
       "array"},
      {"pool not an array", [](json& d) { d["cabSimPool"] = json::object(); },
       "cabSimPool must contain at most 64 IR rows"},
      {"pool of 65 rows",
       [](json& d) {
         // Copied before the next line replaces the array it comes from. A MIX row carries no
         // sample data, so 65 of them stay small and the row count is the only thing at fault.
         json row = d["cabSimPool"][2];
         d["cabSimPool"] = json::array();
         for (int i = 0; i < 65; ++i) d["cabSimPool"].push_back(row);
       },
       "cabSimPool must contain at most 64 IR rows"},
      {"unknown node type", [](json& d) { d["cabSimPool"][1]["nodeType"] = "ir"; },
       "cabSimPool contains an unknown node type"},
      {"node type not a string", [](json& d) { d["cabSimPool"][1]["nodeType"] = 0; }, kInvalid,
       "type must be string"},
      {"row names itself", [](json& d) { d["cabSimPool"][1]["inputIndex"] = 1; },
       "cabSimPool contains invalid IR data or settings"},
      {"row input past the end", [](json& d) { d["cabSimPool"][1]["inputIndex"] = 3; },
       "cabSimPool contains invalid IR data or settings"},
      {"row input -2", [](json& d) { d["cabSimPool"][1]["inputIndex"] = -2; },
       "cabSimPool contains invalid IR data or settings"},
      {"mix input wraps to 0 as int32",
       [](json& d) { d["cabSimPool"][2]["mixInputA"] = 4294967296ull; },
       "cabSimPool contains invalid IR data or settings"},
      {"IR row without samples", [](json& d) { d["cabSimPool"][0].erase("irFloat64Base64"); },
       "cabSimPool contains invalid IR data or settings"},
      {"IR row rate", [](json& d) { d["cabSimPool"][0]["sampleRate"] = 800000.0; },
       "cabSimPool contains invalid IR data or settings"},
      {"row gain", [](json& d) { d["cabSimPool"][2]["gainDb"] = 24.5; },
       "cabSimPool contains invalid IR data or settings"},
      {"row blend", [](json& d) { d["cabSimPool"][0]["blend"] = 1.5; },
       "cabSimPool contains invalid IR data or settings"},
      {"row mix position", [](json& d) { d["cabSimPool"][2]["mixPosition"] = -0.1; },
       "cabSimPool contains invalid IR data or settings"},
      {"row bit depth 1e20", [](json& d) { d["cabSimPool"][0]["bitDepth"] = 1e20; },
       "cabSimPool contains invalid IR data or settings"},
      {"row name missing", [](json& d) { d["cabSimPool"][0].erase("name"); }, kInvalid, "name"},
      {"row not an object", [](json& d) { d["cabSimPool"][0] = 3; }, kInvalid, "number"},
      {"player values an object", [](json& d) { d["playerControlValues"] = json::object(); },
       "playerControlValues must be an array"},
      {"player value a string",
       [](json& d) {
         // The braces make an array here: nlohmann::json builds an object from such a list only
         // when every element is itself a pair that starts with a string.
         d["playerControlValues"] = {1.0, "x"};
       },
       kInvalid, "type must be number"},
      {"player value not finite",
       [](json& d) {
         // JSON text has no form for infinity, but a json value in memory can hold it, so the
         // reader must test for it and cannot rely on the parser.
         d["playerControlValues"] = {1.0, INFINITY};
       },
       "Player control values must be finite numbers"},
      {"player values come before the DNA",
       [](json& d) {
         // Damages two members at once. The message shows which is checked first, so reordering
         // the checks in the reader would fail here.
         d["playerControlValues"] = 1;
         d["amplifier"]["dna"] = json::array();
       },
       "playerControlValues must be an array"},
      {"amplifier missing", [](json& d) { d.erase("amplifier"); }, kInvalid, "amplifier"},
      {"72 DNA bytes", [](json& d) { d["amplifier"]["dna"].erase(0); },
       "amplifier.dna must contain exactly 73 byte values"},
      {"74 DNA bytes", [](json& d) { d["amplifier"]["dna"].push_back(1); },
       "amplifier.dna must contain exactly 73 byte values"},
      {"DNA byte 256", [](json& d) { d["amplifier"]["dna"][5] = 256; },
       "amplifier.dna values must be integers from 0 to 255"},
      {"DNA byte -1", [](json& d) { d["amplifier"]["dna"][5] = -1; },
       "amplifier.dna values must be integers from 0 to 255"},
      {"DNA byte 12.0", [](json& d) { d["amplifier"]["dna"][5] = 12.0; },
       "amplifier.dna values must be integers from 0 to 255"},
      {"knob missing", [](json& d) { d["amplifier"]["knobs"].erase("presence"); }, kInvalid,
       "presence"},
      {"section 1 instead of true", [](json& d) { d["amplifier"]["sections"]["preamp1"] = 1; },
       kInvalid, "type must be boolean"},
      {"bypass gains an array", [](json& d) { d["amplifier"]["bypassGainDb"] = json::array(); },
       "amplifier.bypassGainDb must be an object"},
      {"tone stack 2.0", [](json& d) { d["amplifier"]["toneStackPosition"] = 2.0; },
       "amplifier.toneStackPosition must be an integer from 1 to 4"},
      {"tone stack 5", [](json& d) { d["amplifier"]["toneStackPosition"] = 5; },
       "amplifier.toneStackPosition must be from 1 to 4"},
      {"tone stack wraps to 1 as int32",
       [](json& d) { d["amplifier"]["toneStackPosition"] = 4294967297ll; },
       "amplifier.toneStackPosition must be from 1 to 4"},
      {"trim missing", [](json& d) { d["trims"].erase("outputGainDb"); }, kInvalid, "outputGainDb"},
      {"time stamp", [](json& d) { d["createdAt"] = "2024-13-01T00:00:00Z"; },
       "createdAt must use UTC timestamp format YYYY-MM-DDTHH:MM:SSZ"},
      {"input trim", [](json& d) { d["trims"]["inputGainDb"] = 30.0; },
       "inputGainDb must be from -24 to +24 dB and outputGainDb from -120 to +24 dB"},
      {"knob 100.0000001", [](json& d) { d["amplifier"]["knobs"]["master"] = 100.0000001; },
       "amplifier.knobs.master must be a finite number from 0 to 100"},
      {"bypass gain", [](json& d) { d["amplifier"]["bypassGainDb"]["powerAmp"] = -61.0; },
       "amplifier.bypassGainDb.powerAmp must be from -60 to +60 dB"},
      // The one-row pool of a single IR holds these as int32; they were saturated there.
      {"single IR bit depth 2^31", [](json& d) { d["cabSim"]["bitDepth"] = 2147483648u; },
       "cabSim embedded IR data is invalid"},
      {"single IR channels 2^31", [](json& d) { d["cabSim"]["originalChannels"] = 2147483648u; },
       "cabSim embedded IR data is invalid"},
      {"nested 513 levels in an unknown member",
       [](json& d) {
         json deep = json::array();
         // Starts from one empty array and wraps it 511 times, which makes 512 levels, and the
         // document's own object is the 513th. json::array is spelled out because plain braces
         // around a single json value may be taken as a copy instead of a new level.
         for (int i = 1; i < 512; ++i) deep = json::array({std::move(deep)});
         d["unknown"] = std::move(deep);  // 512 levels below the document's own
       },
       "Invalid Vorlex design: the document is nested more than 512 levels deep"},
  };
}

TEST(DesignReader, EachMalformedDocumentGivesItsMessage) {
  const json base = BaseDocument();
  {
    AmpDesign out;
    std::string error;
    // The undamaged document has to be accepted first; otherwise a case could fail for a reason
    // unrelated to its change, and the loop would prove nothing.
    ASSERT_TRUE(AmpDesignFromJson(base, out, error)) << error;
  }
  for (const ReaderCase& c : ReaderCases()) {
    SCOPED_TRACE(c.what);
    json document = base;
    c.change(document);
    AmpDesign out = SampleDesign();
    // The base document has another name and a filled pool, while this design has an empty one.
    // Any part copied over before the error is found shows up in the two checks at the end of the
    // loop.
    out.name = "untouched";
    std::string error;
    EXPECT_FALSE(AmpDesignFromJson(document, out, error));
    if (c.message.ends_with(": ")) {
      EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
      EXPECT_NE(error.find(c.detail), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, c.message);
    }
    EXPECT_EQ(out.name, "untouched");
    EXPECT_TRUE(out.cabSimPool.empty());
  }
}

// Reads a document that is expected to be valid. On failure it records the message and still
// returns the design, so the caller's own checks run as well.
AmpDesign Read(const json& document) {
  AmpDesign out;
  std::string error;
  EXPECT_TRUE(AmpDesignFromJson(document, out, error)) << error;
  return out;
}

TEST(DesignReader, CombinesTheCabinetMembers) {
  AmpDesign single = SampleDesign();
  GiveSingleIR(single, 8);
  const json singleDocument = AmpDesignToJson(single);
  {
    SCOPED_TRACE("cabSim alone: flat fields and a one-row pool");
    json d = singleDocument;
    // Without cabSimGlobal the volume comes from cabSim, where 0.0 is lifted to the lower bound.
    // The same value inside cabSimGlobal is an error, as the table of cases shows.
    d.erase("cabSimGlobal");
    d["cabSim"]["volume"] = 0.0;  // raised to -24 dB
    const AmpDesign out = Read(d);
    EXPECT_EQ(out.cabSimVolume, kCabSimVolumeMin);
    AmpDesign expected = WithSingleIRAsPool(single);
    expected.cabSimVolume = kCabSimVolumeMin;
    ExpectSameDesign(out, expected);
    // Compares addresses, not contents: the pool row and the flat field must refer to the same
    // memory, so a long IR is not held twice.
    EXPECT_EQ(out.cabSimPool[0].samples.data(), out.irSamples.data()) << "one buffer, shared";
  }
  {
    SCOPED_TRACE("cabSim and an empty pool: flat fields only");
    json d = singleDocument;
    // A pool that is present but empty is not the same as a missing one: it is taken as it stands,
    // and no row is made from the single IR.
    d["cabSimPool"] = json::array();
    const AmpDesign out = Read(d);
    EXPECT_TRUE(out.cabSimPool.empty());
    EXPECT_TRUE(out.hasCabSimIR);
    EXPECT_EQ(out.irSamples, single.irSamples);
  }
  {
    SCOPED_TRACE("cabSim and a pool: the pool's first IR row wins");
    const AmpDesign out = Read(BaseDocument());
    // Built without the single IR of the base document, so any value taken from cabSim instead of
    // the pool would show as a difference.
    AmpDesign expected = SampleDesign();
    GivePool(expected);
    ExpectSameDesign(out, expected);
    EXPECT_EQ(out.cabSimPool[0].samples.data(), out.irSamples.data()) << "one buffer, shared";
  }
  {
    SCOPED_TRACE("a pool of MIX rows only, with an index naming a later row");
    json d = AmpDesignToJson(SampleDesign());
    // Gives only a few members, so the reader has to supply the others itself. The second row has
    // a sample rate of 0.0, which is accepted for a MIX row.
    json mix = json{{"nodeType", "MIX"}, {"name", "m"}, {"sampleRate", 48000.0}, {"bitDepth", 0}};
    // Row 0 takes its input from row 1, which has not been read yet at that point, so indexes have
    // to be judged against the whole pool and not against the rows read so far.
    mix["mixInputA"] = 1;
    d["cabSimPool"] = {
        mix, json{{"nodeType", "MIX"}, {"name", "n"}, {"sampleRate", 0.0}, {"bitDepth", 0}}};
    const AmpDesign out = Read(d);
    ASSERT_EQ(out.cabSimPool.size(), 2u);
    EXPECT_EQ(out.cabSimPool[0].mixInputA, 1);
    EXPECT_FALSE(out.hasCabSimIR);
    EXPECT_TRUE(out.irSamples.empty());
  }
  {
    SCOPED_TRACE("a row that skips normalisation is bounded by 4,000,000 samples, not its rate");
    json d = BaseDocument();
    d["cabSimPool"][1]["sampleRate"] = 1000.0;
    d["cabSimPool"][1]["irFloat64Base64"] = EncodeFloat64Base64(SampleIR(4001));
    EXPECT_EQ(Read(d).cabSimPool[1].samples.size(), 4001u);
    // The flag is the only difference from the read above. With it off, the limit for 1000 Hz
    // applies again and 4001 samples are one too many.
    d["cabSimPool"][1]["skipNormalization"] = false;
    AmpDesign out;
    std::string error;
    EXPECT_FALSE(AmpDesignFromJson(d, out, error));
  }
  {
    SCOPED_TRACE("integers: floating-point values are truncated");
    json d = BaseDocument();
    // Cut towards zero, 2.9 becomes 2, which is allowed; rounding would give 3, which is refused.
    // In the same way 1.7 becomes row index 1 and not 2, the index of the MIX row itself.
    d["oversampling"] = 2.9;
    d["cabSimPool"][2]["mixInputA"] = 1.7;
    const AmpDesign out = Read(d);
    EXPECT_EQ(out.oversampling, 2);
    EXPECT_EQ(out.cabSimPool[2].mixInputA, 1);
  }
}

}  // namespace

}  // namespace vorlex
