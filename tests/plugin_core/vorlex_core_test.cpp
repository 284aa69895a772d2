/*
 * Drives the amplifier core through its fixture and checks what reaches the audio side: start-up
 * muting, bypass, clipping, MIDI control, script values, cabinet reuse, rate changes and shutdown.
 * The usual path is to start with a design, change it with EditDesign, post a job with
 * RequestRebuild and wait in RunUntilInstalled before reading the result. The probe exposes the
 * installed job, engines and parameters by reference, so some tests also set a switch through it.
 * Tests that loop over several designs or rates stop and reset the core at the end of a round, so
 * the next one begins with a new start-up.
 */
#include "plugin/vorlex_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "core_fixture.h"
#include "plugin_core/vorlex_core_probe.h"
#include "support/edit_samples.h"

namespace vorlex {

namespace {

using VorlexCoreTest = CoreFixture;

// Samples until the output first leaves exact silence, with a steady input.
long SilentSamplesAtStart(CoreFixture& f, std::vector<double>* firstLoud, double level) {
  // Returns -1 when the left channel stays silent for 20000 blocks, which is 1,280,000 samples. On
  // success firstLoud receives the rest of that block, from the first non-zero sample on, so it
  // holds between 1 and 64 values.
  long position = 0;
  for (int b = 0; b < 20000; ++b) {
    f.Block(64, level);
    for (int i = 0; i < 64; ++i) {
      if (f.out[0][i] != 0.0) {
        if (firstLoud) firstLoud->assign(f.out[0].begin() + i, f.out[0].begin() + 64);
        return position + i;
      }
    }
    position += 64;
  }
  return -1;
}

TEST_F(VorlexCoreTest, StartUpIsSilentForTheWaitThenSettlesAndFadesIn) {
  for (double rate : {44100.0, 48000.0}) {
    SCOPED_TRACE(rate);
    StartWith(DesignWithSingleIR(), rate);
    std::vector<double> loud;
    const long silent = SilentSamplesAtStart(*this, &loud, 0.1);
    const long wait = std::lround(0.05 * rate);
    // At 44.1 kHz the wait is 2205 samples and the window 220.5, which lround takes up to 221; at
    // 48 kHz they are 2400 and 240.
    const long window = std::lround(0.005 * rate);
    EXPECT_GE(silent, wait + window);  // 50 ms of wait, then at least one window
    // At 48 kHz the bounds are 2640 and 2400 + 48000 + 480 + 64 = 50944 samples; the last 64 allow
    // for one block of granularity.
    EXPECT_LE(silent, wait + std::lround(rate) + 2 * window + 64);  // at most the time-out
    EXPECT_EQ(VorlexCoreProbe(*core).startup.fadeInLength, window);
    // The fade-in rises over fadeInLength samples from silence.
    ASSERT_FALSE(loud.empty());
    // A first audible sample near full level would be a click, so it must still be close to
    // silence.
    EXPECT_LT(std::fabs(loud[0]), 0.05);
    core->Stop();
    core.reset();
  }
}

TEST_F(VorlexCoreTest, BypassPassesTheInputThroughTheEditTransition) {
  AmpDesign d = DesignWithSingleIR();
  d.amplifierEnabled = false;
  d.outputGainDb = 12.0;  // not applied in bypass
  StartWith(d);
  Block(64, 0.5);
  // The output must equal the input exactly; the 12 dB trim would have multiplied it by almost 4.
  EXPECT_EQ(out[0][10], 0.5);
  EXPECT_EQ(out[1][10], 0.5);
  EXPECT_EQ(VorlexCoreProbe(*core).startup.phase,
            kPhaseWait);  // bypass does not advance the start-up
  core->PostTransition(kEditTransitionRequest);
  std::vector<double> gains;
  // 80 blocks are 5120 samples, enough for 2400 muted ones, a rise over 2400 more and some at full
  // level. Dividing by the steady input of 0.5 turns the output into the applied gain.
  for (int b = 0; b < 80; ++b) {
    Block(64, 0.5);
    for (int i = 0; i < 64; ++i) gains.push_back(out[1][i] / 0.5);
  }
  for (int i = 0; i < 2400; ++i) ASSERT_EQ(gains[i], 0.0) << i;
  // The rise starts right after the mute: k = 1 reads gains[2400], which is 1/2400, and k = 2400
  // reads gains[4799], which is 1.
  for (int k = 1; k <= 2400; ++k) ASSERT_NEAR(gains[2399 + k], k / 2400.0, 1e-12) << k;
  EXPECT_EQ(gains[4800], 1.0);
  // A steady 0.5 is about -6 dB, so the input meter has to read above -7 in bypass too.
  EXPECT_GT(core->InputMeterDb(), -7.0f);
}

TEST_F(VorlexCoreTest, BypassDuringTheStartUpDoesNotUnmuteTheSettlingChain) {
  StartWith(DesignWithSingleIR());
  Block(64, 0.5);  // first amplified block: muted, waiting
  ASSERT_EQ(VorlexCoreProbe(*core).startup.phase, kPhaseWait);
  VorlexCoreProbe(*core).amplifierEnabled = false;
  core->PostTransition(kEditTransitionRequest);
  // 100 blocks are 6400 samples, more than the 4800 the edit transition takes, so the input must
  // be back at full level in the last sample checked below.
  for (int b = 0; b < 100; ++b) Block(64, 0.5);  // the bypass takes and finishes the fade
  EXPECT_EQ(out[0][63], 0.5);
  VorlexCoreProbe(*core).amplifierEnabled = true;
  long silent = 0;
  // The phase is read before a block runs, so the block in which settling ends is checked for
  // silence as well.
  while (VorlexCoreProbe(*core).startup.phase == kPhaseWait ||
         VorlexCoreProbe(*core).startup.phase == kPhaseSettle) {
    Block(64, 0.5);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[0][i], 0.0) << silent + i;
    silent += 64;
  }
  // The start-up must resume its wait after the bypass instead of counting the bypassed blocks.
  // The count moves in steps of 64, so the smallest passing value is 2432.
  EXPECT_GT(silent, 2400);
}

TEST_F(VorlexCoreTest, OutputIsClippedAndNeverNonFinite) {
  AmpDesign d = DesignWithSingleIR();
  d.outputGainDb = 24.0;
  d.cabSimVolume = kCabSimVolumeMax;
  StartWith(d);
  ASSERT_TRUE(RunUntilInstalled());
  for (int b = 0; b < 2000; ++b) {
    // Full-scale blocks of alternating sign, on top of 24 dB of trim and the highest cabinet
    // volume, push the output hard against the limit.
    Block(64, (b % 2) ? 1.0 : -1.0);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(std::isfinite(out[c][i]));
        ASSERT_LE(std::fabs(out[c][i]), 1.0);
      }
    }
  }
  // Muted output would pass the range checks above without proving anything, so the start-up must
  // be over, and the meter below must show that a real signal came through.
  EXPECT_EQ(VorlexCoreProbe(*core).startup.phase, kPhaseRunning);
  EXPECT_LE(core->OutputMeterDb(), 0.0f);
  EXPECT_GT(core->OutputMeterDb(), -20.0f);
}

