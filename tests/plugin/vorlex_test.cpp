#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "design/design_document.h"
#include "plugin/vorlex.h"
#include "support/edit_samples.h"

namespace vorlex {

namespace {

struct RecordingLink : kit::IPluginHostLink {
  std::vector<std::string> calls;
  void BeginInformHostOfParamChange(int idx) override {
    calls.push_back("begin " + std::to_string(idx));
  }
  void InformHostOfParamChange(int idx, double v) override {
    calls.push_back("perform " + std::to_string(idx) + " " + std::to_string(static_cast<int>(v)));
  }
  void EndInformHostOfParamChange(int idx) override {
    calls.push_back("end " + std::to_string(idx));
  }
};

// The plug-in's design with one pool row "room" of these samples.
AmpDesign DesignWithRoomRow(Vorlex& plugin, SharedSamples samples) {
  AmpDesign d;
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    d = plugin.state.design;
  }
  VorlexCabSimIRRow row;
  row.name = "room";
  row.sampleRate = 48000.0;
  row.samples = std::move(samples);
  d.cabSimPool.push_back(row);
  return d;
}

TEST(Vorlex, ConfigurationAndTheStateChangedParameter) {
  Vorlex plugin{kit::InstanceInfo{}};
  const kit::PluginConfig& config = plugin.GetConfig();
  EXPECT_EQ(config.nParams, 1);
  EXPECT_EQ(config.channelIOStr, "1-2 1-1");
  EXPECT_EQ(config.vendorVersion, 0x0001000Bu);
  EXPECT_EQ(config.plugMinWidth * 3, config.plugWidth);
  EXPECT_EQ(config.plugMaxHeight, config.plugHeight * 3);
  const kit::IParam* param = plugin.GetParam(0);
  ASSERT_NE(param, nullptr);
  EXPECT_EQ(param->GetName(), "State changed");
  EXPECT_TRUE(param->GetStepped());
  EXPECT_EQ(param->GetNumSteps(), 1);
  EXPECT_EQ(param->Value(), 0.0);
  EXPECT_EQ(param->GetDisplayText(0), "off");
  EXPECT_EQ(param->GetDisplayText(1), "on");
  std::lock_guard<std::mutex> lock(plugin.stateMutex);
  EXPECT_TRUE(plugin.state.workspace.playerView);
  EXPECT_EQ(plugin.state.design.name, "Untitled");
}

TEST(Vorlex, ToggleStateChangedParamFlipsInsideOneHostEditEachTime) {
  Vorlex plugin{kit::InstanceInfo{}};
  RecordingLink link;
  plugin.SetHostLink(&link);
  plugin.ToggleStateChangedParam();
  EXPECT_EQ(plugin.GetParam(0)->Value(), 1.0);
  plugin.ToggleStateChangedParam();
  EXPECT_EQ(plugin.GetParam(0)->Value(), 0.0);
  EXPECT_EQ(link.calls, (std::vector<std::string>{"begin 0", "perform 0 1", "end 0", "begin 0",
                                                  "perform 0 0", "end 0"}));
  plugin.SetHostLink(nullptr);
}

TEST(Vorlex, WithoutAStartUpDesignTheDirtyFlagIsIdle) {
  Vorlex plugin{kit::InstanceInfo{}};
  EXPECT_FALSE(plugin.savedDesignValid);
  EXPECT_TRUE(plugin.currentDesignPath.empty());
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.design.name = "Changed";
  }
  plugin.UpdateDirtyFlag();
  EXPECT_FALSE(plugin.dirty);
}

TEST(Vorlex, TheDirtyFlagComparesDocumentsAgainstTheSavedDesign) {
  Vorlex plugin{kit::InstanceInfo{}};
  AmpDesign saved;
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    saved = plugin.state.design;
  }
  plugin.SetSavedDesign(saved);
  plugin.SyncWorkspaceState();  // as every caller does after a new baseline
  plugin.UpdateDirtyFlag();
  EXPECT_FALSE(plugin.dirty);
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    EXPECT_TRUE(plugin.state.workspace.hasPresetBaseline);
    EXPECT_FALSE(plugin.state.workspace.presetModified);
  }

  // A field the document does not carry (the live player values are the workspace's) is
  // not a change; a knob is.
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.design.knobs[0] = saved.knobs[0] + 1.0;
  }
  plugin.UpdateDirtyFlag();
  EXPECT_TRUE(plugin.dirty);
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    EXPECT_TRUE(plugin.state.workspace.presetModified) << "the workspace follows the flag";
    plugin.state.design.knobs[0] = saved.knobs[0];
  }
  plugin.UpdateDirtyFlag();
  EXPECT_FALSE(plugin.dirty);
}

