// Reference datasets read as the plot menu reads them, and the clipboard text of each plot,
// both independent of the locale a host may have set.

#include "composer/plot_datasets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/fifo_reader.h"
#include "support/german_locale.h"
#include "support/temp_folder.h"

namespace vorlex {

namespace {

// A row with ok false leaves x and y empty because the loop below doesn't read them: a failed
// parse is compared with the values put into the dataset before the call.
struct ReadCase {
  const char* name;
  std::string text;
  bool ok;
  std::vector<double> x, y;
  std::string error;
};

// Row numbers count from 1 over the lines of the text, header and comment lines included: in "#
// note", "a b", "c d" the second header is reported as row 3.
const std::string kInvalid2 =
    "Invalid reference dataset row 2. Expected two numeric columns: x, y.";
const std::string kInvalid3 =
    "Invalid reference dataset row 3. Expected two numeric columns: x, y.";
const std::string kTooFew = "A reference dataset must contain at least two numeric x,y points.";
const std::string kNotFinite = "Reference dataset values must be finite numbers.";

// The first line may be a header, later lines may not. "1e999 5" is therefore skipped as line one,
// while "3 1e999" after data is a non-finite value. Text after the second number is ignored, so "1
// 4e1e" reads as 1 and 40 just as "1 2 dB" reads as 1 and 2. Rows with equal x keep their file
// order: (5,1), (1,2), (5,3) becomes y = 2, 1, 3.
TEST(ReferenceDataset, ReadsRowsAsTheMenuExpects) {
  const ReadCase cases[] = {
      {"header then pairs", "freq,db\n20, 1\n100, 2\n", true, {20, 100}, {1, 2}, ""},
      {"two headers", "a b\nc d\n1 2\n3 4\n", false, {}, {}, kInvalid2},
      {"comment before two headers", "# note\na b\nc d\n1 2\n", false, {}, {}, kInvalid3},
      {"three columns by semicolons", "1;2;3\n4;5;6\n", true, {1, 4}, {2, 5}, ""},
      {"trailing word", "1 2 dB\n3\t4 dB\n", true, {1, 3}, {2, 4}, ""},
      {"single number first is a header", "7\n1 2\n3 4\n", true, {1, 3}, {2, 4}, ""},
      {"single number after data", "1 2\n7\n3 4\n", false, {}, {}, kInvalid2},
      {"stable sort by x", "5 1\n1 2\n5 3\n", true, {1, 5, 5}, {2, 1, 3}, ""},
      {"one row", "1 2\n", false, {}, {}, kTooFew},
      {"empty", "", false, {}, {}, kTooFew},
      {"CRLF, blanks and exponents",
       "1e3,-2.5E-1\r\n\r\n  \t\r\n+3,.5\r\n",
       true,
       {3, 1000},
       {0.5, -0.25},
       ""},
      {"infinity", "1 2\ninf 3\n", false, {}, {}, kNotFinite},
      {"NaN", "1 2\n3 nan\n", false, {}, {}, kNotFinite},
      {"beyond the double range", "1 2\n3 1e999\n", false, {}, {}, kNotFinite},
      // A first line that extraction cannot read is the header, whatever stops the read.
      {"infinity first is a header", "inf 1\n1 2\n3 4\n", true, {1, 3}, {2, 4}, ""},
      {"overflow first is a header", "1e999 5\n1 2\n3 4\n", true, {1, 3}, {2, 4}, ""},
      {"infinity after a header", "x y\ninf 1\n1 2\n", false, {}, {}, kNotFinite},
      {"exponent mark without digits", "1 2\n5 6\n3 4e\n", false, {}, {}, kInvalid3},
      {"exponent sign without digits", "1 2\n5 6\n3 4e+\n", false, {}, {}, kInvalid3},
      {"second exponent mark ends the number", "1 4e1e\n3 4\n", true, {1, 3}, {40, 4}, ""},
      {"below the double range reads as zero", "1 1e-999\n2 3\n", true, {1, 2}, {0, 3}, ""},
  };
  for (const ReadCase& c : cases) {
    // The dataset and the error start with leftovers. Success has to replace both instead of
    // appending to them, and failure has to leave x at 42.
    ReferenceDataset out;
    out.x = {42};
    out.y = {43};
    std::string error = "stale";
    EXPECT_EQ(ParseReferenceDataset(c.text, out, error), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(out.x, c.x) << c.name;
      EXPECT_EQ(out.y, c.y) << c.name;
      EXPECT_EQ(error, "") << c.name;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
      EXPECT_EQ(out.x, std::vector<double>{42}) << c.name << ": a failure keeps the dataset";
    }
  }
}

TEST(ReferenceDataset, FilesMissingTooLargeAndUnderAGermanLocale) {
  const test::TempFolder folder("vorlex-dataset");
  ReferenceDataset out;
  std::string error;
  EXPECT_FALSE(ReadReferenceDataset((folder.path() / "missing.csv").string(), out, error));
  EXPECT_EQ(error, "Could not open the selected reference dataset.");
  // A folder exists but gives no readable data, so it must end in the same message as a missing
  // file.
  EXPECT_FALSE(ReadReferenceDataset(folder.path().string(), out, error)) << "a folder";
  EXPECT_EQ(error, "Could not open the selected reference dataset.");

  // On POSIX systems a plain open of a FIFO for reading waits until a writer appears. The read
  // runs inside the helper so that such a wait shows up as a failed expectation.
  const std::string fifo = (folder.path() / "fifo.csv").string();
  EXPECT_TRUE(test::ReturnsOnAFifoWithoutWriter(fifo, [&] {
    EXPECT_FALSE(ReadReferenceDataset(fifo, out, error));
    EXPECT_EQ(error, "Could not open the selected reference dataset.");
  }));

  const auto big = folder.path() / "big.csv";
  // The comma expression first creates the file through a temporary stream and then yields its
  // path, because resize_file needs an existing file. Growing it to one byte above the limit hits
  // the first refused size without writing the contents.
  std::filesystem::resize_file((std::ofstream(big), big), kReferenceDatasetMaxBytes + 1);
  EXPECT_FALSE(ReadReferenceDataset(big.string(), out, error));
  EXPECT_EQ(error, "The selected reference dataset is larger than 16 MiB.");

  const auto file = folder.path() / "ok.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // read.
  std::ofstream(file) << "x;y\n0.5;1.25\n2.5;-3.75\n";
  bool ok = false;
  {
    // Only the read runs under the German locale. A parser that followed the locale would stop at
    // the point and take 0.5 as 0.
    test::GermanNumericLocale german;
    ok = ReadReferenceDataset(file.string(), out, error);
  }
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(out.x, (std::vector<double>{0.5, 2.5}));
  EXPECT_EQ(out.y, (std::vector<double>{1.25, -3.75}));
}

// A section is a "# NAME" line, one "x,y" line per point and a closing blank line. Magnitudes are
// exported as 20 * log10(m), so 10 becomes 20 dB.
TEST(PlotDatasetExport, SectionsPerPlot) {
  PlotCurveCache cache;
  cache.preampResponseHz[0] = {0, 2.5};
  cache.preampResponseMagnitude[0] = {1, 10};
  cache.preampResponseHz[2] = {0};
  cache.preampResponseMagnitude[2] = {0};  // floored at 1e-12: -240 dB
  PlotExportOptions options;
  // Flags are indexed from 0 and section names from 1: entries 0 and 2 give PREAMP_1 and PREAMP_3.
  options.stageVisible = {true, false, true, false};
  EXPECT_EQ(PlotDatasetText(kPlotPreampMagnitude, cache, options),
            "# PREAMP_1\n0,0\n2.5,20\n\n# PREAMP_3\n0,-240\n\n");

  // Never computed: empty response sections, 1025 rows of zeros for a transfer.
  const std::string tone = PlotDatasetText(kPlotToneStack, cache, {});
  EXPECT_EQ(tone, "# TONE_0\n\n# TONE_100\n\n# TONE_50\n\n# TONE_CURRENT\n\n");
  const std::string transfer = PlotDatasetText(kPlotPowerAmpTransfer, cache, {});
  EXPECT_EQ(transfer.rfind("# POWER_AMP_NONLINEAR\n0,0\n", 0), 0u);
  // One header line, 1025 rows and the closing blank line make 1027 line ends.
  EXPECT_EQ(std::count(transfer.begin(), transfer.end(), '\n'), 1 + 1025 + 1);

  // Reference values are exported as they stand, without the decibel conversion or its floor, so
  // 3e-20 survives. Numbers carry 12 significant digits, which cuts 0.1234567890123 to
  // 0.123456789012.
  ReferenceDataset reference{{1, 2}, {0.1234567890123, 3e-20}};
  // The options hold a pointer, so the dataset has to outlive the export calls that use it.
  options.reference = &reference;
  cache.powerAmpLinearHz = {1000.5};
  cache.powerAmpLinearMagnitude = {2};
  EXPECT_EQ(
      PlotDatasetText(kPlotPowerAmpLinear, cache, options),
      "# POWER_AMP_LINEAR\n1000.5,6.02059991328\n\n# REFERENCE\n1,0.123456789012\n2,3e-20\n\n");
  options.referenceVisible = false;
  EXPECT_EQ(PlotDatasetText(kPlotPowerAmpLinear, cache, options),
            "# POWER_AMP_LINEAR\n1000.5,6.02059991328\n\n");
}

// The comma separates the columns, so a decimal comma would turn the row "0.5,0" into "0,5,0".
TEST(PlotDatasetExport, DecimalPointWhateverTheLocale) {
  PlotCurveCache cache;
  cache.powerAmpLinearHz = {0.5};
  cache.powerAmpLinearMagnitude = {1};
  test::GermanNumericLocale german;
  if (!german.active()) GTEST_SKIP() << "no German locale installed";
  const std::string text = PlotDatasetText(kPlotPowerAmpLinear, cache, {});
  EXPECT_EQ(text, "# POWER_AMP_LINEAR\n0.5,0\n\n");
}

}  // namespace

}  // namespace vorlex
