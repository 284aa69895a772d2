// The built Vorlex.vst3 bundle through activation, rate and mode changes, restores and
// destruction, as hosts drive them: what the output holds per time window, what the
// plug-in reports about its tail and its silent channels, and how long it makes the host
// wait.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_support.h"

namespace vorlex {

using namespace host;

namespace {

const unsigned char kVorlexClassId[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                          'T',  'r',  'n',  'w',  'V',  'r',  'l',  'x'};

// About 5.3 ms at 48 kHz, and well within the 4096-sample maximum that Activate announces.
constexpr int kBlock = 256;

// Zero has no logarithm, so silence maps to -400, low enough to pass any "below the limit" check
// here. A magnitude of 1e-5 gives -100.
double Db(double linear) {
  return linear > 0.0 ? 20.0 * std::log10(linear) : -400.0;
}

// Little-endian and without a bounds check: the caller must make sure that four bytes exist from
// at onwards.
std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// The IR text a design document holds: big-endian IEEE-754 doubles in standard base64.
std::string Float64Base64(const std::vector<double>& samples) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  bytes.reserve(samples.size() * 8);
  for (const double s : samples) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &s, 8);
    // Shifting from the top byte down yields big-endian output whatever the byte order of the
    // machine running the test.
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back((bits >> shift) & 0xFF);
  }
  std::string out;
  // Three bytes become four characters, and missing bytes count as zero and are marked with '='.
  // The single sample 1.0 is 3F F0 followed by six zero bytes, which encodes to "P/AAAAAAAAA=".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t a = bytes[i];
    const std::uint32_t b = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    const std::uint32_t c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    const std::uint32_t word = (a << 16) | (b << 8) | c;
    out.push_back(alphabet[(word >> 18) & 63]);
    out.push_back(alphabet[(word >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? alphabet[(word >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? alphabet[word & 63] : '=');
  }
  return out;
}

// A slowly decaying noise IR, the kind that rings for seconds.
std::vector<double> DecayingIR(double seconds, double rate) {
  const auto n = static_cast<std::size_t>(seconds * rate);
  std::vector<double> ir(n);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    // The fixed seed and the unsigned wrap-around give the same noise on every run, so measured
    // levels can be compared between runs.
    seed = seed * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, so dividing by 2^24 gives a value from 0 up to but not
    // including 1, which is then stretched to -1 up to 1.
    const double noise = (static_cast<double>(seed >> 8) / 16777216.0) * 2.0 - 1.0;
    // The envelope falls from 0.05 to about 0.0025 (0.05 times e^-3), so the end of the response
    // is still far above the -100 dBFS limit of the tests.
    ir[i] = 0.05 * noise * std::exp(-3.0 * static_cast<double>(i) / static_cast<double>(n));
  }
  // A full-scale first sample passes the direct sound ahead of the quiet noise. It needs a
  // response of at least one sample.
  ir[0] = 1.0;
  return ir;
}

// One instance as a host keeps it, with its input generator.
class Plugin {
 public:
  // The module and the context must both outlive this object, since the component comes from the
  // one and was initialized with the other.
  Plugin(LoadedModule& module, TestHostContext& context) {
    EXPECT_EQ(module.factory->createInstance(reinterpret_cast<const char*>(kVorlexClassId),
                                             IComponent::iid.AsTUID(), component.out()),
              kResultOk);
    EXPECT_EQ(component->initialize(context.AsUnknown()), kResultOk);
    processor = Query<IAudioProcessor>(component.get());
  }
  // Follows the host's shutdown order: processing stops, the component is deactivated and then
  // terminated. The two references are released after this body, processor first.
  ~Plugin() {
    if (!component) return;
    Deactivate();
    component->terminate();
  }

  // Setup has to come before activation, and processing starts last. A failed assertion leaves
  // just this function, with active still false, so Deactivate then does nothing. An instance that
  // is already active must be deactivated before it is called again.
  void Activate(double sampleRate, int32 processMode) {
    rate = sampleRate;
    mode = processMode;
    ProcessSetup setup{processMode, kSample64, 4096, sampleRate};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
    active = true;
  }
  void Deactivate() {
    if (!active) return;
    processor->setProcessing(false);
    component->setActive(false);
    active = false;
  }

  // Processes `seconds` of input (a 220 Hz sine of amplitude `level`, 0 for silence) and
  // returns the larger magnitude of the two outputs per sample. `pace` sleeps between
  // blocks as a realtime host's callback would wait.
  std::vector<double> Run(double seconds, double level, bool pace = false) {
    // The length follows the rate of the last Activate. At 48 kHz, 0.1 s is 4800 samples: 18 full
    // blocks and one of 192.
    const auto total = static_cast<int>(seconds * rate);
    std::vector<double> magnitude;
    magnitude.reserve(static_cast<std::size_t>(total));
    AudioBuffers buffers(1, 2, kBlock, true);
    for (int done = 0; done < total; done += kBlock) {
      const int frames = std::min(kBlock, total - done);
      for (int n = 0; n < frames; ++n) {
        buffers.in64[0][static_cast<std::size_t>(n)] = level * std::sin(phase);
        // The phase lives in the object and advances even at level 0, so consecutive runs join
        // without a step in the sine. A click in the output then can't come from the input.
        phase += 2.0 * M_PI * 220.0 / rate;
      }
      ProcessData data{};
      buffers.Attach(data, frames);
      // Attach has just set realtime mode, so the instance's own mode must be written after it.
      data.processMode = mode;
      EXPECT_EQ(processor->process(data), kResultOk);
      // Each block overwrites the flags, so after a run they describe its last block alone.
      lastSilenceFlags = buffers.outBus.silenceFlags;
      for (int n = 0; n < frames; ++n) {
        magnitude.push_back(
            std::max(std::fabs(buffers.Output(0, n)), std::fabs(buffers.Output(1, n))));
      }
      if (pace) {
        // A block of 256 frames at 48 kHz sleeps 5333 microseconds. The time spent processing
        // comes on top, so a paced run lasts somewhat longer than the audio it makes.
        std::this_thread::sleep_for(
            std::chrono::microseconds(static_cast<long>(1e6 * frames / rate)));
      }
    }
    return magnitude;
  }

  std::vector<std::uint8_t> Save() {
    MemoryStream stream;
    EXPECT_EQ(component->getState(&stream), kResultOk);
    return stream.bytes;
  }
  // The stream is new, so reading starts at position 0. The result is returned unchecked for the
  // test to judge.
  tresult Restore(const std::vector<std::uint8_t>& bytes) {
    MemoryStream stream;
    stream.bytes = bytes;
    return component->setState(&stream);
  }

  Ref<IComponent> component;
  Ref<IAudioProcessor> processor;
  double rate = 48000.0;
  int32 mode = kRealtime;
  double phase = 0.0;
  bool active = false;
  uint64 lastSilenceFlags = 0;
};

// Peak in dBFS of samples [from, to) seconds.
double PeakDb(const std::vector<double>& x, double rate, double from, double to) {
  // Both ends are clamped to the data, so a window beyond it is empty and reports -400 dB.
  const auto a = std::min(x.size(), static_cast<std::size_t>(from * rate));
  const auto b = std::min(x.size(), static_cast<std::size_t>(to * rate));
  double peak = 0.0;
  for (std::size_t i = a; i < b; ++i) peak = std::max(peak, x[i]);
  return Db(peak);
}

// Seconds to the first sample above -100 dBFS, or -1.
double FirstAudible(const std::vector<double>& x, double rate) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] > 1e-5) return static_cast<double>(i) / rate;
  }
  return -1.0;
}

