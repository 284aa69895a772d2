// The editor's callbacks as the editor calls them: per group, a table of calls with the
// value the design or workspace then holds and which follow-up steps ran (R rebuild
// request, T edit transition, P host parameter toggle, D dirty check).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "plugin/editor_attachment.h"
#include "plugin/transition_gain.h"
#include "plugin/vorlex.h"
#include "plugin_core/vorlex_core_probe.h"
#include "settings/temp_folder.h"
#include "ui/editor_callbacks.h"

namespace vorlex {

namespace {

// Drives the editor's callbacks directly against a real plug-in instance, with no editor window
// and no audio running. The fixture clears four traces, makes one call and reads which of them
// moved, then a row's own reader fetches the stored value under the state lock. Rows of a table
// run in order on one plug-in, so a row often depends on what earlier rows left behind. Two tests
// use no table: one follows the controller takeover flags in the core, the other checks that the
// callbacks and hooks are set and what some of them return.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Counts the start of a host gesture only. Run just asks whether one took place, so a call that
// toggles twice looks the same as one that toggles once.
class CountingHostLink : public kit::IPluginHostLink {
 public:
  void BeginInformHostOfParamChange(int) override { ++begins; }
  void InformHostOfParamChange(int, double) override {}
  void EndInformHostOfParamChange(int) override {}
  int begins = 0;
};

struct Steps {
  bool r = false, t = false, p = false, d = false;
  bool operator==(const Steps&) const = default;
};
// The braces fill r, t, p, d in that order, so {true, false, true, true} reads as "RPD".
const Steps kNone{};
const Steps kRPD{true, false, true, true};
const Steps kRTPD{true, true, true, true};
const Steps kPD{false, false, true, true};
const Steps kP{false, false, true, false};
const Steps kTPD{false, true, true, true};

// Tables compare this text instead of the flags, so a failure prints "RTPD" against "RPD". The
// letters come in a fixed order, hence equal steps give equal text, and "-" keeps "no step"
// visible in the message.
std::string StepsText(const Steps& s) {
  std::string text;
  if (s.r) text += "R";
  if (s.t) text += "T";
  if (s.p) text += "P";
  if (s.d) text += "D";
  return text.empty() ? "-" : text;
}

// One table row. An empty call skips the step check, so steps is then ignored; an empty stored
// skips the value check, so expected is then ignored. The rows for refused indices use the latter,
// having no element to read.
struct Case {
  const char* what;
  std::function<void(const EditorCallbacks&)> call;
  // Runs with stateMutex already held by RunTable, so a reader must not lock it again: the mutex
  // is not recursive.
  std::function<double(const PluginState&)> stored;
  double expected;
  Steps steps;
};

class EditorCallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override { plugin.SetHostLink(&link); }
  // link is declared after plugin and so destroyed before it. Detaching here keeps the plug-in
  // from holding a pointer to a dead link while it shuts down.
  void TearDown() override { plugin.SetHostLink(nullptr); }

  // Runs one call and tells which steps it took. D is seen through a baseline that differs
  // from the design only by its name: a dirty check that runs turns the flag on.
  Steps Run(const std::function<void(const EditorCallbacks&)>& call) {
    AmpDesign baseline;
    {
      // The lock covers only the copy. A callback takes stateMutex itself to write the design, so
      // holding it across the call would deadlock.
      std::lock_guard<std::mutex> lock(plugin.stateMutex);
      baseline = plugin.state.design;
    }
    baseline.name += " (baseline)";
    plugin.SetSavedDesign(baseline);
    // Cleared after the baseline is set, so a true flag at the end can only come from the call.
    plugin.dirty = false;
    // No audio block is processed in this fixture, so nothing else takes the request back. Without
    // this reset the transition of "section 2 off" would still be there for "section 2 off again",
    // which expects RPD.
    VorlexCoreProbe(plugin.core).transition.request.store(0);
    link.begins = 0;
    // The sequence is compared before and after rather than counted: any difference means at least
    // one rebuild was posted.
    const std::uint64_t posted = plugin.core.PostedSequence();
    call(callbacks);
    Steps s;
    s.r = plugin.core.PostedSequence() != posted;
    s.t = VorlexCoreProbe(plugin.core).transition.request.load() == kEditTransitionRequest;
    s.p = link.begins > 0;
    s.d = plugin.dirty;
    return s;
  }

