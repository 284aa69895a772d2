// The File menu's design entries: a saved design opens again as the current design, with
// its file as the design's file and nothing left to save; a file that is not a design
// changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "app/design_file_actions.h"
#include "plugin/vorlex.h"
#include "program_runner.h"

namespace vorlex {
namespace {

using test::TempFolder;
using test::WriteWholeFile;

std::string DesignName(Vorlex& plugin) {
  std::lock_guard<std::mutex> lock(plugin.stateMutex);
  return plugin.state.design.name;
}

void SetDesignName(Vorlex& plugin, const std::string& name) {
  std::lock_guard<std::mutex> lock(plugin.stateMutex);
  plugin.state.design.name = name;
}

TEST(DesignFileActionsTest, SaveThenOpenRestoresTheDesign) {
  TempFolder dir;
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("HOME", dir.Path().c_str(), 1);
  Vorlex plugin{kit::InstanceInfo{}};
  SetDesignName(plugin, "Saved Name");
  const std::string path = dir / "mine.vrx";
  std::string error;
  ASSERT_TRUE(SaveDesignFile(plugin, path, &error)) << error;
  EXPECT_EQ(plugin.currentDesignPath, path);
  plugin.UpdateDirtyFlag();
  EXPECT_FALSE(plugin.dirty);

  SetDesignName(plugin, "Edited Name");
  plugin.UpdateDirtyFlag();
  EXPECT_TRUE(plugin.dirty);
  ASSERT_TRUE(OpenDesignFile(plugin, path, &error)) << error;
  EXPECT_EQ(DesignName(plugin), "Saved Name");
  EXPECT_EQ(plugin.currentDesignPath, path);
  EXPECT_FALSE(plugin.dirty);
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    EXPECT_EQ(plugin.state.workspace.currentDesignPath, path);
  }

  // Not a design: an error, and the current design stays.
  WriteWholeFile(dir / "broken.vrx", "{ not json");
  EXPECT_FALSE(OpenDesignFile(plugin, dir / "broken.vrx", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(DesignName(plugin), "Saved Name");
  EXPECT_EQ(plugin.currentDesignPath, path);
  // An unwritable target: an error, the design keeps its file.
  EXPECT_FALSE(SaveDesignFile(plugin, dir / "no such folder/x.vrx", &error));
  EXPECT_EQ(plugin.currentDesignPath, path);
}

}  // namespace
}  // namespace vorlex