// A saved state edited as a document: `edit` changes its JSON, the parameters stay.
template <typename Edit>
std::vector<std::uint8_t> EditChunk(const std::vector<std::uint8_t>& saved, Edit edit) {
  // The chunk has 8 leading bytes, a little-endian JSON length at offset 8, the JSON from offset
  // 12, and then the remaining data. With 300 bytes of JSON, that remainder starts at 312.
  const std::uint32_t n = Read32(saved, 8);
  nlohmann::json document = nlohmann::json::parse(saved.begin() + 12, saved.begin() + 12 + n);
  edit(document);
  const std::string text = document.dump();
  std::vector<std::uint8_t> bytes(saved.begin(), saved.begin() + 8);
  // The edit usually changes the size of the text, so the length is written anew: 300 becomes 2C
  // 01 00 00. A stale length would shift where the data after the JSON is found.
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back((text.size() >> shift) & 0xFF);
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.insert(bytes.end(), saved.begin() + 12 + n, saved.end());
  return bytes;
}

// The factor stands both at the top level and inside the design, and the two are kept equal.
void SetOversampling(nlohmann::json& document, int factor) {
  document["oversampling"] = factor;
  document["design"]["oversampling"] = factor;
}

void SetIR(nlohmann::json& document, const std::vector<double>& ir, double irRate) {
  nlohmann::json cabSim = {{"enabled", true},
                           {"volume", 1.0},
                           {"name", "Decay"},
                           {"sampleRate", irRate},
                           {"bitDepth", 64},
                           {"floatingPoint", true},
                           {"irFloat64Base64", Float64Base64(ir)}};
  document["design"]["cabSim"] = cabSim;
  document["design"]["cabSimGlobal"] = {{"enabled", true}, {"volume", 1.0}};
  // A pool left over from the saved design is removed, so the single response is the one cabinet
  // described. SetPool does the reverse and erases cabSim.
  document["design"].erase("cabSimPool");
  document["cabSimSession"] = cabSim;
}