  void RunTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      if (c.call) {  // a row without a call checks one more value of the previous call
        const Steps steps = Run(c.call);
        EXPECT_EQ(StepsText(steps), StepsText(c.steps)) << c.what;
      }
      if (c.stored) {
        // Locked anew after Run has returned, for the reader only.
        std::lock_guard<std::mutex> lock(plugin.stateMutex);
        const double v = c.stored(plugin.state);
        // NaN is unequal even to itself, so an expected NaN needs its own test.
        if (std::isnan(c.expected)) {
          EXPECT_TRUE(std::isnan(v)) << c.what;
        } else {
          // Allows a few units in the last place, which computed gains such as 15.8489... need;
          // whole numbers still have to match.
          EXPECT_DOUBLE_EQ(v, c.expected) << c.what;
        }
      }
    }
  }

  // The player-view callback writes the settings file: into a folder of the test's own.
  TempFolder config;
  // Declared before plugin, so the variable is set when the plug-in is constructed and both it and
  // the folder outlive the plug-in.
  ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
  Vorlex plugin{kit::InstanceInfo{}};
  CountingHostLink link;
  // Built from plugin, so it has to stay below it in the declaration order.
  EditorCallbacks callbacks = MakeEditorCallbacks(plugin);
};

// Widens the byte to the double that a row compares. The caller holds stateMutex.
double Dna(const PluginState& s, int i) {
  return s.design.dna[static_cast<std::size_t>(i)];
}

