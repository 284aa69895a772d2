// The start-up design: "Default.vrx" in the factory folder, which for a program is
// Resources/Presets beside it. One test walks the cases in turn, since they share that
// folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "design/design_document.h"
#include "plugin/vorlex.h"
#include "plugin_core/vorlex_core_probe.h"

namespace vorlex {

namespace fs = std::filesystem;

namespace {

// Constructs a plug-in three times over one folder, with the default preset missing, valid and
// then corrupt, and checks what each instance starts with. The constructor reads the folder, so
// files must be complete before the object is made. Each block destroys its instance before the
// next one changes the files.
TEST(VorlexStartupDesign, DefaultPresetDecidesTheFirstDesign) {
  const fs::path folder =
      fs::read_symlink("/proc/self/exe").parent_path() / "Resources" / "Presets";
  // Clears what an interrupted earlier run may have left, which would spoil the first case.
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path defaultPath = folder / "Default.vrx";

  {
    SCOPED_TRACE("no Default.vrx");
    Vorlex plugin{kit::InstanceInfo{}};
    EXPECT_EQ(fs::path(plugin.factoryPresetFolder), folder);
    EXPECT_FALSE(plugin.savedDesignValid);
    EXPECT_TRUE(plugin.currentDesignPath.empty());
    EXPECT_TRUE(VorlexCoreProbe(plugin.core).amplifierEnabled.load());
  }
  {
    SCOPED_TRACE("a readable Default.vrx with the amplifier off");
    AmpDesign design;
    MakeDefaultAmpDesign(design);
    design.name = "Start";
    // The opposite of the first case's result, so the check below cannot pass on a default.
    design.amplifierEnabled = false;
    AmpDesign other;
    MakeDefaultAmpDesign(other);
    other.name = "Another";
    std::string error;
    ASSERT_TRUE(WriteDesignFile(defaultPath.string(), design, error)) << error;
    ASSERT_TRUE(WriteDesignFile((folder / "Another.vrx").string(), other, error)) << error;
    Vorlex plugin{kit::InstanceInfo{}};
    EXPECT_TRUE(plugin.savedDesignValid);
    EXPECT_EQ(plugin.currentDesignPath, defaultPath.string());
    EXPECT_EQ(plugin.presetPath, defaultPath.string());
    EXPECT_TRUE(plugin.presetIsFactory);
    ASSERT_EQ(plugin.presets.size(), 2u);
    EXPECT_EQ(plugin.presets[plugin.presetIndex].path, defaultPath.string());
    EXPECT_EQ(plugin.presetIndex, 1u) << "\"Another\" sorts before \"Start\"";
    EXPECT_FALSE(VorlexCoreProbe(plugin.core).amplifierEnabled.load())
        << "the audio path starts in bypass";
    {
      std::lock_guard<std::mutex> lock(plugin.stateMutex);
      EXPECT_EQ(plugin.state.design.name, "Start");
      EXPECT_EQ(plugin.state.workspace.activePresetFilename, "Default.vrx");
      EXPECT_TRUE(plugin.state.workspace.hasPresetBaseline);
    }
    // Recomputes the flag first, so the check reflects a comparison made now.
    plugin.UpdateDirtyFlag();
    EXPECT_FALSE(plugin.dirty);
  }
  {
    SCOPED_TRACE("an unreadable Default.vrx");
    std::ofstream(defaultPath, std::ios::trunc) << "{ not a design";
    Vorlex plugin{kit::InstanceInfo{}};
    EXPECT_FALSE(plugin.savedDesignValid);
    EXPECT_TRUE(plugin.currentDesignPath.empty());
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    // Another.vrx is still there and readable, but it is not taken as a substitute.
    EXPECT_EQ(plugin.state.design.name, "Untitled");
  }
  // Removes the whole Resources folder beside the test program, not just Presets.
  fs::remove_all(folder.parent_path());
}

}  // namespace

}  // namespace vorlex