TEST_F(VorlexCoreTest, ControlChangeDrivesAScriptBoundControl) {
  AmpDesign d = DesignWithSingleIR();
  d.script = "slider: \"Drive\"\n[cc7]\ngain = x\n";
  d.playerControlValues = {50.0};
  StartWith(d);
  ASSERT_TRUE(RunUntilInstalled());
  EXPECT_EQ(VorlexCoreProbe(*core).appliedParams.knobs[kKnobGain], 50.0);
  struct Step {
    int value;
    double gain;
  };
  // The middle position 64 has to give exactly 50, where a plain 64 * 100 / 127 would give about
  // 50.4; the ends 0 and 127 give 0 and 100.
  for (Step s : {Step{127, 100.0}, Step{64, 50.0}, Step{0, 0.0}}) {
    // Status 0xB3 is a control change on the fourth channel, while later messages use 0xB0, the
    // first; both must move the control, so the channel does not matter.
    core->ProcessMidiMsg(0xB3, 7, static_cast<std::uint8_t>(s.value));
    // The message takes effect in the next processed block, so the knob is read only after one has
    // run.
    Block();
    EXPECT_EQ(VorlexCoreProbe(*core).appliedParams.knobs[kKnobGain], s.gain) << s.value;
  }
  EXPECT_TRUE(VorlexCoreProbe(*core).midiCCSeen[7].load());
  // Other messages change nothing.
  core->ProcessMidiMsg(0xC3, 7, 100);
  core->ProcessMidiMsg(0xB0, 8, 100);
  Block();
  EXPECT_EQ(VorlexCoreProbe(*core).appliedParams.knobs[kKnobGain], 0.0);

  // A rebuild keeps the controller's position, except for the knob just edited, which the
  // next controller message hands back to the script.
  EditDesign([](AmpDesign& design) { design.knobs[kKnobGain] = 30.0; });
  // Naming the knob lets its edited value of 30 win over the script, which would set it to 0 from
  // the controller's position.
  core->RequestRebuild(-1, kKnobGain);
  ASSERT_TRUE(RunUntilInstalled());
  EXPECT_EQ(VorlexCoreProbe(*core).appliedParams.knobs[kKnobGain], 30.0);
  EXPECT_EQ(VorlexCoreProbe(*core).currentJob->playerControlValues[0], 0.0);
  // The knob goes from 30 to 100, so the script is driving it again.
  core->ProcessMidiMsg(0xB0, 7, 127);
  Block();
  EXPECT_EQ(VorlexCoreProbe(*core).appliedParams.knobs[kKnobGain], 100.0);
}

