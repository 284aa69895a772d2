#pragma once
// The design plots' datasets as text: what the plot menu copies to the clipboard, and the
// reader of a user's reference curve (two numeric columns). Both ignore the process locale,
// which a host may have set: numbers are written and read with a decimal point.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "composer/design_plots.h"

namespace vorlex {

struct ReferenceDataset {
  std::vector<double> x;
  std::vector<double> y;

  bool Empty() const { return x.empty(); }
};

// Reference files larger than this are refused before they are read.
constexpr std::size_t kReferenceDatasetMaxBytes = 16u << 20;

// Reads a file of x, y rows (blanks, tabs, commas or semicolons between them; "#" comments;
// one header line before the first point). On success `out` holds at least two finite
// points sorted by x (equal x in file order); on failure `error` holds the message and `out`
// is unchanged.
bool ReadReferenceDataset(const std::string& pathUtf8, ReferenceDataset& out, std::string& error);
// The same on text already in memory.
bool ParseReferenceDataset(const std::string& text, ReferenceDataset& out, std::string& error);

// What a plot's export shows beside its curves.
struct PlotExportOptions {
  std::array<bool, kPreampStageCount> stageVisible{true, true, true, true};  // preamp plots
  const ReferenceDataset* reference = nullptr;  // exported when visible and not empty
  bool referenceVisible = true;
};

// The clipboard text of one plot: sections of "# NAME", "x,y" rows and an empty line,
// numbers with 12 significant digits.
std::string PlotDatasetText(int kind, const PlotCurveCache& cache,
                            const PlotExportOptions& options);

}  // namespace vorlex
