// The editor's actions against the running plug-in: MIDI controllers with the editor open,
// the transition posted before anything the audio thread could hear, and a state restore
// while text entries are open.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "editor/vorlex_gui_control.h"
#include "kit/core/plugin_module.h"
#include "kit/graphics/graphics.h"
#include "plugin/editor_attachment.h"
#include "plugin/transition_gain.h"
#include "plugin/vorlex.h"
#include "plugin_core/vorlex_core_probe.h"

namespace vorlex {

namespace {

using namespace std::chrono_literals;

class CountingHostLink : public kit::IPluginHostLink {
 public:
  void BeginInformHostOfParamChange(int) override { ++begins; }
  void InformHostOfParamChange(int, double) override {}
  void EndInformHostOfParamChange(int) override {}
  int begins = 0;
};

constexpr int kBlock = 480;  // 10 ms at 48 kHz

class EditorOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin.editorResourceFolder = VORLEX_TEST_RESOURCES;
    plugin.SetChannelsConnected(1, 2);
    plugin.SetSampleRate(48000.0);
    plugin.OnReset();
    graphics = kit::MakeEditor(plugin, 0, 0);
    ASSERT_TRUE(graphics);
    plugin.EditorOpened(graphics.get());
    ASSERT_NE(plugin.editor, nullptr);
  }
  void TearDown() override {
    plugin.SetHostLink(nullptr);
    if (graphics) {
      plugin.EditorClosing();
      graphics.reset();
    }
  }

  // One 10 ms block of a 220 Hz sine; returns the output's peak.
  double Block() {
    double* in[] = {input.data()};
    double* out[] = {left.data(), right.data()};
    for (int i = 0; i < kBlock; ++i) {
      input[static_cast<std::size_t>(i)] =
          0.3 * std::sin(2.0 * M_PI * 220.0 * double(frame++) / 48000.0);
    }
    std::copy(input.begin(), input.end(), left.begin());
    plugin.ProcessBlock(in, out, kBlock);
    double peak = 0.0;
    for (int i = 0; i < kBlock; ++i)
      peak = std::max(peak, std::fabs(left[static_cast<std::size_t>(i)]));
    return peak;
  }

  // Blocks until every posted job is installed and the output plays (start-up and
  // transitions over).
  void Settle() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int loud = 0;
    while (loud < 20 && std::chrono::steady_clock::now() < deadline) {
      const bool installed = plugin.core.InstalledSequence() == plugin.core.PostedSequence();
      const double peak = Block();
      loud = installed && peak > 1e-3 ? loud + 1 : 0;
      if (!installed) std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(loud, 20) << "the output never settled";
  }

  Vorlex plugin{kit::InstanceInfo{}};
  std::unique_ptr<kit::IGraphics> graphics;
  std::vector<double> input = std::vector<double>(kBlock), left = std::vector<double>(kBlock),
                      right = std::vector<double>(kBlock);
  std::uint64_t frame = 0;
};

TEST_F(EditorOpen, AControllerSweepPlaysWithoutGapsAndOnlyMovesWhatTheEditorShows) {
  plugin.editor->callbacks.OnScriptChanged("slider: \"Drive\"\n[cc7]\ngain = x\n");
  Settle();
  CountingHostLink link;
  plugin.SetHostLink(&link);
  const std::uint64_t posted = plugin.core.PostedSequence();
  const bool dirtyBefore = plugin.dirty;

  // One message every 10 ms for 2 s, up and down over the upper half of the range, with
  // an idle tick of the editor after every block.
  int quietBlocks = 0, last = 0;
  for (int step = 0; step < 200; ++step) {
    last = 64 + (step % 128 < 64 ? step % 64 : 63 - step % 64);
    plugin.ProcessMidiMsg(kit::IMidiMsg::Make(0, kit::IMidiMsg::kControlChange, 0, 7, last));
    if (Block() < 1e-3) ++quietBlocks;
    plugin.OnIdle();
  }
  EXPECT_EQ(quietBlocks, 0);
  EXPECT_EQ(plugin.core.PostedSequence(), posted);  // no rebuild
  EXPECT_EQ(link.begins, 0);                        // the host sees no edit
  EXPECT_EQ(plugin.dirty, dirtyBefore);
  const double shown = std::round(last * 100.0 / 127.0);
  ASSERT_EQ(plugin.editor->model.playerControlValues.size(), 1u);
  EXPECT_EQ(plugin.editor->model.playerControlValues[0], shown);
  EXPECT_EQ(plugin.editor->model.effectiveKnobs[kKnobGain], shown);
  EXPECT_EQ(VorlexCoreProbe(plugin.core).appliedParams.knobs[kKnobGain], shown);  // the sound
}