TEST_F(VorlexCoreTest, ControllerMessageBetweenRequestAndInstallIsNotLost) {
  AmpDesign d = DesignWithSingleIR();
  d.script = "slider: \"Drive\"\n[cc7]\ngain = x\n";
  d.playerControlValues = {50.0};
  StartWith(d);
  ASSERT_TRUE(RunUntilInstalled());
  core->ProcessMidiMsg(0xB0, 7, 0);
  Block();
  EXPECT_EQ(VorlexCoreProbe(*core).appliedParams.knobs[kKnobGain], 0.0);

  // The order of these three calls is the point of the test. A job that kept only the position
  // taken at its request would put the gain back to 0 when installed, although the controller
  // already stands at 127.
  core->RequestRebuild(-1, -1);        // takes the controller at 0
  core->ProcessMidiMsg(0xB0, 7, 127);  // then the controller moves
  // Called directly in place of a whole block, so the message is used up while the old job is
  // still the installed one.
  core->ApplyMIDICCToControls();       // and the old job consumes the message
  ASSERT_TRUE(RunUntilInstalled());
  EXPECT_EQ(VorlexCoreProbe(*core).currentJob->playerControlValues[0], 100.0);
  EXPECT_EQ(VorlexCoreProbe(*core).appliedParams.knobs[kKnobGain], 100.0);
}

TEST_F(VorlexCoreTest, ScriptWithAnErrorRebuildsWithTheDesignsOwnValues) {
  AmpDesign d = DesignWithSingleIR();
  // The expression stops after the plus sign, so the script cannot be parsed and must not supply a
  // gain.
  d.script = "slider: \"Drive\"\ngain = x +\n";
  d.knobs[kKnobGain] = 42.0;
  d.outputGainDb = -6.0;
  StartWith(d);
  ASSERT_TRUE(RunUntilInstalled());
  EXPECT_FALSE(VorlexCoreProbe(*core).currentJob->script.error.empty());
  EXPECT_EQ(VorlexCoreProbe(*core).appliedParams.knobs[kKnobGain], 42.0);
  // -6 dB is a factor of about 0.501.
  EXPECT_NEAR(VorlexCoreProbe(*core).outputGain, std::pow(10.0, -6.0 / 20.0), 1e-12);
}