// A pool of IR rows recorded at irRate, each row fed by the one before it.
void SetPool(nlohmann::json& document, int rows, double seconds, double irRate) {
  nlohmann::json pool = nlohmann::json::array();
  for (int r = 0; r < rows; ++r) {
    pool.push_back({{"nodeType", "IR"},
                    {"name", "Row " + std::to_string(r)},
                    {"sampleRate", irRate},
                    {"bitDepth", 64},
                    {"floatingPoint", true},
                    {"inputIndex", r - 1},
                    {"irFloat64Base64", Float64Base64(DecayingIR(seconds, irRate))}});
  }
  const nlohmann::json global = {{"enabled", true}, {"volume", 1.0}};
  document["design"].erase("cabSim");
  document["design"]["cabSimPool"] = pool;
  document["design"]["cabSimGlobal"] = global;
  document["cabSimSession"] = {{"global", global}, {"pool", pool}};
}

void SetAmplifier(nlohmann::json& document, bool enabled) {
  document["amplifierEnabled"] = enabled;
  document["design"]["amplifierEnabled"] = enabled;
}

// The library is loaded once and shared by the whole suite, while the host context is new for
// every test and outlives the plug-in instances made in the test body.
class VorlexActivation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module = new LoadedModule(VORLEX_BUNDLE_PATH); }
  static void TearDownTestSuite() {
    delete module;
    module = nullptr;
  }
  // A fatal failure here keeps the test body from running, so no test touches the factory of a
  // module that failed to load.
  void SetUp() override { ASSERT_TRUE(module->ok()) << module->error; }

  static LoadedModule* module;
  TestHostContext context;
};
LoadedModule* VorlexActivation::module = nullptr;

// Plays loud input at one rate, re-activates at another and feeds silence: anything above -100
// dBFS must then be left over from the first run or made by the change itself.
TEST_F(VorlexActivation, ARateChangeStartsFromSilence) {
  struct Case {
    double from, to;
  };
  for (const Case c :
       {Case{48000, 44100}, Case{44100, 96000}, Case{96000, 48000}, Case{48000, 192000}}) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    Plugin p(*module, context);
    p.Activate(c.from, kRealtime);
    p.Run(1.5, 0.3);
    p.Deactivate();
    p.Activate(c.to, kRealtime);
    const auto out = p.Run(0.3, 0.0);
    // The first 5 ms are measured apart, so the printed line tells a click at the start from a
    // tail that lingers.
    const double first = PeakDb(out, p.rate, 0.0, 0.005);
    const double rest = PeakDb(out, p.rate, 0.005, 0.3);
    std::printf("rate %g -> %g: silence peaks %.1f dBFS (0-5 ms), %.1f dBFS (5-300 ms)\n", c.from,
                c.to, first, rest);
    EXPECT_LT(first, -100.0);
    EXPECT_LT(rest, -100.0);
  }
}

TEST_F(VorlexActivation, AnOversamplingChangeByRestoreStaysSilent) {
  struct Case {
    int from, to;
  };
  for (const Case c : {Case{1, 2}, Case{2, 1}, Case{1, 8}}) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    Plugin p(*module, context);
    p.Activate(48000, kRealtime);
    const auto saved = p.Save();
    // Both restores start from the same saved state, so the oversampling factor is the one thing
    // that differs between them.
    ASSERT_EQ(p.Restore(EditChunk(saved, [&](auto& d) { SetOversampling(d, c.from); })), kResultOk);
    p.Run(1.5, 0.3, true);
    // Half a second of silence lets the earlier sound die away, so a peak after the next restore
    // points to the switch.
    p.Run(0.5, 0.0, true);
    ASSERT_EQ(p.Restore(EditChunk(saved, [&](auto& d) { SetOversampling(d, c.to); })), kResultOk);
    const auto out = p.Run(0.4, 0.0, true);
    const double peak = PeakDb(out, p.rate, 0.0, 0.4);
    // Printed for diagnosis only; the limit applies to the whole 400 ms.
    const double late = PeakDb(out, p.rate, 0.2, 0.4);
    std::printf(
        "oversampling %d -> %d: silence peaks %.1f dBFS (0-400 ms), %.1f dBFS (200-400 ms)\n",
        c.from, c.to, peak, late);
    EXPECT_LT(peak, -100.0);
  }
}