TEST_F(EditorOpen, PollMIDICCShowsEachControllerMessageOnce) {
  // Drive on cc7, a three-way switch on cc9, a slider on no controller.
  plugin.editor->callbacks.OnScriptChanged(
      "slider: \"Drive\"\n[cc7]\ngain = x\nswitch, 3: \"Mode\"\n[cc9]\nslider: \"Level\"\n");
  VorlexGUIControl& editor = *plugin.editor;
  ASSERT_EQ(editor.model.playerControlValues, (std::vector<double>{50, 0, 50}));
  struct Step {
    int cc, value;
    std::vector<double> shown;
  } steps[] = {
      {7, 127, {100, 0, 50}}, {9, 43, {100, 1, 50}}, {9, 127, {100, 2, 50}},
      {7, 0, {0, 2, 50}},     {8, 127, {0, 2, 50}},  // a controller nothing listens to
  };
  for (const Step& s : steps) {
    plugin.ProcessMidiMsg(kit::IMidiMsg::Make(0, kit::IMidiMsg::kControlChange, 0, s.cc, s.value));
    plugin.OnIdle();
    EXPECT_EQ(editor.model.playerControlValues, s.shown) << "cc" << s.cc << " = " << s.value;
  }
  // A message already seen is not applied again over a value the user set since.
  editor.model.playerControlValues[0] = 30;
  plugin.OnIdle();
  EXPECT_EQ(editor.model.playerControlValues[0], 30);
  std::lock_guard<std::mutex> lock(plugin.stateMutex);
  EXPECT_EQ(plugin.state.workspace.playerControlValues, (std::vector<double>{50, 0, 50}));
}

TEST_F(EditorOpen, PollMIDICCWaitsWhileTheScriptHasAParseError) {
  const std::string valid = "slider: \"Drive\"\n[cc7]\ngain = x\n";
  VorlexGUIControl& editor = *plugin.editor;
  editor.callbacks.OnScriptChanged(valid);
  ASSERT_EQ(editor.model.playerControlValues, (std::vector<double>{50}));
  // The parser keeps the control declared before the error; the editor shows no list then.
  editor.callbacks.OnScriptChanged(valid + "no such line\n");
  ASSERT_FALSE(editor.model.parsedScript.error.empty());
  ASSERT_EQ(editor.model.parsedScript.controls.size(), 1u);
  const std::vector<double> before = editor.model.playerControlValues;
  plugin.ProcessMidiMsg(kit::IMidiMsg::Make(0, kit::IMidiMsg::kControlChange, 0, 7, 127));
  plugin.OnIdle();
  EXPECT_EQ(editor.model.playerControlValues, before);
  // The message was not consumed: once the script is mended it moves the control.
  editor.callbacks.OnScriptChanged(valid);
  plugin.OnIdle();
  EXPECT_EQ(editor.model.playerControlValues, (std::vector<double>{100}));
}

// Whether the edit transition was already waiting when each rebuild request was posted.
std::vector<bool>* transitionAtRebuild = nullptr;
void RecordTransitionAtRebuild(Vorlex& plugin) {
  transitionAtRebuild->push_back(VorlexCoreProbe(plugin.core).transition.request.load() ==
                                 kEditTransitionRequest);
}