TEST_F(VorlexCoreTest, ScriptDrivenTrimReachesTheAudioThreadThroughTheJob) {
  AmpDesign d = DesignWithSingleIR();
  d.script = "slider: \"Level\"\noutputgain = -40 + x * 0.4\n";
  d.playerControlValues = {25.0};
  d.outputGainDb = 0.0;
  StartWith(d);
  ASSERT_TRUE(RunUntilInstalled());
  // The control at 25 gives -40 + 25 * 0.4 = -30 dB, a factor of about 0.032; the design's own 0
  // dB would have left the gain at 1.
  EXPECT_EQ(VorlexCoreProbe(*core).appliedParams.outputGainDb, -30.0);
  EXPECT_NEAR(VorlexCoreProbe(*core).outputGain, std::pow(10.0, -30.0 / 20.0), 1e-12);
}

TEST_F(VorlexCoreTest, AmplifierOnlyEditKeepsThePreparedCabinet) {
  StartWith(DesignWithSingleIR());
  ASSERT_TRUE(RunUntilInstalled());
  // The engine's address is remembered, because keeping the cabinet means the very same object and
  // not an equal one.
  CabSimEngine* cabinet = VorlexCoreProbe(*core).cabSim;
  const auto snapshot = core->CabSimSnapshot();
  for (int knob = 0; knob < 3; ++knob) {
    EditDesign([knob](AmpDesign& design) { design.knobs[knob] = 10.0 + knob; });
    // The second argument tells the core which knob was edited; the values 10, 11 and 12 show that
    // the edits still arrive while the cabinet stays.
    core->RequestRebuild(-1, knob);
    ASSERT_TRUE(RunUntilInstalled());
    EXPECT_TRUE(VorlexCoreProbe(*core).currentJob->reusesCabinet);
    EXPECT_EQ(VorlexCoreProbe(*core).cabSim, cabinet);
    EXPECT_EQ(core->CabSimSnapshot(), snapshot);
    EXPECT_EQ(VorlexCoreProbe(*core).appliedParams.knobs[knob], 10.0 + knob);
  }
  // Amplifier edits that name no knob compare the cabinet and keep it too.
  EditDesign([](AmpDesign& design) { design.sections[kSectionPreamp2] = false; });
  core->RequestRebuild(-1, -1);
  ASSERT_TRUE(RunUntilInstalled());
  EXPECT_TRUE(VorlexCoreProbe(*core).currentJob->reusesCabinet);
  EXPECT_EQ(VorlexCoreProbe(*core).cabSim, cabinet);
  // A cabinet edit prepares a new engine.
  EditDesign([](AmpDesign& design) {
    design.lpfEnabled = true;
    design.lpfHz = 5000.0;
  });
  core->RequestRebuild(-1, -1);
  ASSERT_TRUE(RunUntilInstalled());
  EXPECT_FALSE(VorlexCoreProbe(*core).currentJob->reusesCabinet);
  // The old engine must be replaced, not changed in place, and the snapshot has to be replaced
  // with it.
  EXPECT_NE(VorlexCoreProbe(*core).cabSim, cabinet);
  EXPECT_TRUE(VorlexCoreProbe(*core).cabSim->lpfEnabled);
  EXPECT_NE(core->CabSimSnapshot(), snapshot);
}