TEST_F(VorlexActivation, FirstSoundWithin60Milliseconds) {
  // This state comes from an instance that was never activated, and all restored cases share it.
  const auto saved = [&] {
    Plugin p(*module, context);
    return p.Save();
  }();
  for (const int32 mode : {kRealtime, kOffline}) {
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
      for (const bool restore : {false, true}) {
        SCOPED_TRACE(std::string(mode == kOffline ? "offline " : "realtime ") +
                     std::to_string(rate) + (restore ? " restored" : " fresh"));
        Plugin p(*module, context);
        if (restore) {
          // Restored before activation, as when a host opens a project; the fresh cases skip this
          // and start from the defaults.
          ASSERT_EQ(p.Restore(saved), kResultOk);
        }
        p.Activate(rate, mode);
        const auto out = p.Run(1.5, 0.3);
        const double first = FirstAudible(out, rate);
        std::printf("%s %g Hz %s: first audible sample at %.1f ms\n",
                    mode == kOffline ? "offline" : "realtime", rate, restore ? "restored" : "fresh",
                    1000.0 * first);
        // Needed beside the upper limit: output that stays silent gives -1, which would pass a
        // check for at most 0.060.
        EXPECT_GE(first, 0.0);
        EXPECT_LE(first, 0.060);
      }
    }
  }
}

// Stops while the sound is still ringing, then activates again at the same rate, so no rate change
// can account for the cleared state.
TEST_F(VorlexActivation, ReactivationDropsTheOldTail) {
  struct Case {
    const char* what;
    bool amplifier;
    double irSeconds;
  };
  for (const Case c : {Case{"amplifier", true, 0.0}, Case{"amplifier and 3 s IR", true, 3.0}}) {
    SCOPED_TRACE(c.what);
    Plugin p(*module, context);
    p.Activate(48000, kRealtime);
    const auto saved = p.Save();
    ASSERT_EQ(p.Restore(EditChunk(saved,
                                  [&](auto& d) {
                                    SetAmplifier(d, c.amplifier);
                                    // A length of 0 leaves the cabinet as it was saved, so the
                                    // first case exercises the amplifier without the long
                                    // response.
                                    if (c.irSeconds > 0.0)
                                      SetIR(d, DecayingIR(c.irSeconds, 48000), 48000);
                                  })),
              kResultOk);
    p.Run(2.0, 0.3, true);
    p.Deactivate();
    p.Activate(48000, kRealtime);
    const auto out = p.Run(0.5, 0.0);
    const double peak = PeakDb(out, p.rate, 0.0, 0.5);
    std::printf("re-activation, %s: silence peaks %.1f dBFS\n", c.what, peak);
    EXPECT_LT(peak, -100.0);
  }
}

