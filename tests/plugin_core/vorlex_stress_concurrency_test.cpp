// The whole plug-in object under load from four threads at once, as a host and its user
// produce it: the editor's thread edits the design and posts rebuilds and transitions, the
// audio thread processes 64-sample blocks, a MIDI source moves a script-bound control and
// the host saves the state. In the end the last posted job is installed, the saved state
// restores, and the sanitizer trees find no race and no leak.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "plugin/vorlex.h"
#include "plugin_core/vorlex_core_probe.h"

namespace vorlex {

namespace {

TEST(VorlexStressTest, EditorAudioMidiAndSavingThreadsTogether) {
  auto plugin = std::make_unique<Vorlex>(kit::InstanceInfo{});
  plugin->SetChannelsConnected(1, 2);
  plugin->SetSampleRate(48000.0);
  plugin->OnReset();
  {
    std::lock_guard<std::mutex> lock(plugin->stateMutex);
    AmpDesign& d = plugin->state.design;
    d.script =
        "slider: \"Drive\"\n[cc7]\ngain = x\nswitch, 3: \"Voice\"\n[cc9]\npreamp2 = 0, 1, 1\n";
    d.playerControlValues = {50.0, 0.0};
    plugin->state.workspace.playerControlValues = {50.0, 0.0};
    std::vector<double> ir(2400, 0.0);
    for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = 1.0 / (1.0 + i);
    d.irSamples = std::move(ir);
    d.sampleRate = 48000.0;
    d.bitDepth = 24;
    d.hasCabSimIR = true;
    d.cabSimEnabled = true;
  }
  plugin->RequestRebuild(-1, -1);

  std::atomic<bool> editsDone{false};
  std::atomic<bool> stop{false};
  std::atomic<int> saveFailures{0};
  std::atomic<long> saves{0};

  std::thread audio([&] {
    std::vector<double> input(64), left(64), right(64);
    double* inputs[] = {input.data()};
    double* outputs[] = {left.data(), right.data()};
    double phase = 0.0;
    while (!stop.load()) {
      for (double& x : input) x = 0.3 * std::sin(phase += 0.05);
      plugin->ProcessBlock(inputs, outputs, 64);
    }
  });
  std::thread midi([&] {
    for (int v = 0; !editsDone.load(); ++v) {
      plugin->ProcessMidiMsg(kit::IMidiMsg::ControlChange(0, v % 16, 7, v % 128));
      plugin->ProcessMidiMsg(kit::IMidiMsg::ControlChange(0, 0, 9, (v * 7) % 128));
      std::this_thread::yield();
    }
  });
  std::thread saver([&] {
    // At least one save, even when the edits are over before this thread first runs.
    do {
      kit::IByteChunk chunk;
      if (!plugin->SerializeState(chunk)) ++saveFailures;
      ++saves;
    } while (!editsDone.load());
  });
  std::thread editor([&] {
    // The 600 edits take a few milliseconds: without waiting, a busy machine may run them all
    // before the saver's first turn, and the saves would never meet an edit.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (saves.load() == 0 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::yield();
    std::minstd_rand random(3);
    for (int i = 0; i < 600; ++i) {
      const int kind = static_cast<int>(random() % 4);
      {
        std::lock_guard<std::mutex> lock(plugin->stateMutex);
        AmpDesign& d = plugin->state.design;
        switch (kind) {
          case 0:
            d.knobs[random() % kAmpKnobCount] = static_cast<double>(random() % 101);
            break;
          case 1:
            d.dna[random() % kAmpDNASize] = static_cast<std::uint8_t>(random());
            break;
          case 2:
            d.lpfEnabled = !d.lpfEnabled;
            break;
          default:
            d.outputGainDb = -static_cast<double>(random() % 12);
            break;
        }
      }
      plugin->RequestRebuild(-1, kind == 0 ? 0 : -1);
      if (i % 5 == 0) plugin->core.PostTransition(kEditTransitionRequest);
      if (i % 50 == 0) plugin->UpdateDirtyFlag();
    }
    // The edits can end before the saver is first scheduled; it must save at least once
    // while they (and the MIDI thread) still run.
    while (saves.load() == 0) std::this_thread::yield();
    editsDone = true;
  });

  editor.join();
  midi.join();
  saver.join();
  for (long i = 0; plugin->core.InstalledSequence() != plugin->core.PostedSequence(); ++i) {
    ASSERT_LT(i, 100000000) << "the last job never arrived";
    std::this_thread::yield();
  }
  stop = true;
  audio.join();
  EXPECT_EQ(saveFailures.load(), 0);
  EXPECT_GT(saves.load(), 0);

  // The final state saves and restores into a second instance.
  kit::IByteChunk chunk;
  ASSERT_TRUE(plugin->SerializeState(chunk));
  Vorlex other{kit::InstanceInfo{}};
  EXPECT_EQ(other.UnserializeState(chunk, 0), chunk.Size());
  other.OnRestoreState();
  plugin.reset();  // destruction with the worker idle and jobs retired
}

// Hosts may restore a project while the audio thread keeps processing.
TEST(VorlexStressTest, RestoresWhileTheAudioThreadProcesses) {
  Vorlex plugin{kit::InstanceInfo{}};
  plugin.SetChannelsConnected(1, 2);
  plugin.SetSampleRate(44100.0);
  plugin.OnReset();
  std::vector<kit::IByteChunk> chunks(2);
  for (int k = 0; k < 2; ++k) {
    {
      std::lock_guard<std::mutex> lock(plugin.stateMutex);
      plugin.state.design.amplifierEnabled = k == 0;
      plugin.state.design.outputGainDb = -3.0 * k;
      plugin.state.design.script = k ? "slider: \"A\"\n[cc1]\nbass = x\n" : "";
    }
    ASSERT_TRUE(plugin.SerializeState(chunks[k]));
  }
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<double> input(64, 0.01), left(64), right(64);
    double* inputs[] = {input.data()};
    double* outputs[] = {left.data(), right.data()};
    for (int v = 0; !stop.load(); ++v) {
      plugin.ProcessMidiMsg(kit::IMidiMsg::ControlChange(0, 0, 1, v % 128));
      plugin.ProcessBlock(inputs, outputs, 64);
    }
  });
  for (int i = 0; i < 60; ++i) {
    const kit::IByteChunk& chunk = chunks[i % 2];
    ASSERT_EQ(plugin.UnserializeState(chunk, 0), chunk.Size());
    plugin.OnRestoreState();
    kit::IByteChunk saved;
    ASSERT_TRUE(plugin.SerializeState(saved));
  }
  VorlexCoreProbe(plugin.core).amplifierEnabled =
      true;  // so the audio thread installs the last job
  for (long i = 0; plugin.core.InstalledSequence() != plugin.core.PostedSequence(); ++i) {
    ASSERT_LT(i, 100000000);
    std::this_thread::yield();
  }
  stop = true;
  audio.join();
}

}  // namespace

}  // namespace vorlex