TEST(Vorlex, FieldsTheDocumentDoesNotCarryNeverMakeTheDesignDirty) {
  Vorlex plugin{kit::InstanceInfo{}};
  AmpDesign saved = DesignWithRoomRow(plugin, {1.0, 0.5});
  plugin.SetSavedDesign(saved);
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.design = saved;
    // With pool rows the document carries no flat IR, so these samples are not a change.
    plugin.state.design.irSamples = {0.25, 0.125};
  }
  plugin.UpdateDirtyFlag();
  EXPECT_FALSE(plugin.dirty);
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.design.cabSimPool[0].name = "hall";
  }
  plugin.UpdateDirtyFlag();
  EXPECT_TRUE(plugin.dirty);
}

// A flip of the dirty flag hands the saved design to the workspace as its preset baseline:
// the baseline shares the saved design's samples, and so does the design as loaded, so a
// flip (and a knob edit between two flips) copies no sample.
TEST(Vorlex, TheDirtyFlagFlipCopiesNoSamples) {
  Vorlex plugin{kit::InstanceInfo{}};
  AmpDesign saved = DesignWithRoomRow(plugin, std::vector<double>(192000, 0.25));
  saved.cabSimPool.assign(8, saved.cabSimPool[0]);
  saved.irSamples = saved.cabSimPool[0].samples;
  plugin.SetSavedDesign(saved);
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.design = saved;
  }
  plugin.SyncWorkspaceState();
  for (double knob : {60.0, 50.0, 70.0}) {
    SCOPED_TRACE(knob);
    {
      std::lock_guard<std::mutex> lock(plugin.stateMutex);
      plugin.state.design.knobs[0] = knob;
    }
    plugin.UpdateDirtyFlag(Vorlex::DirtyCheck::kAmplifierEdit);
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    const AmpDesign& baseline = plugin.state.workspace.presetBaseline;
    EXPECT_EQ(plugin.state.workspace.presetModified, knob != saved.knobs[0]);
    ASSERT_EQ(baseline.cabSimPool.size(), 8u);
    EXPECT_EQ(baseline.irSamples.data(), plugin.savedDesign.irSamples.data());
    for (std::size_t r = 0; r < 8; ++r) {
      EXPECT_EQ(baseline.cabSimPool[r].samples.data(),
                plugin.savedDesign.cabSimPool[r].samples.data());
      EXPECT_EQ(plugin.state.design.cabSimPool[r].samples.data(),
                plugin.savedDesign.cabSimPool[r].samples.data());
    }
  }
}

// An amplifier edit takes the samples as the last full check found them: the same when
// they were, different while they still differ, and looked at again for a new baseline.
TEST(Vorlex, AmplifierEditsTakeTheSamplesAsTheLastFullCheckFoundThem) {
  Vorlex plugin{kit::InstanceInfo{}};
  AmpDesign saved = DesignWithRoomRow(plugin, {1.0, 0.5});
  const auto edit = [&plugin](auto change) {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    change(plugin.state.design);
  };
  plugin.SetSavedDesign(saved);
  edit([&saved](AmpDesign& d) { d = saved; });
  using Check = Vorlex::DirtyCheck;

  // First check after a new baseline: the samples are read even for an amplifier edit.
  edit([](AmpDesign& d) { EditSamples(d.cabSimPool[0].samples, [](auto& s) { s[1] = 0.25; }); });
  plugin.UpdateDirtyFlag(Check::kAmplifierEdit);
  EXPECT_TRUE(plugin.dirty);
  // A knob moved there and back: the samples still differ.
  edit([](AmpDesign& d) { d.knobs[1] += 1.0; });
  plugin.UpdateDirtyFlag(Check::kAmplifierEdit);
  edit([](AmpDesign& d) { d.knobs[1] -= 1.0; });
  plugin.UpdateDirtyFlag(Check::kAmplifierEdit);
  EXPECT_TRUE(plugin.dirty);
  // The samples put back, then a full check: clean, and amplifier edits follow the knob.
  edit([](AmpDesign& d) { EditSamples(d.cabSimPool[0].samples, [](auto& s) { s[1] = 0.5; }); });
  plugin.UpdateDirtyFlag();
  EXPECT_FALSE(plugin.dirty);
  edit([](AmpDesign& d) { d.knobs[1] += 1.0; });
  plugin.UpdateDirtyFlag(Check::kAmplifierEdit);
  EXPECT_TRUE(plugin.dirty);
  edit([](AmpDesign& d) { d.knobs[1] -= 1.0; });
  plugin.UpdateDirtyFlag(Check::kAmplifierEdit);
  EXPECT_FALSE(plugin.dirty);

  // A new baseline with other samples is compared by contents again.
  AmpDesign other = saved;
  EditSamples(other.cabSimPool[0].samples, [](auto& s) { s[0] = -1.0; });
  plugin.SetSavedDesign(other);
  plugin.UpdateDirtyFlag(Check::kAmplifierEdit);
  EXPECT_TRUE(plugin.dirty);
}

