/*
 * Checks saving the plugin state to a chunk and restoring it. A save is given the shared state
 * with its mutex plus the core's controller words and seen flags, makes the document text and puts
 * the header in front. A restore first reads the chunk into a state of its own, which a separate
 * commit then hands to the shared state and the core. Damaged chunks are refused at the reading
 * step.
 */
#include "plugin/state_chunk.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core_fixture.h"
#include "design/plugin_state_document.h"
#include "plugin/state_chunk_layout.h"
#include "plugin_core/vorlex_core_probe.h"

namespace vorlex {

namespace {

class StateChunkTest : public CoreFixture {
 public:
  // Gives the bytes of a save, header included, for the state as it is now. State changes and
  // controller messages that should show up in the save have to come before the call.
  std::string SavedPrefix() {
    const auto text = MakeStateDocumentText(stateMutex, state, core->MIDICCWordsForState(),
                                            core->MIDICCSeenForState());
    EXPECT_TRUE(text);
    const auto prefix = MakeStateChunkPrefix(*text);
    EXPECT_TRUE(prefix);
    return prefix.value_or("");
  }

  // Depends on the bytes alone and installs nothing; the shared state changes only with
  // CommitRestoredState.
  static std::optional<RestoredStateDocument> Read(const std::string& bytes, std::int64_t start) {
    return ReadStateChunkDocument(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                  start);
  }
};

TEST_F(StateChunkTest, LayoutIsMagicVersionLengthThenCompactDocument) {
  AmpDesign d = DesignWithSingleIR();
  d.name = "Crunch";
  StartWith(d);
  const std::string bytes = SavedPrefix();
  ASSERT_GT(bytes.size(), 12u);
  EXPECT_EQ(bytes.substr(0, 4), "ATSV");
  // Compared with an explicit size because the version word contains zero bytes, at which a C
  // string would end.
  EXPECT_EQ(std::memcmp(bytes.data() + 4, "\x01\x00\x00\x00", 4), 0);
  const std::uint32_t n =
      ReadLittleEndian32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 8);
  // The length counts the document only, without the 12 header bytes.
  EXPECT_EQ(n, bytes.size() - 12);
  const std::string document = bytes.substr(12);
  EXPECT_EQ(document.find('\n'), std::string::npos);
  EXPECT_EQ(document.front(), '{');
  EXPECT_EQ(document.back(), '}');
  EXPECT_EQ(nlohmann::json::parse(document).at("format"), kPluginStateFormat);
}

TEST_F(StateChunkTest, RoundTripAtAnyStartPosition) {
  AmpDesign d = DesignWithSingleIR();
  d.name = "Round trip";
  d.knobs[kKnobBass] = 12.5;
  StartWith(d);
  state.workspace.cabSimView = true;
  const std::string saved = SavedPrefix();
  for (std::int64_t start : {0, 7}) {
    SCOPED_TRACE(start);
    const std::string bytes = std::string(static_cast<std::size_t>(start), 'x') + saved;
    const auto restored = Read(bytes, start);
    ASSERT_TRUE(restored);
    // The end is a position in the whole buffer, so with start 7 it includes the seven bytes in
    // front.
    EXPECT_EQ(restored->end, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(restored->state.design.name, "Round trip");
    EXPECT_EQ(restored->state.design.knobs[kKnobBass], 12.5);
    // Exact equality: the samples must pass through the text form without any rounding.
    EXPECT_EQ(restored->state.design.irSamples, d.irSamples);
    EXPECT_TRUE(restored->state.workspace.cabSimView);
  }
}

TEST_F(StateChunkTest, MalformedChunksAreRefusedByTable) {
  StartWith(DesignWithSingleIR());
  const std::string good = SavedPrefix();
  // Rewrites only bytes 8 to 11, lowest byte first, so that the length is the one thing wrong with
  // the chunk. 0xFFFFFFF0 reads as -16.
  auto withLength = [&](std::uint32_t n) {
    std::string bytes = good;
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return bytes;
  };
  // Puts a correct header before the text, so these rows get past the layout check and have to be
  // refused for their content.
  auto document = [](const std::string& text) { return *MakeStateChunkPrefix(text); };
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t start;
  };
  const std::vector<Case> cases = {
      {"wrong magic", "VSTA" + good.substr(4), 0},
      {"version 2", good.substr(0, 4) + std::string("\x02\x00\x00\x00", 4) + good.substr(8), 0},
      {"length 0", withLength(0), 0},
      {"negative length", withLength(0xFFFFFFF0u), 0},
      {"length beyond the chunk", withLength(0x7FFFFFFFu), 0},
      {"truncated document", good.substr(0, good.size() - 1), 0},
      {"header only", good.substr(0, 11), 0},
      {"negative start", good, -4},
      {"start inside the header", good, 3},
      {"not JSON", document("{\"format\":"), 0},
      {"JSON but not a state", document("{\"format\":\"something else\"}"), 0},
      {"a bare number", document("42"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Read(c.bytes, c.start));
  }
}

TEST_F(StateChunkTest, RestoreFitsPlayerValuesToTheScript) {
  StartWith(DesignWithSingleIR());
  struct Case {
    const char* name;
    std::string script;
    std::vector<double> saved;
    std::vector<double> restored;
  };
  // Values are matched to controls in script order. 2.6 rounds to 3, which is past the last
  // position of a three-way switch, and ends as 2; the slider's 140 ends as 100. In the second row
  // 10 goes to slider A, while switch B and slider C have no saved value and take their defaults.
  const std::vector<Case> cases = {
      {"switch rounds and clamps, slider clamps",
       "switch, 3: \"Voice\"\npreamp2 = 0, 1, 1\nslider: \"Drive\"\ngain = x\n",
       {2.6, 140.0},
       {2.0, 100.0}},
      {"new controls start at 0 (switch) or 50 (slider)",
       "slider: \"A\"\ngain = x\nswitch, 2: \"B\"\npreamp1 = 0, 1\nslider: \"C\"\nbass = x\n",
       {10.0},
       {10.0, 0.0, 50.0}},
      {"surplus values are dropped", "slider: \"A\"\ngain = x\n", {10.0, 20.0}, {10.0}},
      {"script with an error has no player values", "slider: \"A\"\ngain = x +\n", {10.0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginState restored;
    MakeDefaultAmpDesign(restored.design);
    restored.design.script = c.script;
    restored.workspace.playerControlValues = c.saved;
    CommitRestoredState(std::move(restored), stateMutex, state, *core);
    // Taken after the commit has returned, because the commit is handed the same mutex and a
    // std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> lock(stateMutex);
    EXPECT_EQ(state.workspace.playerControlValues, c.restored);
    // The values are kept in the workspace and in the design, and both copies must hold the fitted
    // list.
    EXPECT_EQ(state.design.playerControlValues, c.restored);
  }
}

TEST_F(StateChunkTest, CommitSetsTheSwitchesButLeavesTrimsToTheRebuild) {
  AmpDesign d = DesignWithSingleIR();
  d.script = "slider: \"Level\"\noutputgain = -40 + x * 0.4\n";
  d.playerControlValues = {25.0};
  StartWith(d);
  ASSERT_TRUE(RunUntilInstalled());
  const double playing = VorlexCoreProbe(*core).outputGain;
  // The script gives -40 + 25 * 0.4 = -30 dB, a factor of about 0.0316.
  EXPECT_NEAR(playing, std::pow(10.0, -30.0 / 20.0), 1e-12);

  // Marks controller 3 as having taken over. The commit must clear the flag, or a position from
  // before the restore could replace restored values.
  VorlexCoreProbe(*core).midiCCSeen[3] = true;
  PluginState restored;
  restored.design = d;
  restored.design.outputGainDb = 6.0;  // the raw trim the script overrides
  restored.design.amplifierEnabled = false;
  restored.design.cabSimEnabled = false;
  restored.design.cabSimVolume = 2.0;
  restored.workspace.playerControlValues = {25.0};
  CommitRestoredState(std::move(restored), stateMutex, state, *core);
  EXPECT_FALSE(VorlexCoreProbe(*core).amplifierEnabled.load());
  EXPECT_FALSE(VorlexCoreProbe(*core).cabSimEnabled.load());
  EXPECT_EQ(VorlexCoreProbe(*core).cabSimLevel.load(), 2.0);
  EXPECT_FALSE(VorlexCoreProbe(*core).midiCCSeen[3].load());
  // Applying the raw trim here would play a factor of about 2 until the next job brought the
  // script's -30 dB, a jump of 36 dB.
  EXPECT_EQ(VorlexCoreProbe(*core).outputGain, playing);  // not the raw +6 dB

  VorlexCoreProbe(*core).amplifierEnabled = true;
  // Only this rebuild runs the script on the restored values. They are 25 again, so the trim comes
  // out as before.
  core->RequestRebuild(-1, -1);
  ASSERT_TRUE(RunUntilInstalled());
  EXPECT_NEAR(VorlexCoreProbe(*core).outputGain, std::pow(10.0, -30.0 / 20.0), 1e-12);
}

TEST_F(StateChunkTest, ControllerMovedValueIsSavedAtTheControllersPosition) {
  AmpDesign d = DesignWithSingleIR();
  d.script = "slider: \"Drive\"\n[cc7]\ngain = x\nslider: \"Tone\"\n[cc8]\nbass = x\n";
  d.playerControlValues = {50.0, 50.0};
  StartWith(d);
  ASSERT_TRUE(RunUntilInstalled());
  core->ProcessMidiMsg(0xB0, 7, 127);
  core->ProcessMidiMsg(0xB0, 8, 0);  // no control moved on 8 until a block maps it
  Block();
  VorlexCoreProbe(*core).midiCCSeen[8] = false;  // and the editor set control 1 since
  const auto restored = Read(SavedPrefix(), 0);
  ASSERT_TRUE(restored);
  // Control 0 has its seen flag set, so the controller's 127, scaled to 100, replaces the stored
  // 50. The flag for controller 8 was cleared, so the stored 50 of control 1 wins over the
  // controller's 0.
  EXPECT_EQ(restored->state.workspace.playerControlValues, (std::vector<double>{100.0, 50.0}));
  EXPECT_EQ(restored->state.design.playerControlValues, (std::vector<double>{100.0, 50.0}));
}

TEST_F(StateChunkTest, NonUtf8NamesDoNotBreakTheSave) {
  AmpDesign d = DesignWithSingleIR();
  d.name = std::string("caf\xE9");
  // FF and FE occur nowhere in valid UTF-8, so this name needs replacing from its first byte.
  d.irName = std::string("\xFF\xFE ir");
  StartWith(d);
  state.workspace.currentDesignPath = std::string("/tmp/caf\xE9.vrx");
  const auto text = MakeStateDocumentText(stateMutex, state, core->MIDICCWordsForState(),
                                          core->MIDICCSeenForState());
  ASSERT_TRUE(text);
  const auto restored = Read(*MakeStateChunkPrefix(*text), 0);
  ASSERT_TRUE(restored);
  // The save succeeds at the price of the original byte: the name does not come back identical.
  EXPECT_EQ(restored->state.design.name, "caf\xEF\xBF\xBD");
}

}  // namespace

}  // namespace vorlex