// The response is 144000 samples at 48 kHz, but lasts 288000 at 96 kHz. A tail counted in the
// response's own samples would fail the second case; the upper limit of 5 s catches a tail
// reported far too long.
TEST_F(VorlexActivation, TailCoversTheCabinetAtTheProcessingRate) {
  for (const double rate : {48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    Plugin p(*module, context);
    p.Activate(rate, kRealtime);
    const auto saved = p.Save();
    ASSERT_EQ(
        p.Restore(EditChunk(saved, [&](auto& d) { SetIR(d, DecayingIR(3.0, 48000), 48000); })),
        kResultOk);
    // The host asks again once the new cabinet plays.
    p.Run(1.0, 0.0, true);
    const uint32 tail = p.processor->getTailSamples();
    std::printf("tail at %g Hz with a 3 s IR: %u samples\n", rate, tail);
    EXPECT_GE(tail, static_cast<uint32>(3.0 * rate));
    EXPECT_LE(tail, static_cast<uint32>(5.0 * rate));
  }
}

TEST_F(VorlexActivation, SilentOutputsAreFlagged) {
  Plugin p(*module, context);
  p.Activate(48000, kRealtime);
  // The start-up mute.
  p.Run(kBlock / 48000.0, 0.3);
  // One bit per channel: 3 is bits 0 and 1, so both outputs are flagged silent. The run before it
  // is a single block, too short to leave the start-up.
  EXPECT_EQ(p.lastSilenceFlags, 3u);
  p.Run(1.5, 0.3);
  EXPECT_EQ(p.lastSilenceFlags, 0u);
  // Bypassed with silent input.
  const auto saved = p.Save();
  ASSERT_EQ(p.Restore(EditChunk(saved, [&](auto& d) { SetAmplifier(d, false); })), kResultOk);
  p.Run(0.5, 0.0, true);
  // The half second of silence lets the restored state take over and the old sound fade, so the
  // last block is expected to be fully silent.
  EXPECT_EQ(p.lastSilenceFlags, 3u);
  p.Run(0.1, 0.3);
  // Bypass has to drop the flags as soon as there is sound again, or a host could skip audible
  // blocks.
  EXPECT_EQ(p.lastSilenceFlags, 0u);
}

// Some hosts stop and start processing around blocks without deactivating: the sound
// goes on as it was, without a gap or a step.
TEST_F(VorlexActivation, ProcessingToggledAroundBlocksKeepsTheSound) {
  Plugin p(*module, context);
  p.Activate(48000, kRealtime);
  const auto before = p.Run(1.0, 0.3);
  // The first half second is left out so that the start-up doesn't lower the reference level.
  const double steady = PeakDb(before, p.rate, 0.5, 1.0);
  std::vector<double> after;
  for (int toggle = 0; toggle < 20; ++toggle) {
    ASSERT_EQ(p.processor->setProcessing(false), kResultOk);
    ASSERT_EQ(p.processor->setProcessing(true), kResultOk);
    // Each part is 480 samples, one block of 256 and one of 224, so the processing state is
    // toggled every 10 ms.
    const auto part = p.Run(0.01, 0.3);
    after.insert(after.end(), part.begin(), part.end());
  }
  // The windows line up with the toggled parts. Each spans about 2.2 periods of 220 Hz, so it
  // holds full peaks of the sine, and a gap or a fade after any toggle would show as a lower
  // level.
  for (double from = 0.0; from + 0.01 <= 0.2; from += 0.01) {
    SCOPED_TRACE(from);
    EXPECT_NEAR(PeakDb(after, p.rate, from, from + 0.01), steady, 1.0);
  }
}

// A mixer switching the plug-in off and on while the input plays: the input comes back
// at its peak (a full step into engines at rest, or into engines that kept playing), and the
// first second after that never rises above the steady output before it.
TEST_F(VorlexActivation, SwitchedOffAndOnWhileTheInputPlaysStaysBelowTheSteadyOutput) {
  struct Case {
    int oversampling;
    bool cabinet;
    bool deactivate;  // false: only setProcessing(false) and setProcessing(true)
  };
  for (const Case c :
       {Case{1, false, true}, Case{8, false, true}, Case{1, true, true}, Case{8, true, true},
        Case{1, false, false}, Case{8, false, false}, Case{8, true, false}}) {
    const std::string what = std::to_string(c.oversampling) + "x" +
                             (c.cabinet ? ", cabinet" : ", no cabinet") +
                             (c.deactivate ? ", deactivated" : ", processing only");
    SCOPED_TRACE(what);
    Plugin p(*module, context);
    p.Activate(48000, kRealtime);
    const auto saved = p.Save();
    ASSERT_EQ(p.Restore(EditChunk(saved,
                                  [&](auto& d) {
                                    SetOversampling(d, c.oversampling);
                                    if (c.cabinet) SetIR(d, DecayingIR(0.2, 48000), 48000);
                                  })),
              kResultOk);
    const double level = std::pow(10.0, -12.0 / 20.0);
    // Paced at first, so that the restored design is installed as in a realtime host.
    p.Run(1.0, level, true);
    const auto before = p.Run(2.0, level);
    const double steady = PeakDb(before, p.rate, 1.0, 2.0);
    ASSERT_EQ(p.processor->setProcessing(false), kResultOk);
    if (c.deactivate) {
      ASSERT_EQ(p.component->setActive(false), kResultOk);
      ASSERT_EQ(p.component->setActive(true), kResultOk);
    }
    ASSERT_EQ(p.processor->setProcessing(true), kResultOk);
    p.phase = M_PI / 2;
    const auto after = p.Run(1.0, level);
    const double peak = PeakDb(after, p.rate, 0.0, 1.0);
    const double settled = PeakDb(after, p.rate, 0.5, 1.0);
    std::printf("off and on, %s: steady %.1f dBFS, first second peaks %.1f dBFS (%.1f late)\n",
                what.c_str(), steady, peak, settled);
    EXPECT_LE(peak, steady + 1.0);
    EXPECT_NEAR(settled, steady, 1.0);  // and the sound comes back
  }
}

// Closing a project while a long cabinet is being prepared: the instance goes without
// waiting for the preparation, measured against a whole preparation in the same run.
TEST_F(VorlexActivation, DestructionDuringACabinetPreparationReturnsSoon) {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  // Each caller builds its chunk before starting the clock, so encoding the responses doesn't
  // count as preparation time.
  const auto chunkFor = [&](Plugin& p) {
    return EditChunk(p.Save(), [&](auto& d) { SetPool(d, 2, 4.0, 48000); });
  };
  double preparation = 0.0;
  {
    Plugin p(*module, context);
    p.Activate(44100, kRealtime);
    const auto chunk = chunkFor(p);
    const auto start = Clock::now();
    ASSERT_EQ(p.Restore(chunk), kResultOk);
    // The tail grows to the two chained rows once their cabinet plays.
    while (p.processor->getTailSamples() < 44100 * 8) {
      p.Run(0.005, 0.0);
      // Turns a preparation that never finishes into a failure instead of an endless loop.
      ASSERT_LT(Clock::now() - start, std::chrono::seconds(60));
    }
    preparation = ms(Clock::now() - start);
  }
  for (const double into : {0.0, 0.2, 0.5}) {
    SCOPED_TRACE(into);
    auto p = std::make_unique<Plugin>(*module, context);
    p->Activate(44100, kRealtime);
    const auto chunk = chunkFor(*p);
    ASSERT_EQ(p->Restore(chunk), kResultOk);
    // The preparation is in milliseconds, hence the factor 1000: halfway into 200 ms means
    // sleeping 100000 microseconds.
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<long>(1000 * into * preparation)));
    const auto start = Clock::now();
    // Runs the whole shutdown, from deactivation through terminate to the last release, so all of
    // it is measured.
    p.reset();
    const double destruction = ms(Clock::now() - start);
    std::printf(
        "destroyed %.0f%% into a %.1f ms preparation of a chained two-row 4 s pool: %.1f ms\n",
        100 * into, preparation, destruction);
    // Waiting for the rest would take about 1.0, 0.8 and 0.5 of a preparation at the three points,
    // all above 0.4. Measuring against the same run keeps the limit fair on slow machines.
    EXPECT_LT(destruction, 0.4 * preparation);
  }
}

