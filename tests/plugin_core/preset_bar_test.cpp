/*
 * Checks what the preset bar shows for a bank of presets, an index and a path. A path found in the
 * bank gives the name and a one-based position; otherwise the position is -1 and the name comes
 * from the entry at the index, then from the path's stem, then from the design.
 */
#include "plugin/editor_pushes.h"

#include <gtest/gtest.h>

namespace vorlex {

namespace {

TEST(PresetBarTest, ShownNameAndPositionByTable) {
  const std::vector<PresetEntry> presets = {{"/f/Clean.vrx", "Clean"}, {"/f/Lead.vrx", "Lead"}};
  struct Case {
    const char* name;
    std::vector<PresetEntry> list;
    std::size_t index;
    std::string path;
    std::string shown;
    int position;
  };
  // The first row pairs index 0 with the second entry's path, so the result "Lead" at 2 shows that
  // the path wins over the index.
  const std::vector<Case> cases = {
      {"exact path match", presets, 0, "/f/Lead.vrx", "Lead", 2},
      {"missing file shows the entry at the index", presets, 0, "/f/Gone.vrx", "Clean", -1},
      {"index past the list shows the stem", presets, 5, "/f/Gone.vrx", "Gone", -1},
      {"empty bank shows the stem, non-ASCII unchanged",
       {},
       0,
       "/f/\xC3\xA9t\xC3\xA9.vrx",
       "\xC3\xA9t\xC3\xA9",
       -1},
      {"no preset shows the design's name", {}, 0, "", "My design", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PresetBarView view = MakePresetBarView(c.list, c.index, c.path, "My design", true, false,
                                                 true, true, "/d/Song \xE2\x99\xAA.vrx");
    EXPECT_EQ(view.presetDisplayName, c.shown);
    EXPECT_EQ(view.presetPosition, c.position);
    EXPECT_EQ(view.presetCount, static_cast<int>(c.list.size()));
    EXPECT_EQ(view.designFileName, "Song \xE2\x99\xAA.vrx");
    EXPECT_TRUE(view.presetModified);
  }
}

}  // namespace

}  // namespace vorlex