TEST(Vorlex, ConstructionThatFailsAfterTheWorkerStartedStopsTheWorker) {
  // Without the stop a joinable thread would reach its destructor and end the process.
  Vorlex::afterWorkerStartForTesting = [] { throw std::runtime_error("late failure"); };
  EXPECT_THROW(Vorlex{kit::InstanceInfo{}}, std::runtime_error);
  Vorlex::afterWorkerStartForTesting = nullptr;
  Vorlex fine{kit::InstanceInfo{}};
  EXPECT_EQ(fine.GetParam(0)->Value(), 0.0);
}

TEST(Vorlex, StateChunkRoundTripAndParameterDefaults) {
  Vorlex a{kit::InstanceInfo{}};
  a.GetParam(0)->Set(1.0);
  {
    std::lock_guard<std::mutex> lock(a.stateMutex);
    a.state.design.name = "Round trip";
  }
  kit::IByteChunk chunk;
  ASSERT_TRUE(a.SerializeState(chunk));

  Vorlex b{kit::InstanceInfo{}};
  EXPECT_EQ(b.UnserializeState(chunk, 0), chunk.Size());
  b.OnRestoreState();
  EXPECT_EQ(b.GetParam(0)->Value(), 1.0);
  {
    std::lock_guard<std::mutex> lock(b.stateMutex);
    EXPECT_EQ(b.state.design.name, "Round trip");
  }
  EXPECT_TRUE(b.savedDesignValid);

  // Without the parameter data the state still restores and the parameter is "off".
  kit::IByteChunk withoutParams;
  withoutParams.PutBytes(chunk.GetData(), chunk.Size() - 8);
  EXPECT_EQ(b.UnserializeState(withoutParams, 0), chunk.Size() - 8);
  EXPECT_EQ(b.GetParam(0)->Value(), 0.0);

  // Parameter data that is cut short refuses the whole state.
  kit::IByteChunk shortParams;
  shortParams.PutBytes(chunk.GetData(), chunk.Size() - 3);
  b.GetParam(0)->Set(1.0);
  EXPECT_EQ(b.UnserializeState(shortParams, 0), -1);
  EXPECT_EQ(b.GetParam(0)->Value(), 1.0);
}

TEST(Vorlex, ARestoredPresetNameCannotLeaveItsFolder) {
  Vorlex a{kit::InstanceInfo{}};
  {
    std::lock_guard<std::mutex> lock(a.stateMutex);
    a.state.workspace.activePresetFilename = "../../elsewhere/Bad.vrx";
    a.state.workspace.activePresetFactory = false;
  }
  kit::IByteChunk chunk;
  ASSERT_TRUE(a.SerializeState(chunk));
  Vorlex b{kit::InstanceInfo{}};
  b.userPresetFolder = "/presets/user";
  ASSERT_GT(b.UnserializeState(chunk, 0), 0);
  b.OnRestoreState();
  EXPECT_EQ(b.presetPath.find(".."), std::string::npos) << b.presetPath;
}

}  // namespace

}  // namespace vorlex