TEST_F(VorlexCoreTest, WhatAJobReplacesIsFreedWithTheRetiredJob) {
  StartWith(DesignWithSingleIR(48000));
  ASSERT_TRUE(RunUntilInstalled());
  struct Edit {
    const char* what;
    std::function<void(AmpDesign&)> apply;
  };
  // A cabinet edit here also gives the design new sample buffers (equal contents), so the
  // old buffer stays alive only as long as something of the replaced cabinet does.
  const auto newBuffer = [](AmpDesign& d) { EditSamples(d.irSamples, [](auto&) {}); };
  const Edit edits[] = {
      {"cabinet",
       [&](AmpDesign& d) {
         d.lpfEnabled = !d.lpfEnabled;
         newBuffer(d);
       }},
      {"oversampling", [](AmpDesign& d) { d.oversampling = d.oversampling == 1 ? 4 : 1; }},
      {"cabinet again",
       [&](AmpDesign& d) {
         d.hpfEnabled = !d.hpfEnabled;
         newBuffer(d);
       }},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    // A weak pointer watches the old buffer without keeping it alive. It is taken before the edit,
    // because afterwards the design already refers to the new buffer.
    std::weak_ptr<const std::vector<double>> oldIR;
    EditDesign([&](AmpDesign& d) { oldIR = d.irSamples.SharedBuffer(); });
    EditDesign(edit.apply);
    core->RequestRebuild(-1, -1);
    ASSERT_TRUE(RunUntilInstalled());
    // The installed job keeps nothing it replaced; the retired one took it along.
    EXPECT_EQ(VorlexCoreProbe(*core).currentJob->replacedCabSim, nullptr);
    // What was replaced has to move to the retired job, otherwise it would live on as long as the
    // installed one.
    EXPECT_EQ(VorlexCoreProbe(*core).currentJob->replacedAmpEngines[0], nullptr);
    // The buffer can only expire once the retired jobs are freed, so this has to come before the
    // check on oldIR.
    core->FreeRetiredJobs();
    const bool cabinetChanged = std::string(edit.what) != "oversampling";
    EXPECT_EQ(core->CabSimSnapshot()->sampleCount,
              VorlexCoreProbe(*core).cabSim->convolver.IRLength());
    // The oversampling edit leaves the samples alone, so the design still holds the buffer and it
    // must not be expected to expire.
    if (cabinetChanged) {
      EXPECT_TRUE(oldIR.expired()) << "the replaced engine's IR is freed";
    }
  }
}

TEST_F(VorlexCoreTest, TheSnapshotFollowsTheInstalledCabinet) {
  StartWith(DesignWithSingleIR(960));
  for (int edit = 0; edit < 6; ++edit) {
    SCOPED_TRACE(edit);
    // The checks at the top of a round look at the edit made in the round before; the first round
    // sees the starting design.
    ASSERT_TRUE(RunUntilInstalled());
    const auto snapshot = core->CabSimSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_GT(snapshot->sampleCount, 0u);
    EXPECT_EQ(snapshot->sampleCount, VorlexCoreProbe(*core).cabSim->convolver.IRLength());
    EXPECT_EQ(snapshot->sampleRate, VorlexCoreProbe(*core).cabSim->hostSampleRate);
    EditDesign([edit](AmpDesign& d) {
      if (edit % 2) {
        // A new cabinet, of another length each time.
        d.truncationEnabled = true;
        // Edits 1, 3 and 5 give 6, 10 and 14 ms.
        d.truncationSeconds = 0.004 + 0.002 * edit;
      } else {
        d.knobs[kKnobGain] = 20.0 + edit;  // the cabinet is kept
      }
    });
    core->RequestRebuild(-1, edit % 2 ? -1 : kKnobGain);
  }
  // The last edit has been requested but not waited for, so this reset arrives while its rebuild
  // may still be under way.
  kitRate = 96000.0;
  core->OnReset(96000.0);
  // No block runs between the reset and this line, so OnReset itself must have published the new
  // snapshot.
  EXPECT_EQ(core->CabSimSnapshot()->sampleRate, 96000.0) << "the re-rated engine's, at once";
}