TEST_F(EditorOpen, TheTransitionIsWaitingBeforeTheRebuildIsPosted) {
  // The design has no IR pool: the worker prepares its jobs fastest.
  Settle();
  std::vector<bool> seen;
  transitionAtRebuild = &seen;
  Vorlex::afterRebuildRequestForTesting = RecordTransitionAtRebuild;
  const EditorCallbacks& c = plugin.editor->callbacks;
  std::array<std::uint8_t, 11> stage{};
  std::array<std::uint8_t, 16> toneStack{};
  std::array<std::uint8_t, 13> powerAmp{};
  const std::function<void()> edits[] = {
      [&] { c.OnSectionEnabledChanged(1, false); }, [&] { c.OnOversamplingChanged(2); },
      [&] { c.OnPreampStageDNASet(0, stage); },     [&] { c.OnToneStackDNASet(toneStack); },
      [&] { c.OnPowerAmpDNASet(powerAmp); },        [&] { c.OnPreampStageCopied(2, 1); },
      [&] { c.OnUserControlValueChanged(0, 10); },
  };
  c.OnScriptChanged("slider: \"Drive\"\ngain = x\n");  // a control to set; no transition
  for (const auto& edit : edits) {
    VorlexCoreProbe(plugin.core).transition.request.store(0);  // as the audio thread takes it
    edit();
  }
  Vorlex::afterRebuildRequestForTesting = nullptr;
  // The script posts no transition; each edit after it waits for its own.
  EXPECT_EQ(seen, (std::vector<bool>{false, true, true, true, true, true, true, true}));
}

TEST_F(EditorOpen, TheAmplifierSwitchFlipsOnlyAfterTheTransitionWaits) {
  Settle();
  VorlexCoreProbe(plugin.core).transition.request.store(0);
  std::atomic<bool> pendingWhenFlipped{false}, flipped{false};
  {
    // With the state lock held here, the callback stops at its design write: whatever it
    // did before that, the audio thread could already see.
    std::unique_lock<std::mutex> lock(plugin.stateMutex);
    std::thread gui([&] { plugin.editor->callbacks.OnAmplifierEnabledChanged(false); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (plugin.core.AmplifierEnabled() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    flipped = !plugin.core.AmplifierEnabled();
    pendingWhenFlipped =
        VorlexCoreProbe(plugin.core).transition.request.load() == kEditTransitionRequest;
    lock.unlock();
    gui.join();
  }
  EXPECT_TRUE(flipped);
  EXPECT_TRUE(pendingWhenFlipped);
}

TEST_F(EditorOpen, ARestoreWithOpenEntriesDropsThemWithoutDeadlock) {
  kit::IByteChunk chunk;
  {
    Vorlex source{kit::InstanceInfo{}};
    {
      std::lock_guard<std::mutex> lock(source.stateMutex);
      source.state.design.inputGainDb = -7.0;
      source.state.design.outputGainDb = -3.0;
      source.state.workspace.playerView = false;
    }
    ASSERT_TRUE(source.SerializeState(chunk));
  }
  VorlexGUIControl& editor = *plugin.editor;
  // A gain box and a TRIM cell, both open with typed text.
  editor.header.numericEntryIndex = 0;
  editor.header.numericEntryText = "5";
  editor.composer.rowTrimEntryActive = true;
  editor.composer.rowTrimEntryRow = 0;
  editor.composer.rowTrimEntryText = "-3";
  ASSERT_EQ(plugin.UnserializeState(chunk, 0), chunk.Size());

  auto restored = std::async(std::launch::async, [&] { plugin.OnRestoreState(); });
  if (restored.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << "OnRestoreState did not return: deadlock";
    std::_Exit(1);  // the stuck thread cannot be joined
  }
  restored.get();
  EXPECT_EQ(editor.header.numericEntryIndex, -1);
  EXPECT_FALSE(editor.composer.rowTrimEntryActive);
  EXPECT_EQ(editor.model.inputGainDb, -7.0);  // the restored value, not the typed one
  EXPECT_EQ(editor.model.outputGainDb, -3.0);
  EXPECT_FALSE(editor.model.playerView);
  std::lock_guard<std::mutex> lock(plugin.stateMutex);
  EXPECT_EQ(plugin.state.design.inputGainDb, -7.0);
}

}  // namespace

}  // namespace vorlex
