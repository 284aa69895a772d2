// The IR pool actions: the row operations as one table, adding WAV files, consolidating
// after an edit the audio thread has not installed, exporting and reading the file back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "actions_fixture.h"
#include "dsp/cab_sim_ir_row_op.h"
#include "dsp/ir_pool.h"
#include "dsp/wav_ir.h"

namespace vorlex {

namespace {

// Drives the plug-in's IR pool actions through their public calls and checks the design, the
// rebuild and analysis counters, the state-changed parameter and the dialog text. Small helpers
// build synthetic IR and MIX rows and parse the exported WAV without using the code under test.
// The fixture's ThreeRows writes a known pool straight into the shared design under stateMutex,
// and the tests then edit it and compare a fresh copy of the design. The later tests take their
// expected samples from EvaluateIRPool, so they check which pool and which rate an action uses,
// not the convolution itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The samples alternate in sign and decay from exactly 1.0 at index 0 (then about -0.990, 0.980),
// so the absolute peak is 1 for a non-empty row. The export test relies on that peak.
VorlexCabSimIRRow IRRow(const std::string& name, std::size_t n, double rate = 48000.0) {
  VorlexCabSimIRRow r;
  r.name = name;
  r.sampleRate = rate;
  r.bitDepth = 24;
  r.originalFrames = n;
  std::vector<double> samples(n);
  for (std::size_t i = 0; i < n; ++i) samples[i] = std::exp(-0.01 * i) * (i % 2 ? -1 : 1);
  r.samples = std::move(samples);
  return r;
}

// The output is off, so in ThreeRows the MIX row adds nothing to the combined IR, and its inputs
// stay at their defaults until a case sets them.
VorlexCabSimIRRow MixRow(const std::string& name) {
  VorlexCabSimIRRow r;
  r.nodeType = CabSimNodeType::MIX;
  r.name = name;
  r.outEnabled = false;
  return r;
}

// What a written WAV file says of itself.
struct WavFile {
  // Turns true as the last step of ReadFloatWav. The header fields may already be filled while
  // this is still false, so check it before trusting the samples.
  bool ok = false;
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  std::size_t headerBytes = 0;
  std::vector<float> samples;
};

// Reads one fixed layout: "fmt " at byte 12, "data" at byte 36 and samples from byte 44. A valid
// WAV with another chunk in between comes back with ok false, so an exporter that adds a chunk
// needs a change here too.
WavFile ReadFloatWav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  WavFile w;
  // The size test comes first and short-circuits the rest, so neither the memcmp calls nor the
  // header reads below can run past a short or absent file.
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4) ||
      std::memcmp(b.data() + 12, "fmt ", 4) || std::memcmp(b.data() + 36, "data", 4))
    return w;
  auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); };
  // WAV numbers are little-endian: the bytes 44 AC 00 00 (hex) give 0xAC44 = 44100. The top byte
  // is widened to unsigned before the shift by 24, because a byte promotes to int and the shift
  // could reach its sign bit.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                      static_cast<std::uint32_t>(b[at + 3]) << 24);
  };
  w.format = u16(20);
  w.channels = u16(22);
  w.rate = u32(24);
  w.bits = u16(34);
  w.headerBytes = 44;
  const std::uint32_t bytes = u32(40);
  // The data chunk must end exactly at the end of the file and hold whole 4-byte floats. 441
  // samples mean 1764 data bytes and a file of 1808; a cut file or trailing bytes leave ok false.
  if (bytes + 44 != b.size() || bytes % 4) return w;
  w.samples.resize(bytes / 4);
  // Copies the bytes as they are, which gives the right values on a little-endian host with 32-bit
  // floats.
  std::memcpy(w.samples.data(), b.data() + 44, bytes);
  w.ok = true;
  return w;
}

// Returns 0 for an empty vector, so an export without samples fails the peak checks instead of
// passing them.
float Peak(const std::vector<float>& v) {
  float peak = 0.f;
  for (float x : v) peak = std::max(peak, std::fabs(x));
  return peak;
}