TEST_F(EditorCallbacksTest, SoundOfTheAmplifier) {
  {
    // Starting values that make the first rows real changes: section 2 must be on before it can be
    // switched off, and oversampling 1 is the "current" value that is later set again.
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.design.sections[2] = true;
    plugin.state.design.oversampling = 1;
    for (int i = 0; i < kAmpDNASize; ++i) {
      plugin.state.design.dna[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
  }
  // Each of these makers captures the index by value, because the returned reader outlives the
  // maker's parameter.
  auto knob = [](int k) {
    return [k](const PluginState& s) { return s.design.knobs[static_cast<std::size_t>(k)]; };
  };
  auto section = [](int k) {
    return [k](const PluginState& s) {
      // Flags become 1.0 or 0.0, so a single double serves as the expected value of every kind of
      // row.
      return s.design.sections[static_cast<std::size_t>(k)] ? 1.0 : 0.0;
    };
  };
  auto bypass = [](int k) {
    return [k](const PluginState& s) { return s.design.bypassGainDb[static_cast<std::size_t>(k)]; };
  };
  auto toneStack = [](const PluginState& s) { return double(s.design.toneStackPosition); };
  auto oversampling = [](const PluginState& s) { return double(s.design.oversampling); };
  auto inTrim = [](const PluginState& s) { return s.design.inputGainDb; };
  auto outTrim = [](const PluginState& s) { return s.design.outputGainDb; };
  auto amp = [](const PluginState& s) { return s.design.amplifierEnabled ? 1.0 : 0.0; };
  using C = const EditorCallbacks&;
  // Bad indices and non-finite numbers take no step and keep the old value: input trim stays at 24
  // after NaN. Finite values are clamped, 130 to 100 for a knob and 9 to 4 for the tone stack.
  // Oversampling refuses 3 and 6 instead of clamping. Repeating a section switch still posts a
  // rebuild but no transition, and the amplifier switch never posts a rebuild.
  RunTable({
      {"DNA byte 5 := 200", [](C c) { c.OnDNAByteChanged(5, 200); },
       [](auto& s) { return Dna(s, 5); }, 200, kRPD},
      {"DNA byte 73", [](C c) { c.OnDNAByteChanged(73, 1); }, nullptr, 0, kNone},
      {"DNA byte -1", [](C c) { c.OnDNAByteChanged(-1, 1); }, nullptr, 0, kNone},
      {"knob 7", [](C c) { c.OnAmpKnobChanged(7, 50); }, nullptr, 0, kNone},
      {"knob 2 NaN", [](C c) { c.OnAmpKnobChanged(2, kNaN); }, knob(2), 50, kNone},
      {"knob 2 130", [](C c) { c.OnAmpKnobChanged(2, 130); }, knob(2), 100, kRPD},
      {"knob 0 -4", [](C c) { c.OnAmpKnobChanged(0, -4); }, knob(0), 0, kRPD},
      {"section 2 off", [](C c) { c.OnSectionEnabledChanged(2, false); }, section(2), 0, kRTPD},
      {"section 2 off again", [](C c) { c.OnSectionEnabledChanged(2, false); }, section(2), 0,
       kRPD},
      {"section 6", [](C c) { c.OnSectionEnabledChanged(6, false); }, nullptr, 0, kNone},
      {"bypass 1 +90 dB", [](C c) { c.OnBypassGainChanged(1, 90); }, bypass(1), 60, kRPD},
      {"bypass 5 -90 dB", [](C c) { c.OnBypassGainChanged(5, -90); }, bypass(5), -60, kRPD},
      {"bypass 1 infinite", [](C c) { c.OnBypassGainChanged(1, kInf); }, bypass(1), 60, kNone},
      {"bypass 6", [](C c) { c.OnBypassGainChanged(6, 1); }, nullptr, 0, kNone},
      {"tone stack 0", [](C c) { c.OnToneStackPositionChanged(0); }, toneStack, 1, kRPD},
      {"tone stack 9", [](C c) { c.OnToneStackPositionChanged(9); }, toneStack, 4, kRPD},
      {"tone stack 9 again", [](C c) { c.OnToneStackPositionChanged(9); }, toneStack, 4, kRPD},
      {"oversampling 3", [](C c) { c.OnOversamplingChanged(3); }, oversampling, 1, kNone},
      {"oversampling 6", [](C c) { c.OnOversamplingChanged(6); }, oversampling, 1, kNone},
      {"oversampling 1 (current)", [](C c) { c.OnOversamplingChanged(1); }, oversampling, 1, kNone},
      {"oversampling 4", [](C c) { c.OnOversamplingChanged(4); }, oversampling, 4, kRTPD},
      {"output trim -200", [](C c) { c.OnTrimGainChanged(false, -200); }, outTrim, -120, kRPD},
      {"input trim -200", [](C c) { c.OnTrimGainChanged(true, -200); }, inTrim, -24, kRPD},
      {"input trim +30", [](C c) { c.OnTrimGainChanged(true, 30); }, inTrim, 24, kRPD},
      {"input trim NaN", [](C c) { c.OnTrimGainChanged(true, kNaN); }, inTrim, 24, kNone},
      {"amplifier off", [](C c) { c.OnAmplifierEnabledChanged(false); }, amp, 0, kTPD},
      {"amplifier off again", [](C c) { c.OnAmplifierEnabledChanged(false); }, amp, 0, kPD},
      {"amplifier on", [](C c) { c.OnAmplifierEnabledChanged(true); }, amp, 1, kTPD},
  });
  // The table reads only the design; this checks that the core's own switch followed the last row.
  EXPECT_TRUE(plugin.core.AmplifierEnabled());
}

TEST_F(EditorCallbacksTest, DNABlocks) {
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    // Each byte holds its own index, so a value read later tells where it came from. The layout is
    // four stages of 11 bytes (0 to 43), the tone stack (44 to 59) and the power amp (60 to 72).
    for (int i = 0; i < kAmpDNASize; ++i) {
      plugin.state.design.dna[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    // Stage 3 is a copy of stage 2.
    for (int i = 0; i < 11; ++i) plugin.state.design.dna[33 + i] = plugin.state.design.dna[22 + i];
  }
  std::array<std::uint8_t, 11> stage{};
  // The fill values differ from what the blocks hold at that point, so the first set is a change
  // and the second, with the same bytes, is not.
  stage.fill(7);
  std::array<std::uint8_t, 16> toneStack{};
  toneStack.fill(9);
  std::array<std::uint8_t, 13> powerAmp{};
  powerAmp.fill(11);
  using C = const EditorCallbacks&;
  auto byte = [](int i) { return [i](const PluginState& s) { return Dna(s, i); }; };
  // Block edits that change no byte take no step at all, unlike a repeated knob or section edit.
  // Copying stage 0 onto 1 puts byte 10 into byte 21, hence the expected 10. Each pair of set rows
  // reads the last byte of the block and then its first, so both ends are seen to be written.
  RunTable({
      {"copy 1 onto 1", [](C c) { c.OnPreampStageCopied(1, 1); }, byte(11), 11, kNone},
      {"copy 4 onto 0", [](C c) { c.OnPreampStageCopied(0, 4); }, byte(0), 0, kNone},
      {"copy 2 onto identical 3", [](C c) { c.OnPreampStageCopied(3, 2); }, byte(33), 22, kNone},
      // The first argument receives the bytes.
      {"copy 0 onto 1", [](C c) { c.OnPreampStageCopied(1, 0); }, byte(11 + 10), 10, kRTPD},
      {"stage 4 set", [&](C c) { c.OnPreampStageDNASet(4, stage); }, nullptr, 0, kNone},
      {"stage 2 set", [&](C c) { c.OnPreampStageDNASet(2, stage); }, byte(22 + 10), 7, kRTPD},
      {"stage 2 set again", [&](C c) { c.OnPreampStageDNASet(2, stage); }, byte(22), 7, kNone},
      {"tone stack set", [&](C c) { c.OnToneStackDNASet(toneStack); }, byte(59), 9, kRTPD},
      {"tone stack set again", [&](C c) { c.OnToneStackDNASet(toneStack); }, byte(44), 9, kNone},
      {"power amp set", [&](C c) { c.OnPowerAmpDNASet(powerAmp); }, byte(72), 11, kRTPD},
      {"power amp set again", [&](C c) { c.OnPowerAmpDNASet(powerAmp); }, byte(60), 11, kNone},
  });
  std::lock_guard<std::mutex> lock(plugin.stateMutex);
  // Byte 43 got its 32 from byte 32 in the setup. Still finding it shows that filling stage 2 with
  // 7 did not spill into the next stage.
  EXPECT_EQ(Dna(plugin.state, 43), 33 + 10 - 11);  // stage 3 untouched
  EXPECT_EQ(Dna(plugin.state, 10), 10);            // the source stage too
  EXPECT_EQ(Dna(plugin.state, 59 + 1), 11);
}

TEST_F(EditorCallbacksTest, UserControlsAndMIDI) {
  const std::string script =
      "slider: \"Drive\"\n[cc7]\ngain = x\n"
      "switch, 3: \"Mode\"\n"
      "slider: \"Level\"\n";
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    // Two values for a script of three controls, each needing a fix: 130 is above a slider's range
    // and becomes 100, 1.6 is between switch positions and becomes 2, the last of three.
    plugin.state.workspace.playerControlValues = {130.0, 1.6};
  }
  auto value = [](std::size_t i) {
    return [i](const PluginState& s) {
      // No fitted control value is -1, so a list that is too short fails the row instead of being
      // read past its end.
      return i < s.workspace.playerControlValues.size() ? s.workspace.playerControlValues[i] : -1.0;
    };
  };
  auto count = [](const PluginState& s) { return double(s.workspace.playerControlValues.size()); };
  plugin.core.ProcessMidiMsg(0xB0, 7, 127);  // controller 7 takes "Drive" over
  using C = const EditorCallbacks&;
  // The refused values leave Drive at 100, so setting 30 is a change and posts a transition;
  // setting 30 again posts only the rebuild. The broken script ends in an unfinished division, yet
  // all three values survive it.
  RunTable({
      // Existing values are fitted (clamped, a switch rounded), a new one starts at 50.
      {"script: Drive", [&](C c) { c.OnScriptChanged(script); }, value(0), 100, kRPD},
      {"  Mode rounded", nullptr, value(1), 2, kNone},
      {"  Level new", nullptr, value(2), 50, kNone},
      {"value 5 of 3", [](C c) { c.OnUserControlValueChanged(5, 10); }, count, 3, kNone},
      {"value -1", [](C c) { c.OnUserControlValueChanged(-1, 10); }, count, 3, kNone},
      {"value 0 NaN", [](C c) { c.OnUserControlValueChanged(0, kNaN); }, value(0), 100, kNone},
      {"value 0 := 30", [](C c) { c.OnUserControlValueChanged(0, 30); }, value(0), 30, kRTPD},
      {"value 0 := 30 again", [](C c) { c.OnUserControlValueChanged(0, 30); }, value(0), 30, kRPD},
      // A script that fails to parse is stored and keeps the values.
      {"broken script", [](C c) { c.OnScriptChanged("slider: \"A\"\ngain = 100/"); }, count, 3,
       kRPD},
  });
  std::lock_guard<std::mutex> lock(plugin.stateMutex);
  EXPECT_EQ(plugin.state.design.script, "slider: \"A\"\ngain = 100/");
  // The design and the workspace each hold a copy of the control values, and edits must keep the
  // two equal.
  EXPECT_EQ(plugin.state.design.playerControlValues, plugin.state.workspace.playerControlValues);
  // One message of value 127 gives 256 + 127 = 383. It arrived before either script was set, so
  // changing scripts does not reset this word.
  EXPECT_EQ(callbacks.GetMIDICCWord(7), (std::uint64_t{1} << 8) | 127);
  // Controllers run from 0 to 127; a number on either side gives 0 rather than an access outside
  // the table.
  EXPECT_EQ(callbacks.GetMIDICCWord(128), 0u);
  EXPECT_EQ(callbacks.GetMIDICCWord(-1), 0u);
}

TEST_F(EditorCallbacksTest, SettingAControlEndsItsControllerTakeover) {
  callbacks.OnScriptChanged("slider: \"Drive\"\n[cc7]\ngain = x\nslider: \"Level\"\n");
  // A reference into the core, so the loads below see what the callbacks do to the flags.
  MIDICCSeenFlags& seen = VorlexCoreProbe(plugin.core).midiCCSeen;
  seen[7].store(true);  // as the audio thread marks a controller that moved the control
  seen[9].store(true);
  callbacks.OnUserControlValueChanged(1, 20);  // a control without a controller
  EXPECT_TRUE(seen[7].load());
  // Control 0 listens to controller 7, so only that flag is cleared; 9 belongs to no control and
  // stays.
  callbacks.OnUserControlValueChanged(0, 20);
  EXPECT_FALSE(seen[7].load());
  EXPECT_TRUE(seen[9].load());
  // A new script ends every takeover.
  seen[7].store(true);
  callbacks.OnScriptChanged("slider: \"Drive\"\n[cc7]\ngain = x\n");
  // 7 is cleared although the new script uses it again, and 9 although no script names it.
  EXPECT_FALSE(seen[7].load());
  EXPECT_FALSE(seen[9].load());
}

TEST_F(EditorCallbacksTest, DesignTextViewsAndCabinet) {
  using C = const EditorCallbacks&;
  auto enabled = [](const PluginState& s) { return s.design.cabSimEnabled ? 1.0 : 0.0; };
  auto volume = [](const PluginState& s) { return s.design.cabSimVolume; };
  auto playerView = [](const PluginState& s) { return s.workspace.playerView ? 1.0 : 0.0; };
  auto cabSimView = [](const PluginState& s) { return s.workspace.cabSimView ? 1.0 : 0.0; };
  // A row can only compare a number, so texts are checked by length here and the name itself at
  // the end. The line break in the description counts as one of its 5 characters.
  auto nameLength = [](const PluginState& s) { return double(s.design.name.size()); };
  auto descriptionLength = [](const PluginState& s) { return double(s.design.description.size()); };
  // View changes belong to the workspace, not the design, so they run no dirty check. The cabinet
  // calls post no rebuild. Volume is stored as a linear gain: 100 gives 10^(24/20) = 15.85, or +24
  // dB, 0 gives 10^(-24/20) = 0.063, or -24 dB, and a non-finite value falls back to 1.0, or 0 dB.
  RunTable({
      {"name", [](C c) { c.OnDesignNameChanged("Glass"); }, nameLength, 5, kPD},
      {"description", [](C c) { c.OnDesignDescriptionChanged("ab\ncd"); }, descriptionLength, 5,
       kPD},
      {"player view off", [](C c) { c.OnPlayerViewChanged(false); }, playerView, 0, kP},
      {"cabinet view on", [](C c) { c.OnCabSimViewChanged(true); }, cabSimView, 1, kP},
      {"cabinet on", [](C c) { c.OnCabSimEnabledChanged(true); }, enabled, 1, kPD},
      {"volume NaN", [](C c) { c.OnCabSimVolumeChanged(kNaN); }, volume, 1.0, kPD},
      {"volume 100", [](C c) { c.OnCabSimVolumeChanged(100); }, volume, 15.848931924611133, kPD},
      {"volume 0", [](C c) { c.OnCabSimVolumeChanged(0); }, volume, 0.06309573444801933, kPD},
      {"volume -inf", [](C c) { c.OnCabSimVolumeChanged(-kInf); }, volume, 1.0, kPD},
  });
  EXPECT_TRUE(std::filesystem::exists(config.path() / "Tarnwell.Vorlex.settings.json"));
  EXPECT_TRUE(VorlexCoreProbe(plugin.core).cabSimEnabled.load());
  // The row before the last left 0.063, so 1.0 here shows that the fallback for -inf reached the
  // core as well as the design.
  EXPECT_DOUBLE_EQ(VorlexCoreProbe(plugin.core).cabSimLevel.load(), 1.0);
  std::lock_guard<std::mutex> lock(plugin.stateMutex);
  EXPECT_EQ(plugin.state.design.name, "Glass");
}

TEST_F(EditorCallbacksTest, EveryCallbackAndHookIsFilled) {
  const EditorCallbacks& c = callbacks;
  // A std::function converts to true only when it holds a target; calling an empty one throws.
  const bool filled[] = {bool(c.OnOpenDesignFile),
                         bool(c.OnSaveDesign),
                         bool(c.OnSaveDesignAs),
                         bool(c.OnNewDesign),
                         bool(c.OnPreviousPreset),
                         bool(c.OnNextPreset),
                         bool(c.OnPresetSelected),
                         bool(c.OnFactoryPresetsSelected),
                         bool(c.OnUserPresetsSelected),
                         bool(c.OnDNAByteChanged),
                         bool(c.OnPreampStageCopied),
                         bool(c.OnPreampStageDNASet),
                         bool(c.OnToneStackDNASet),
                         bool(c.OnPowerAmpDNASet),
                         bool(c.OnAmpKnobChanged),
                         bool(c.OnSectionEnabledChanged),
                         bool(c.OnBypassGainChanged),
                         bool(c.OnToneStackPositionChanged),
                         bool(c.OnOversamplingChanged),
                         bool(c.OnTrimGainChanged),
                         bool(c.OnAmplifierEnabledChanged),
                         bool(c.OnScriptChanged),
                         bool(c.OnUserControlValueChanged),
                         bool(c.GetMIDICCWord),
                         bool(c.OnDesignNameChanged),
                         bool(c.OnDesignDescriptionChanged),
                         bool(c.OnPlayerViewChanged),
                         bool(c.OnCabSimViewChanged),
                         bool(c.OnCabSimEnabledChanged),
                         bool(c.OnCabSimVolumeChanged),
                         bool(c.OnLoadIRFile),
                         bool(c.OnClearIRPool),
                         bool(c.OnConsolidateIRPool),
                         bool(c.OnExportCombinedIR),
                         bool(c.OnIRPoolRowEdit),
                         bool(c.GetIRPoolRows),
                         bool(c.GetIRPoolSummary),
                         bool(c.GetIRForAnalysis),
                         bool(c.GetAnalysisIR),
                         bool(c.GetDSPSampleRate),
                         bool(c.GetHostSampleRate)};
  // Ties the list to its length, so adding or dropping an entry also means changing this number.
  static_assert(std::size(filled) == 41);
  for (std::size_t i = 0; i < std::size(filled); ++i) EXPECT_TRUE(filled[i]) << i;
  const LevelMeterHooks hooks = MakeLevelMeterHooks(plugin);
  // Fatal, because both hooks are called right below.
  ASSERT_TRUE(hooks.GetMeterLevels && hooks.IsEditorDialogOpen);
  // No block has been processed, so both levels are at their floor. The float literals match the
  // pair type that the hook returns.
  EXPECT_EQ(hooks.GetMeterLevels(), std::make_pair(-120.f, -120.f));
  EXPECT_FALSE(hooks.IsEditorDialogOpen());   // no editor
  EXPECT_EQ(c.GetHostSampleRate(), 48000.0);  // no host rate yet
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.design.cabSimPool.resize(2);
    // Only the second entry gets a name, so finding it at index 1 shows that the rows keep the
    // order of the pool.
    plugin.state.design.cabSimPool[1].name = "second";
  }
  const std::vector<VorlexCabSimIRRow> rows = c.GetIRPoolRows();
  // Fatal, since rows[1] would be out of bounds in a shorter list.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].name, "second");
}

}  // namespace

}  // namespace vorlex