// The installed cabinet holds the IR once, in its convolver: the single IR's source shares
// the design's buffer, and no prepared or processed copy stays beside the convolver, also
// after the host changed the rate (the engine is then re-prepared on the host's thread).
TEST_F(VorlexCoreTest, TheInstalledCabinetKeepsNoCopyOfItsIR) {
  struct Case {
    const char* name;
    AmpDesign design;
    bool single;
  };
  for (const Case& c : {Case{"single IR", DesignWithSingleIR(4800), true},
                        Case{"single IR at 44.1 kHz", DesignWithSingleIR(4410, 44100.0), true},
                        Case{"pool", DesignWithPool(4800), false}}) {
    SCOPED_TRACE(c.name);
    StartWith(c.design);
    for (double rate : {48000.0, 96000.0}) {
      SCOPED_TRACE(rate);
      if (rate != kitRate) {
        kitRate = rate;
        core->OnReset(rate);
        EXPECT_EQ(VorlexCoreProbe(*core).cabSim->preparedIR, nullptr) << "re-prepared at once";
      }
      ASSERT_TRUE(RunUntilInstalled());
      // The reference is taken only after the install, since a job may replace the engine the
      // probe pointed at before.
      const CabSimEngine& engine = *VorlexCoreProbe(*core).cabSim;
      EXPECT_TRUE(engine.HoldsIR());
      EXPECT_EQ(engine.preparedIR, nullptr);
      EXPECT_TRUE(engine.processedIR.empty());
      if (c.single) {
        // The design is shared state, so it is read under its mutex. Equal data pointers prove
        // that engine and design use one buffer, which equal contents would not.
        std::lock_guard<std::mutex> lock(stateMutex);
        EXPECT_EQ(engine.sourceIR.data(), state.design.irSamples.data());
      } else {
        EXPECT_TRUE(engine.sourceIR.empty());
      }
      EXPECT_EQ(core->CabSimSnapshot()->sampleCount, engine.convolver.IRLength());
    }
    core->Stop();
    core.reset();
  }
}

TEST_F(VorlexCoreTest, PoolThatFailsToEvaluateLeavesNoCabinet) {
  AmpDesign d = DesignWithPool();
  d.cabSimPool[0].inputIndex = 0;  // a row feeding itself cannot be evaluated
  StartWith(d);
  ASSERT_TRUE(RunUntilInstalled());
  ASSERT_NE(VorlexCoreProbe(*core).cabSim, nullptr);
  // Either form counts as having no IR. A working cabinet has no prepared IR left beside its
  // convolver either, so it is the snapshot's message below that tells this failure apart.
  EXPECT_TRUE(!VorlexCoreProbe(*core).cabSim->preparedIR ||
              VorlexCoreProbe(*core).cabSim->preparedIR->empty());
  EXPECT_EQ(core->CabSimSnapshot()->error, "IR pool graph contains an invalid input");
  Block(64, 0.1);  // the cabinet step is skipped, nothing breaks
}

TEST_F(VorlexCoreTest, ACabinetThatCannotBePreparedKeepsItsMessageAcrossRebuilds) {
  // Samples so small that normalising them would need an infinite gain.
  AmpDesign d = DesignWithPool();
  // 8.6e-322 is a subnormal number whose reciprocal, about 1.2e321, is beyond the largest double
  // and becomes infinite.
  d.cabSimPool[0].samples = std::vector<double>(d.cabSimPool[0].samples.size(), 8.6e-322);
  d.cabSimPool[0].skipNormalization = false;
  // Starting from a pool that prepares well shows an empty message first, so the later one must
  // come from the edit.
  StartWith(DesignWithPool());
  ASSERT_TRUE(RunUntilInstalled());
  EXPECT_EQ(core->CabSimSnapshot()->error, "");
  EditDesign([&](AmpDesign& design) { design.cabSimPool = d.cabSimPool; });
  core->RequestRebuild(-1, -1);
  ASSERT_TRUE(RunUntilInstalled());
  EXPECT_EQ(core->CabSimSnapshot()->error, "IR level is too low to normalize safely");
  // An amplifier edit keeps the cabinet, and its message with it.
  EditDesign([](AmpDesign& design) { design.knobs[kKnobBass] = 70.0; });
  core->RequestRebuild(-1, kKnobBass);
  ASSERT_TRUE(RunUntilInstalled());
  EXPECT_EQ(core->CabSimSnapshot()->error, "IR level is too low to normalize safely");
  Block(64, 0.1);
}

