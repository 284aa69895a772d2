// A small plug-in of the kit's own, built into its own bundle, so the VST3 layer can be
// driven through the binary interface without the real plug-in. What it saw (blocks,
// channel counts, MIDI messages, resets, idle ticks) comes back in its state chunk.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "kit/core/plugin_module.h"
#include "kit/graphics/graphics.h"
#include "test_plugin_state.h"

namespace kit {

namespace {

// Shared by all instances in the process and atomic, because two threads may run the constructor
// at once. An instance copies the totals into its record whenever its state is saved.
std::atomic<int> constructing{0};
std::atomic<int> overlaps{0};
std::atomic<int> liveInstances{0};

class KitTestPlugin : public IPluginBase {
 public:
  KitTestPlugin() : IPluginBase(InstanceInfo{}, GetPluginConfig()) {
    // fetch_add returns the value before the add: a lone constructor sees 0, while one that enters
    // during another's sleep sees 1 and counts an overlap.
    if (constructing.fetch_add(1) > 0) overlaps.fetch_add(1);
    // Long enough for a second thread's creation to arrive while this one runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    GetParam(0)->InitEnum("Mode", 0, 2, "", IParam::kFlagsNone, "", {"off", "on"});
    GetParam(1)->InitDouble("Gain", 0.0, -12.0, 12.0, 0.0, "dB");
    liveInstances.fetch_add(1);
    constructing.fetch_sub(1);
  }
  ~KitTestPlugin() override { liveInstances.fetch_sub(1); }

  bool SerializeState(IByteChunk& chunk) const override {
    chunk.PutInt32(kTestPluginMagic);
    if (!SerializeParams(chunk)) return false;
    const TestPluginRecord r = Record();
    // The record goes last, as raw bytes, so the reader must use the same struct layout, padding
    // included.
    chunk.PutBytes(&r, sizeof r);
    return true;
  }

  // A missing or different magic gives -1 before any parameter is touched. Otherwise the result is
  // the position behind the parameters: the record is left unread, so an instance keeps its own
  // counts.
  int UnserializeState(const IByteChunk& chunk, int startPos) override {
    std::int32_t magic = 0;
    const int pos = chunk.GetInt32(magic, startPos);
    if (pos < 0 || magic != kTestPluginMagic) return -1;
    return UnserializeParams(chunk, pos);
  }

  void OnRestoreState() override { ++restores; }
  void OnReset() override {
    ++resets;
    lastResetRate = GetSampleRate();
  }
  void OnIdle() override { ++idles; }
  void OnParamChange(int) override { ++paramChanges; }

  void ProcessMidiMsg(const IMidiMsg& msg) override {
    // Messages past the limit are dropped, which keeps midiCount within both this array and the
    // record's.
    if (midiCount < kTestPluginMaxMidi) midi[midiCount++] = msg;
  }

  void ProcessBlock(double** inputs, double** outputs, int nFrames) override {
    const int nIn = NInChansConnected();
    const int nOut = NOutChansConnected();
    // Decibels to a linear factor, once per block: 0 dB gives 1.0, -12 dB about 0.251.
    const double gain = std::pow(10.0, GetParam(1)->Value() / 20.0);
    for (int c = 0; c < nOut; ++c) {
      // An output takes the input of the same index. With a single input the further outputs
      // repeat it, so in 1-2 output 1 also reads inputs[0]; with no source the output is silent.
      const double* source = c < nIn ? inputs[c] : (nIn == 1 ? inputs[0] : nullptr);
      for (int i = 0; i < nFrames; ++i) outputs[c][i] = source ? source[i] * gain : 0.0;
    }
    // A call with nFrames 0 writes no samples but still counts as a block and sets lastFrames to
    // 0.
    ++blocks;
    lastFrames = nFrames;
    maxFrames = std::max(maxFrames, nFrames);
    lastInputs = nIn;
    lastOutputs = nOut;
  }

 private:
  TestPluginRecord Record() const {
    TestPluginRecord r{};
    r.resets = resets;
    r.lastResetRate = lastResetRate;
    r.blocks = blocks;
    r.lastFrames = lastFrames;
    r.maxFrames = maxFrames;
    r.lastInputs = lastInputs;
    r.lastOutputs = lastOutputs;
    r.idles = idles;
    r.restores = restores;
    r.paramChanges = paramChanges;
    r.overlaps = overlaps.load();
    r.liveInstances = liveInstances.load();
    r.midiCount = midiCount;
    for (int i = 0; i < midiCount; ++i) {
      r.midi[i] = {midi[i].offset, midi[i].status, midi[i].data1, midi[i].data2, 0};
    }
    return r;
  }

  int resets = 0;
  double lastResetRate = 0.0;
  int blocks = 0;
  int lastFrames = 0;
  int maxFrames = 0;
  // -1 tells "no block yet" from a block with zero channels.
  int lastInputs = -1;
  int lastOutputs = -1;
  int idles = 0;
  int restores = 0;
  int paramChanges = 0;
  int midiCount = 0;
  IMidiMsg midi[kTestPluginMaxMidi];
};

}  // namespace

const PluginConfig& GetPluginConfig() {
  // Built once, on the first call, and kept in a static, so the returned reference stays valid for
  // later callers.
  static const PluginConfig config = [] {
    PluginConfig c;
    c.nParams = 2;
    c.nPresets = 1;
    c.channelIOStr = "1-2 1-1";
    c.pluginName = "KitTestPlugin";
    c.productName = "KitTestPlugin";
    c.mfrName = "Kit Tests";
    c.vendorVersion = 0x00020304;
    c.uniqueID = FourCharCode("KtPl");
    c.mfrID = FourCharCode("KitT");
    c.plugDoesMidiIn = true;
    c.plugDoesChunks = true;
    c.plugType = PluginType::kEffect;
    return c;
  }();
  return config;
}

PluginModuleInfo GetPluginModuleInfo() {
  return {"https://example.invalid/kit", "kit@example.invalid"};
}

std::unique_ptr<IPluginBase> MakePlugin(const InstanceInfo&) {
  // Looked up on each call, and being set is enough, whatever the value. The throw comes before an
  // instance exists, so the counters don't move.
  if (std::getenv("KIT_TEST_PLUGIN_THROW")) throw std::runtime_error("construction refused");
  return std::make_unique<KitTestPlugin>();
}

std::unique_ptr<IGraphics> MakeEditor(IPluginBase&, int, int) {
  return nullptr;  // the test plug-in shows no editor
}

}  // namespace kit