// An export in a host that switches to offline processing: deactivate, set up offline,
// activate, then the project's input from its start. The first export may come right
// after the insertion, while the start-up still runs, or long after it.
TEST_F(VorlexActivation, AnOfflineExportAfterInsertionStartsClean) {
  for (const double liveSeconds : {0.0, 0.02, 0.3, 2.0}) {
    for (const double level : {0.01, 0.3}) {
      SCOPED_TRACE(std::to_string(liveSeconds) + " s live, level " + std::to_string(level));
      Plugin p(*module, context);
      p.Activate(48000, kRealtime);
      // With 0 s the instance is activated and deactivated without a single block; 0.02 s is 960
      // samples, which may end within the start-up.
      if (liveSeconds > 0.0) p.Run(liveSeconds, level);
      p.Deactivate();
      p.Activate(48000, kOffline);
      // The export plays the project from its beginning, so the sine starts at zero again and the
      // input itself brings no step.
      p.phase = 0.0;
      const auto out = p.Run(3.0, level);
      const double first = FirstAudible(out, p.rate);
      // Must hold before the windows are computed, since a result of -1 would give a negative
      // start time.
      ASSERT_GE(first, 0.0);
      // The first 2 ms of sound against the steady output at the end.
      const double onset = PeakDb(out, p.rate, first, first + 0.002);
      const double steady = PeakDb(out, p.rate, 2.5, 3.0);
      std::printf(
          "export after %.2f s live, level %.2f: sound at %.1f ms, onset %.1f dBFS, "
          "steady %.1f dBFS\n",
          liveSeconds, level, 1000.0 * first, onset, steady);
      // One-sided on purpose: a soft start is fine, but a first 2 ms more than 1 dB above the
      // steady level means a click or leftover sound.
      EXPECT_LE(onset, steady + 1.0);
    }
  }
}

}  // namespace

}  // namespace vorlex
