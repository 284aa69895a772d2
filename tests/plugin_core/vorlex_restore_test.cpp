// What the plug-in object does after the host restored its state: the preset identity is
// rebuilt from the bank's folder and the file name, the baseline and the dirty flag come
// back, and the audio side plays the restored design once its rebuild is installed.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "plugin/vorlex.h"
#include "plugin_core/vorlex_core_probe.h"

namespace vorlex {

namespace {

// Each chunk comes from a throwaway instance that is gone on return, so a test's target can learn
// the edited state only from the bytes. The edit runs under stateMutex, and that lock ends before
// SerializeState, so a lock taken in there cannot block on this thread's own.
kit::IByteChunk SavedWith(const std::function<void(PluginState&)>& edit) {
  Vorlex source{kit::InstanceInfo{}};
  {
    std::lock_guard<std::mutex> lock(source.stateMutex);
    edit(source.state);
  }
  kit::IByteChunk chunk;
  EXPECT_TRUE(source.SerializeState(chunk));
  return chunk;
}

TEST(VorlexRestoreTest, PresetPathComesFromTheBanksFolderAndTheFileName) {
  struct Case {
    const char* name;
    bool factory;
    std::string factoryFolder;
    std::string userFolder;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"factory preset", true, "/opt/F", "/home/u/P", "/opt/F/Lead.vrx"},
      {"user preset", false, "/opt/F", "/home/u/P", "/home/u/P/Lead.vrx"},
      {"no factory folder", true, "", "/home/u/P", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kit::IByteChunk chunk = SavedWith([&](PluginState& s) {
      s.workspace.activePresetFilename = "Lead.vrx";
      s.workspace.activePresetFactory = c.factory;
      s.workspace.factoryCollection = c.factory;
      s.workspace.presetModified = true;
    });
    Vorlex target{kit::InstanceInfo{}};
    // Both folders are in place before OnRestoreState, which builds presetPath from the folder of
    // the restored bank.
    target.factoryPresetFolder = c.factoryFolder;
    target.userPresetFolder = c.userFolder;
    // Reading starts at 0, so a returned position equal to the chunk's size means that all of it
    // was consumed.
    ASSERT_EQ(target.UnserializeState(chunk, 0), chunk.Size());
    target.OnRestoreState();
    EXPECT_EQ(target.presetPath, c.expected);
    EXPECT_EQ(target.presetIsFactory, c.factory);
    EXPECT_EQ(target.presetBank, c.factory ? 0 : 1);
    EXPECT_TRUE(target.savedDesignValid);
    std::lock_guard<std::mutex> lock(target.stateMutex);
    // Without a factory folder no path can be built, and the file name is dropped too. The user
    // folder, though set, must not stand in for it.
    EXPECT_EQ(target.state.workspace.activePresetFilename, c.expected.empty() ? "" : "Lead.vrx");
  }
}

TEST(VorlexRestoreTest, RestoredScriptDrivenTrimPlaysAfterTheRebuild) {
  const kit::IByteChunk chunk = SavedWith([](PluginState& s) {
    // With the control at 25 the script gives -40 + 25 * 0.4 = -30 dB, which has to win over the
    // saved trim of 6 dB.
    s.design.script = "slider: \"Level\"\noutputgain = -40 + x * 0.4\n";
    s.design.outputGainDb = 6.0;
    s.workspace.playerControlValues = {25.0};
  });
  Vorlex target{kit::InstanceInfo{}};
  target.SetChannelsConnected(1, 2);
  target.SetSampleRate(48000.0);
  target.OnReset();
  ASSERT_EQ(target.UnserializeState(chunk, 0), chunk.Size());
  target.OnRestoreState();
  std::vector<double> in(64, 0.0), left(64), right(64);
  double* inputs[] = {in.data()};
  double* outputs[] = {left.data(), right.data()};
  // No audio thread runs here, so this loop processes the blocks itself until the newest posted
  // job is installed. The yield leaves time for the rebuild, and the bound turns a lost job into a
  // failure instead of a hang.
  for (long i = 0; target.core.InstalledSequence() != target.core.PostedSequence(); ++i) {
    ASSERT_LT(i, 10000000);
    target.ProcessBlock(inputs, outputs, 64);
    std::this_thread::yield();
  }
  EXPECT_NEAR(VorlexCoreProbe(target.core).outputGain, std::pow(10.0, -30.0 / 20.0), 1e-12);
}

}  // namespace

}  // namespace vorlex