class IRPoolActions : public ActionsFixture {
 protected:
  // Rows 0 and 1 IR, row 2 MIX.
  void ThreeRows() {
    // Held for the whole replacement, so no other holder of stateMutex sees rows and flat fields
    // that disagree. It is released on return, before a test calls an action.
    std::lock_guard<std::mutex> lock(plugin->stateMutex);
    AmpDesign& d = plugin->state.design;
    d.cabSimPool = {IRRow("A", 64), IRRow("B", 32, 44100.0), MixRow("MIX 1")};
    // B is fed by A. The delete case needs this link, to see what becomes of an input whose row
    // disappears.
    d.cabSimPool[1].inputIndex = 0;
    // The flat fields repeat the first IR row, as the actions keep them. They are filled by hand
    // here because this setup bypasses the actions.
    d.irSamples = d.cabSimPool[0].samples;
    d.irName = "A";
    d.sampleRate = 48000.0;
    d.hasCabSimIR = true;
  }
  // An accepted edit flips the parameter between 0 and 1, so a test compares the value before and
  // after. An even number of flips would look like no change.
  double StateChanged() { return plugin->GetParam(0)->Value(); }
};

// Each case starts from a fresh ThreeRows, so pool edits do not carry over. ThreeRows leaves the
// flat filter fields alone, though, so a cutoff or switch mirrored by one case is not undone by
// that setup before the next.
TEST_F(IRPoolActions, RowOperationsAsOneTable) {
  OpenEditor();
  using Row = VorlexCabSimIRRow;
  struct Case {
    const char* what;
    // A row of -1 means no row, which adding a MIX requires. The operation is a plain int so that
    // codes outside the table, such as 18 and -2, can be passed too.
    int row, op;
    // Row indexes travel as doubles as well, so NaN and 1e300 can reach an index operation. They
    // have to be refused before any conversion to int, which is undefined for such values.
    double value;
    bool accepted;
    bool rebuild;  // else (accepted) a drag step: analysis only
    // Refused cases pass nullptr, which makes an empty function; the loop then skips it and
    // compares the whole document instead.
    std::function<bool(const AmpDesign&)> check;
  } cases[] = {
      {"input 1.6 -> 2", 0, kRowOpSetInputIndex, 1.6, true, true,
       [](const AmpDesign& d) { return d.cabSimPool[0].inputIndex == 2; }},
      {"input 0.5 -> 0 (ties to even)", 1, kRowOpSetInputIndex, 0.5, true, true,
       [](const AmpDesign& d) { return d.cabSimPool[1].inputIndex == 0; }},
      {"input -1", 1, kRowOpSetInputIndex, -1.0, true, true,
       [](const AmpDesign& d) { return d.cabSimPool[1].inputIndex == -1; }},
      {"input itself", 0, kRowOpSetInputIndex, 0.0, false, false, nullptr},
      {"input = row count", 0, kRowOpSetInputIndex, 3.0, false, false, nullptr},
      {"input NaN", 0, kRowOpSetInputIndex, kNaN, false, false, nullptr},
      {"input huge", 0, kRowOpSetInputIndex, 1e300, false, false, nullptr},
      {"input on a MIX", 2, kRowOpSetInputIndex, 0.0, false, false, nullptr},
      {"mix A 0.4 -> 0", 2, kRowOpSetMixInputA, 0.4, true, true,
       [](const AmpDesign& d) { return d.cabSimPool[2].mixInputA == 0; }},
      {"mix B 1.5 -> 2 = itself", 2, kRowOpSetMixInputB, 1.5, false, false, nullptr},
      {"mix B NaN", 2, kRowOpSetMixInputB, kNaN, false, false, nullptr},
      {"mix A NaN", 2, kRowOpSetMixInputA, kNaN, false, false, nullptr},
      {"mix A on an IR", 0, kRowOpSetMixInputA, 1.0, false, false, nullptr},
      {"mix position on an IR", 0, kRowOpSetMixPosition, 0.3, false, false, nullptr},
      {"mix position drag", 2, kRowOpSetMixPosition, 0.3, true, false,
       [](const AmpDesign& d) { return d.cabSimPool[2].mixPosition == 0.3; }},
      {"blend clamped, drag", 0, kRowOpSetBlend, 2.0, true, false,
       [](const AmpDesign& d) { return d.cabSimPool[0].blend == 1.0; }},
      {"blend NaN", 0, kRowOpSetBlend, kNaN, false, false, nullptr},
      {"hpf clamped, drag, mirrored", 0, kRowOpSetHpfHz, 5.0, true, false,
       [](const AmpDesign& d) { return d.cabSimPool[0].hpfHz == 10.0 && d.hpfHz == 10.0; }},
      {"lpf clamped, drag", 1, kRowOpSetLpfHz, 1e9, true, false,
       [](const AmpDesign& d) { return d.cabSimPool[1].lpfHz == 18000.0 && d.lpfHz == 10000.0; }},
      {"gain clamped, drag", 1, kRowOpSetGainDb, -100.0, true, false,
       [](const AmpDesign& d) { return d.cabSimPool[1].gainDb == -24.0; }},
      {"truncation seconds clamped", 0, kRowOpSetTruncationSeconds, 10.0, true, true,
       [](const AmpDesign& d) { return d.cabSimPool[0].truncationSeconds == 4.0; }},
      {"phase on a MIX", 2, kRowOpTogglePhaseInverted, 0.0, true, true,
       [](const AmpDesign& d) { return d.cabSimPool[2].phaseInverted; }},
      {"out toggled", 0, kRowOpToggleOutEnabled, 0.0, true, true,
       [](const AmpDesign& d) { return !d.cabSimPool[0].outEnabled; }},
      {"hpf switch mirrored", 0, kRowOpToggleHpfEnabled, 0.0, true, true,
       [](const AmpDesign& d) { return d.cabSimPool[0].hpfEnabled && d.hpfEnabled; }},
      {"add MIX with a row", 0, kRowOpAddMix, 0.0, false, false, nullptr},
      {"add MIX", -1, kRowOpAddMix, 0.0, true, true,
       [](const AmpDesign& d) {
         // The new row is appended, and its name comes from the MIX count: one exists, so this is
         // "MIX 2". The rate of 48000 shows that it is not copied from the last IR row, which has
         // 44100.
         const Row& r = d.cabSimPool.back();
         return d.cabSimPool.size() == 4 && r.nodeType == CabSimNodeType::MIX &&
                r.name == "MIX 2" && !r.outEnabled && r.sampleRate == 48000.0 &&
                r.mixInputA == -1 && r.mixPosition == 0.5;
       }},
      {"edit trim is never sent", 0, kRowOpEditTrim, 0.0, false, false, nullptr},
      {"code 18", 0, 18, 0.0, false, false, nullptr},
      {"code -2", 0, -2, 0.0, false, false, nullptr},
      {"row out of range", 3, kRowOpTogglePhaseInverted, 0.0, false, false, nullptr},
      {"row -1, not add", -1, kRowOpTogglePhaseInverted, 0.0, false, false, nullptr},
      {"delete the first IR row: the next IR is the flat IR", 0, kRowOpDeleteRow, 0.0, true, true,
       [](const AmpDesign& d) {
         // B moves from index 1 to 0. Its input pointed at the deleted row and must become -1;
         // left at 0 it would now name B itself.
         return d.cabSimPool.size() == 2 && d.irName == "B" && d.sampleRate == 44100.0 &&
                d.irSamples.size() == 32 && d.cabSimPool[0].inputIndex == -1 && d.hasCabSimIR;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThreeRows();
    const AmpDesign before = Design();
    // The counters are read right before the edit, so what ThreeRows and the earlier cases caused
    // does not count.
    const std::uint64_t analysis = AnalysisGeneration();
    const std::uint64_t posted = plugin->core.PostedSequence();
    const double param = StateChanged();
    plugin->EditIRPoolRow(c.row, c.op, c.value);
    const AmpDesign after = Design();
    // Any accepted edit asks for a new analysis, drag steps included, while the posted rebuild and
    // the parameter flip below are expected just for edits that are not drag steps.
    EXPECT_EQ(AnalysisGeneration() != analysis, c.accepted);
    EXPECT_EQ(plugin->core.PostedSequence() != posted, c.rebuild);
    EXPECT_EQ(StateChanged() != param, c.rebuild);
    if (c.check) EXPECT_TRUE(c.check(after));
    if (!c.accepted) EXPECT_TRUE(SameDesignDocument(before, after));
  }
}

TEST_F(IRPoolActions, TruncationCyclesDragsRebuildOnceAndTheLastRowLeavesNoIR) {
  OpenEditor();
  ThreeRows();
  std::vector<std::pair<bool, bool>> seen;
  for (int i = 0; i < 3; ++i) {
    // The cycle runs off, hard cut, cut with fade-out, off. The third step must clear the fade
    // flag along with the switch, so that the next round starts from the same state.
    plugin->EditIRPoolRow(1, kRowOpCycleTruncation, 0.0);
    const VorlexCabSimIRRow r = Design().cabSimPool[1];
    seen.emplace_back(r.truncationEnabled, r.truncationFadeOut);
  }
  EXPECT_EQ(seen,
            (std::vector<std::pair<bool, bool>>{{true, false}, {true, true}, {false, false}}));

  // A drag: every step changes the row and asks for an analysis; one rebuild at its end.
  const std::uint64_t posted = plugin->core.PostedSequence();
  const std::uint64_t analysis = AnalysisGeneration();
  for (double v : {0.2, 0.4, 0.6}) plugin->EditIRPoolRow(0, kRowOpSetBlend, v);
  EXPECT_EQ(plugin->core.PostedSequence(), posted);
  EXPECT_EQ(Design().cabSimPool[0].blend, 0.6);
  // The end of a gesture belongs to no row, hence -1. It posts the rebuild that the three drag
  // steps held back and asks for one more analysis, which makes four in all.
  plugin->EditIRPoolRow(-1, kRowOpEndGesture, 0.0);
  EXPECT_EQ(plugin->core.PostedSequence(), posted + 1);
  EXPECT_EQ(AnalysisGeneration(), analysis + 4);

  // Deleting every row: no flat IR, no IR flag, and the editor shows none.
  plugin->editor->header.cabSimPresent = true;
  // Rows move down after each deletion, so index 0 removes all three in turn. ThreeRows does not
  // touch the editor, which is why the header flag was set by hand: the deletions must be what
  // clears it.
  for (int i = 0; i < 3; ++i) plugin->EditIRPoolRow(0, kRowOpDeleteRow, 0.0);
  const AmpDesign d = Design();
  EXPECT_TRUE(d.cabSimPool.empty());
  EXPECT_TRUE(d.irSamples.empty());
  EXPECT_EQ(d.irName, "");
  EXPECT_EQ(d.sampleRate, 0.0);
  EXPECT_FALSE(d.hasCabSimIR);
  EXPECT_FALSE(plugin->editor->header.cabSimPresent);
  EXPECT_EQ(plugin->BuildIRPoolSummary(), "No IR loaded");
  plugin->EditIRPoolRow(0, kRowOpDeleteRow, 0.0);  // nothing left to delete

  // MIX names count the MIX rows; the 65th row is refused silently.
  for (int i = 0; i < 70; ++i) plugin->EditIRPoolRow(-1, kRowOpAddMix, 0.0);
  // The pool was empty, so of 70 additions 64 are kept and 6 refused.
  EXPECT_EQ(Design().cabSimPool.size(), kMaxCabSimIRRows);
  EXPECT_EQ(Design().cabSimPool[63].name, "MIX 64");
  // Adding a MIX to a full pool stays silent, whereas adding a file to a full pool shows a
  // message.
  EXPECT_FALSE(plugin->editor->dialog.dialogVisible);
  EXPECT_EQ(plugin->BuildIRPoolSummary(), "0 IRs, 64 MIXes");
}

TEST_F(IRPoolActions, AddingWavFilesChainsRowsAndTellsWhatWasCut) {
  OpenEditor();
  const fs::path mono = other / "mono.wav", stereo = other / "stereo.wav",
                 longer = other / "long.wav", both = other / "both.wav";
  WriteWav16(mono, 48000, 1, 100);
  WriteWav16(stereo, 44100, 2, 50);
  WriteWav16(longer, 1000, 1, 5000);  // 5 s at 1 kHz: cut to 4 s
  WriteWav16(both, 1000, 2, 4500);

  // The second argument is the folder to remember for the next prompt. It is stored after a
  // successful load; the later calls with an empty folder, and the failed load with another one,
  // leave it as it is.
  plugin->AddIRFile(mono.string(), other.string());
  AmpDesign d = Design();
  ASSERT_EQ(d.cabSimPool.size(), 1u);
  const VorlexCabSimIRRow first = d.cabSimPool[0];
  EXPECT_EQ(first.name, "mono.wav");
  EXPECT_EQ(first.sampleRate, 48000.0);
  EXPECT_EQ(first.bitDepth, 16);
  EXPECT_EQ(first.samples.size(), 100u);
  EXPECT_EQ(first.inputIndex, -1);
  EXPECT_TRUE(first.outEnabled);
  EXPECT_EQ(d.irSamples, first.samples);
  EXPECT_EQ(d.irName, "mono.wav");
  EXPECT_TRUE(d.hasCabSimIR && d.cabSimEnabled);
  EXPECT_TRUE(plugin->editor->header.cabSimEnabled && plugin->editor->header.cabSimPresent);
  EXPECT_FALSE(plugin->editor->dialog.dialogVisible);
  EXPECT_EQ(plugin->lastDialogFolder, other.string());

  struct Case {
    fs::path file;
    std::string note;
    std::size_t samples;
  } cases[] = {
      {stereo, "Stereo IR detected; using the left channel.", 50},
      {longer, "IR was truncated to 4000 ms.", 4000},
      {both, "IR was truncated to 4000 ms.\nStereo IR detected; using the left channel.", 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    // Each loaded file replaces the previous dialog text, so the note checked next belongs to this
    // file alone. When both notes apply, the truncation comes first.
    plugin->AddIRFile(c.file.string(), std::string());
    EXPECT_EQ(DialogText(), c.note);
    EXPECT_EQ(ButtonLabels(), std::vector<std::string>{"OKAY"});
    d = Design();
    const std::size_t n = d.cabSimPool.size();
    const VorlexCabSimIRRow& added = d.cabSimPool.back();
    EXPECT_EQ(added.samples.size(), c.samples);
    // With n rows the new one is at n - 1 and takes its input from n - 2: the stereo file makes n
    // = 2 and gets input 0.
    EXPECT_EQ(added.inputIndex, static_cast<int>(n) - 2);  // chained after the last row
    EXPECT_TRUE(added.outEnabled);
    // The former end of the chain is switched off when a row is chained after it; otherwise its
    // output would be heard next to the chain that already contains it.
    EXPECT_FALSE(d.cabSimPool[n - 2].outEnabled);
    // The flat fields still describe the first IR, all from the same row.
    EXPECT_EQ(d.irName, "mono.wav");
    EXPECT_EQ(d.sampleRate, 48000.0);
    EXPECT_EQ(d.irSamples, first.samples);
    EXPECT_FALSE(d.wasTruncated);
    EXPECT_FALSE(d.usedLeftChannel);
  }
  EXPECT_EQ(plugin->BuildIRPoolSummary(), "4 IRs, 0 MIXes");

  // A file that is not a WAV: the loader's message, nothing added.
  std::ofstream(other / "text.wav") << "not a wave file at all";
  plugin->AddIRFile((other / "text.wav").string(), root.string());
  EXPECT_NE(DialogText(), "");
  EXPECT_EQ(Design().cabSimPool.size(), 4u);
  EXPECT_EQ(plugin->lastDialogFolder, other.string());

  // A full pool: the 64-row message.
  for (int i = 0; i < 60; ++i) plugin->EditIRPoolRow(-1, kRowOpAddMix, 0.0);
  // Four WAV rows and sixty MIX rows make 64, so MIX rows use up the limit just as IR rows do.
  plugin->AddIRFile(mono.string(), std::string());
  EXPECT_EQ(DialogText(), "The IR pool can contain up to 64 rows.");
  EXPECT_EQ(Design().cabSimPool.size(), 64u);

  // Through the prompt.
  plugin->OnClearIRPool();
  EXPECT_FALSE(Design().hasCabSimIR);
  EXPECT_FALSE(plugin->editor->header.cabSimPresent);
  // Changed from the folder remembered so far, to show that the prompt opens at the current value
  // of this field.
  plugin->lastDialogFolder = root.string();
  plugin->OnLoadIRFile();
  ASSERT_EQ(services.prompts.size(), 1u);
  EXPECT_EQ(services.prompts[0].startFolder, root.string());
  EXPECT_EQ(services.prompts[0].extensions, "wav");
  Answer(mono.string());
  EXPECT_EQ(Design().cabSimPool.size(), 1u);
}

TEST_F(IRPoolActions, ConsolidationUsesTheCurrentPoolWithTheAmplifierOff) {
  OpenEditor();
  plugin->ConsolidateIRPool();  // the default design has no IR
  EXPECT_EQ(DialogText(), "No IR is loaded in the convolution engine");
  // An empty message takes the place of the one just checked, so it cannot be mistaken for the
  // result of a later step.
  plugin->editor->ShowMessageDialog(std::string(), {});

  // The amplifier is off, so no block installs anything: the audio thread's IR is stale.
  plugin->core.ExchangeAmplifierEnabled(false);
  ThreeRows();
  plugin->RequestRebuild(-1, -1);
  plugin->EditIRPoolRow(0, kRowOpTogglePhaseInverted, 0.0);
  const AmpDesign edited = Design();
  std::vector<double> expected;
  std::string error;
  // Evaluated from a copy of the edited pool, so the expected samples include the phase inversion.
  // A consolidation that used the audio thread's older IR would differ from them.
  ASSERT_TRUE(EvaluateIRPool(edited.cabSimPool, 48000.0, expected, error)) << error;

  plugin->ConsolidateIRPool();
  const AmpDesign d = Design();
  ASSERT_EQ(d.cabSimPool.size(), 1u);
  const VorlexCabSimIRRow& r = d.cabSimPool[0];
  EXPECT_EQ(r.name, "Consolidated IR");
  // Compared exactly, double for double. The row therefore holds the evaluated samples unscaled,
  // and skipNormalization marks it so.
  EXPECT_EQ(r.samples, expected);  // the phase inversion is in it
  EXPECT_EQ(r.sampleRate, 48000.0);
  EXPECT_EQ(r.bitDepth, 64);
  EXPECT_TRUE(r.floatingPoint && r.skipNormalization && r.outEnabled);
  // These effects are already part of the samples; a switch left on would apply its effect a
  // second time.
  EXPECT_FALSE(r.mptEnabled || r.phaseInverted || r.hpfEnabled || r.lpfEnabled ||
               r.truncationEnabled);
  EXPECT_EQ(r.hpfHz, 20.0);
  // The row's cutoff of 20 is not mirrored to the flat field here, unlike a cutoff drag on the
  // first IR row.
  EXPECT_EQ(d.hpfHz, 100.0);
  EXPECT_EQ(d.irSamples, expected);
  EXPECT_EQ(d.irName, "Consolidated IR");
  EXPECT_TRUE(d.hasCabSimIR);
  EXPECT_EQ(plugin->BuildIRPoolSummary(), "1 IRs, 0 MIXes");
}

TEST_F(IRPoolActions, TheAnalysisReadsTheCombinedIRAtTheHostRate) {
  plugin->SetSampleRate(96000.0);
  EXPECT_TRUE(plugin->BuildIRForAnalysis().empty());  // no IR at all
  {
    // A single IR at 48 kHz, truncated to 10 ms: handed over at the host's 96 kHz.
    std::lock_guard<std::mutex> lock(plugin->stateMutex);
    AmpDesign& d = plugin->state.design;
    d.irSamples = IRRow("single", 4800).samples;
    d.sampleRate = 48000.0;
    d.hasCabSimIR = true;
    d.truncationEnabled = true;
    d.truncationSeconds = 0.01;
  }
  const std::vector<double> single = plugin->BuildIRForAnalysis();
  // 0.01 s at 48 kHz is 480 samples, which become 960 at 96 kHz. The tolerance of 2 leaves room
  // for rounding at the ends of the resampled IR.
  EXPECT_NEAR(static_cast<double>(single.size()), 960.0, 2.0);
  // The flat truncation set above stays on, since ThreeRows does not reset it. The result must
  // still equal the pool's own evaluation, so with rows present the flat truncation has no say.
  ThreeRows();
  std::vector<double> expected;
  std::string error;
  ASSERT_TRUE(EvaluateIRPool(Design().cabSimPool, 96000.0, expected, error)) << error;
  EXPECT_EQ(plugin->BuildIRForAnalysis(), expected);
}

TEST_F(IRPoolActions, ExportRoundTrips) {
  OpenEditor();
  plugin->ExportCombinedIR();
  EXPECT_EQ(DialogText(), "No IR is loaded");
  EXPECT_TRUE(services.prompts.empty());
  plugin->editor->ShowMessageDialog(std::string(), {});
  // The host rate differs from the 44.1 kHz of the single IR below, so the exported rate shows
  // which of the two was used.
  plugin->SetSampleRate(48000.0);

  // A single IR at 44.1 kHz is written at its own rate, truncated as it is heard.
  {
    std::lock_guard<std::mutex> lock(plugin->stateMutex);
    AmpDesign& d = plugin->state.design;
    d.irSamples = IRRow("single", 2000).samples;
    d.sampleRate = 44100.0;
    d.irName = "single";
    d.hasCabSimIR = true;
    d.truncationEnabled = true;
    d.truncationSeconds = 0.01;
  }
  const fs::path single = other / "single.wav";
  plugin->ExportCombinedIR();
  ASSERT_EQ(services.prompts.size(), 1u);
  EXPECT_EQ(services.prompts[0].action, kit::EFileAction::Save);
  EXPECT_EQ(services.prompts[0].startName, "Combined IR");
  EXPECT_EQ(services.prompts[0].extensions, "wav");
  Answer(single.string());
  WavFile w = ReadFloatWav(single);
  ASSERT_TRUE(w.ok);
  // Format 3 is IEEE float in a WAV header; integer PCM would be 1.
  EXPECT_EQ(w.format, 3);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.bits, 32);
  EXPECT_EQ(w.rate, 44100u);
  // 0.01 s at 44100 Hz is 441 samples, out of the 2000 in the design.
  EXPECT_EQ(w.samples.size(), 441u);
  EXPECT_EQ(Peak(w.samples), 1.0f);
  EXPECT_EQ(plugin->lastDialogFolder, other.string());
  // A name typed without an extension is written as a WAV file by its name.
  plugin->ExportCombinedIR();
  Answer((other / "Combined IR").string());
  EXPECT_TRUE(ReadFloatWav(other / "Combined IR.wav").ok);
  EXPECT_FALSE(fs::exists(other / "Combined IR"));

  // Two chained 2.5 s IRs combine into more than 4 s, written at the host rate.
  const fs::path a = other / "a.wav", b = other / "b.wav", combined = other / "combined.wav";
  for (const fs::path& p : {a, b}) {
    std::vector<double> s(120000);
    // The decay is slow: at the last sample the envelope is still about exp(-1.2) = 0.30, so the
    // IR has no silent tail. At 120000 samples, or 2.5 s, each file stays below the 4 s limit and
    // loads uncut.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::exp(-1e-5 * i) * std::cos(0.3 * i);
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(EncodeWavIR(s, 48000.0, 32, true, bytes, error)) << error;
    // The temporary stream closes at the end of this statement, so the file is complete before
    // AddIRFile opens it.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  plugin->OnClearIRPool();
  plugin->AddIRFile(a.string(), std::string());
  plugin->AddIRFile(b.string(), std::string());
  ASSERT_EQ(Design().cabSimPool.size(), 2u);
  plugin->ExportCombinedIR();
  Answer(combined.string());
  EXPECT_FALSE(plugin->editor->dialog.dialogVisible) << DialogText();
  w = ReadFloatWav(combined);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.rate, 48000u);
  EXPECT_EQ(w.bits, 32);
  EXPECT_EQ(w.format, 3);
  // A full convolution of the two has 120000 + 120000 - 1 = 239999 samples, about 5 s. The 4 s
  // limit on a loaded file (192000 samples here) must not cut the combined result.
  EXPECT_GT(w.samples.size(), 4u * 48000u);
  // Two such long cosines convolved do not peak at 1 by themselves, so unlike the single IR this
  // result depends on scaling before the write.
  EXPECT_EQ(Peak(w.samples), 1.0f);

  // A folder that does not exist: the writer's message.
  plugin->ExportCombinedIR();
  // The "missing" folder has not been created, and the export is expected to report the failure
  // instead of creating it.
  Answer((root / "missing" / "x.wav").string());
  EXPECT_EQ(DialogText(), "Could not write exported IR WAV");
}

}  // namespace

}  // namespace vorlex
