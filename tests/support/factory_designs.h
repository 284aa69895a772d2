#pragma once
// The factory designs of the source tree (resources/Presets), found by the preset listing and
// read as the plug-in reads them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "design/amp_design.h"
#include "design/design_document.h"
#include "design/presets.h"

namespace vorlex::test {

inline std::string SourceFactoryPresetFolder() {
  return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "resources" /
          "Presets")
      .string();
}

struct FactoryDesign {
  std::string file;  // the file name, for traces
  AmpDesign design;
};

// Every design of the listing, in its order; a listing or a file that does not read fails
// the calling test.
inline std::vector<FactoryDesign> ReadFactoryDesigns() {
  std::vector<FactoryDesign> designs;
  std::vector<PresetEntry> entries;
  EXPECT_TRUE(ListPresets(false, SourceFactoryPresetFolder(), "", entries));
  for (const PresetEntry& entry : entries) {
    FactoryDesign d;
    d.file = std::filesystem::path(entry.path).filename().string();
    std::string error;
    EXPECT_TRUE(ReadDesignFile(entry.path, d.design, error)) << d.file << ": " << error;
    designs.push_back(d);
  }
  return designs;
}

}  // namespace vorlex::test