TEST_F(VorlexCoreTest, HostRateChangeRebuildsTheCabinetForTheNewRate) {
  struct Case {
    const char* name;
    AmpDesign design;
  };
  for (const Case& c : {Case{"single IR", DesignWithSingleIR()}, Case{"pool", DesignWithPool()}}) {
    SCOPED_TRACE(c.name);
    StartWith(c.design, 44100.0);
    ASSERT_TRUE(RunUntilInstalled());
    EXPECT_EQ(core->CabSimSnapshot()->sampleRate, 44100.0);
    const std::size_t oldLength = core->CabSimSnapshot()->sampleCount;

    // An edit in flight while the host stops and resets at a new rate.
    EditDesign([](AmpDesign& design) { design.knobs[kKnobBass] = 80.0; });
    core->RequestRebuild(-1, kKnobBass);
    kitRate = 96000.0;
    core->OnReset(96000.0);
    ASSERT_TRUE(RunUntilInstalled());
    EXPECT_EQ(core->CabSimSnapshot()->sampleRate, 96000.0);
    EXPECT_EQ(VorlexCoreProbe(*core).cabSim->hostSampleRate, 96000.0);
    // Going from 44.1 to 96 kHz lengthens an IR about 2.18 times: 441 samples would become 960,
    // well above the bound of 832. Without resampling the length would stay at 441 and fail.
    EXPECT_GT(core->CabSimSnapshot()->sampleCount, oldLength * 2 - 50);
    // The knob edit was requested at the old rate and must survive the reset.
    EXPECT_EQ(VorlexCoreProbe(*core).appliedParams.knobs[kKnobBass], 80.0);
    EXPECT_EQ(VorlexCoreProbe(*core).appliedSampleRate, 96000.0);
    EXPECT_EQ(VorlexCoreProbe(*core).ampEngines[0]->sampleRate, 96000.0);

    // The same rate again changes nothing.
    const std::uint64_t posted = core->PostedSequence();
    core->OnReset(96000.0);
    EXPECT_EQ(core->PostedSequence(), posted);
    core->Stop();
    core.reset();
  }
}

TEST_F(VorlexCoreTest, ToneStackPositionOutsideItsRangeReachesTheEnginesClamped) {
  StartWith(DesignWithSingleIR());
  ASSERT_TRUE(RunUntilInstalled());
  ParamBlock p = VorlexCoreProbe(*core).appliedParams;
  p.toneStackPosition = 0;
  // The block is applied directly, without a job, because the out-of-range position is what
  // matters: 0 must arrive as 1, and 7 below as 4.
  core->ApplyParamBlock(p);
  EXPECT_EQ(VorlexCoreProbe(*core).ampEngines[0]->toneStackPosition, 1);
  EXPECT_EQ(VorlexCoreProbe(*core).ampEngines[1]->toneStackPosition, 1);
  p.toneStackPosition = 7;
  core->ApplyParamBlock(p);
  EXPECT_EQ(VorlexCoreProbe(*core).ampEngines[0]->toneStackPosition, 4);
}

TEST_F(VorlexCoreTest, StopWhileTheWorkerPreparesJoinsWithoutLeaks) {
  // A long IR gives the worker enough to do that the stop is likely to catch it in the middle of
  // preparing.
  StartWith(DesignWithPool(192000));
  for (int i = 0; i < 5; ++i) {
    // The row gain changes from one request to the next, so these edits call for a new cabinet
    // instead of keeping the old one.
    EditDesign([i](AmpDesign& design) { design.cabSimPool[0].gainDb = -i; });
    core->RequestRebuild(-1, -1);
  }
  core->Stop();  // ASan's leak check covers the jobs in flight
  core.reset();
}

}  // namespace

}  // namespace vorlex
