// An editor thread posting edits, an audio thread processing 64-sample blocks, a MIDI
// thread moving a script-bound control and a saving thread writing the state document, all
// at once. In the end the last posted job is the one installed; the sanitizer trees check
// the races and the leaks.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "core_fixture.h"
#include "plugin/state_chunk.h"
#include "plugin_core/vorlex_core_probe.h"

namespace vorlex {

namespace {

using CoreStressTest = CoreFixture;

TEST_F(CoreStressTest, EditorAudioMidiAndSaveThreadsTogether) {
  AmpDesign d = DesignWithSingleIR(960);
  d.script = "slider: \"Drive\"\n[cc7]\ngain = x\nslider: \"Level\"\noutputgain = -20 + x * 0.2\n";
  d.playerControlValues = {50.0, 50.0};
  StartWith(d);

  std::atomic<bool> editsDone{false};
  std::atomic<bool> stop{false};
  std::atomic<long> saves{0};
  std::atomic<long> blocks{0};

  std::thread audio([&] {
    std::vector<double> input(64), left(64), right(64);
    double* inputs[] = {input.data()};
    double* outputs[] = {left.data(), right.data()};
    std::minstd_rand random(1);
    while (!stop.load()) {
      for (double& x : input) x = (static_cast<double>(random() % 2000) - 1000.0) / 4000.0;
      core->ProcessBlock(inputs, outputs, 64, 1, 2, 48000.0);
      ++blocks;
      // The editor's meter poll.
      (void)core->InputMeterDb();
      (void)core->CabSimSnapshot();
    }
  });
  std::thread midi([&] {
    int v = 0;
    while (!editsDone.load()) {
      core->ProcessMidiMsg(0xB0, 7, static_cast<std::uint8_t>(v++ % 128));
      std::this_thread::yield();
    }
  });
  std::thread saver([&] {
    while (!editsDone.load()) {
      const auto text = MakeStateDocumentText(stateMutex, state, core->MIDICCWordsForState(),
                                              core->MIDICCSeenForState());
      ASSERT_TRUE(text);
      ++saves;
    }
  });
  std::thread editor([&] {
    // On a busy machine the edits could all run before the saver's first turn.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (saves.load() == 0 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::yield();
    std::minstd_rand random(2);
    for (int i = 0; i < 1500; ++i) {
      const int kind = static_cast<int>(random() % 5);
      EditDesign([&](AmpDesign& x) {
        switch (kind) {
          case 0:
            x.knobs[random() % kAmpKnobCount] = static_cast<double>(random() % 101);
            break;
          case 1:
            x.dna[random() % kAmpDNASize] = static_cast<std::uint8_t>(random());
            break;
          case 2:
            x.sections[random() % kAmpSectionCount] = random() % 2;
            break;
          case 3:
            x.hpfEnabled = !x.hpfEnabled;
            break;
          default:
            x.outputGainDb = -static_cast<double>(random() % 12);
            break;
        }
      });
      if (i % 7 == 0) core->ClearMIDICCSeen(7);
      core->RequestRebuild(-1, kind == 0 ? 0 : -1);
      if (i % 3 == 0) core->PostTransition(kEditTransitionRequest);
      std::this_thread::yield();
    }
    editsDone = true;
  });

  editor.join();
  midi.join();
  saver.join();
  for (long i = 0; core->InstalledSequence() != core->PostedSequence(); ++i) {
    ASSERT_LT(i, 100000000) << "the last job never arrived";
    std::this_thread::yield();
  }
  stop = true;
  audio.join();
  EXPECT_EQ(VorlexCoreProbe(*core).currentJob->sequence, core->PostedSequence());
  EXPECT_GT(saves.load(), 0);
  EXPECT_GT(blocks.load(), 0);
  core->FreeRetiredJobs();
  core->Stop();
}

}  // namespace

}  // namespace vorlex
