// The state chunk and the MIDI controller mapping of the built Vorlex.vst3 bundle, driven
// only through the VST3 interface: a host saves and restores projects, hands back chunks
// that are truncated or hostile, and moves script-bound controls with MIDI controllers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_support.h"

namespace vorlex {

using namespace host;

namespace {

const unsigned char kVorlexClassId[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                          'T',  'r',  'n',  'w',  'V',  'r',  'l',  'x'};

std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

void Put32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back((value >> shift) & 0xFF);
}

// A saved chunk taken apart: its document and the parameter bytes after it.
struct Chunk {
  nlohmann::json document;
  std::vector<std::uint8_t> parameters;
};

Chunk Split(const std::vector<std::uint8_t>& bytes) {
  Chunk chunk;
  EXPECT_GE(bytes.size(), 12u);
  if (bytes.size() < 12) return chunk;
  const std::uint32_t n = Read32(bytes, 8);
  EXPECT_LE(12u + n, bytes.size());
  chunk.document = nlohmann::json::parse(bytes.begin() + 12, bytes.begin() + 12 + n);
  chunk.parameters.assign(bytes.begin() + 12 + n, bytes.end());
  return chunk;
}

std::vector<std::uint8_t> Join(const std::string& document,
                               const std::vector<std::uint8_t>& parameters) {
  std::vector<std::uint8_t> bytes = {'A', 'T', 'S', 'V', 1, 0, 0, 0};
  Put32(bytes, static_cast<std::uint32_t>(document.size()));
  bytes.insert(bytes.end(), document.begin(), document.end());
  bytes.insert(bytes.end(), parameters.begin(), parameters.end());
  return bytes;
}

class VorlexStateHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module = new LoadedModule(VORLEX_BUNDLE_PATH); }
  static void TearDownTestSuite() {
    delete module;
    module = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(module->ok()) << module->error;
    ASSERT_EQ(module->factory->createInstance(reinterpret_cast<const char*>(kVorlexClassId),
                                              IComponent::iid.AsTUID(), component.out()),
              kResultOk);
    ASSERT_EQ(component->initialize(context.AsUnknown()), kResultOk);
    processor = Query<IAudioProcessor>(component.get());
    controller = Query<IEditController>(component.get());
    mapping = Query<IMidiMapping>(component.get());
    ASSERT_TRUE(processor && controller && mapping);
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
  }

  void TearDown() override {
    if (!component) return;
    processor->setProcessing(false);
    component->setActive(false);
    component->terminate();
  }

  std::vector<std::uint8_t> Save() {
    MemoryStream stream;
    EXPECT_EQ(component->getState(&stream), kResultOk);
    return stream.bytes;
  }

  tresult Restore(const std::vector<std::uint8_t>& bytes) {
    MemoryStream stream;
    stream.bytes = bytes;
    return component->setState(&stream);
  }

  // Blocks of 64 samples, each with the given parameter changes in the first.
  void Process(int blocks, ParameterChanges* changes = nullptr) {
    AudioBuffers buffers(1, 2, 64, false);
    buffers.FillInputs(0.001);
    for (int b = 0; b < blocks; ++b) {
      ProcessData data{};
      buffers.Attach(data, 64);
      if (b == 0) data.inputParameterChanges = changes;
      ASSERT_EQ(processor->process(data), kResultOk);
    }
  }

  // Moves MIDI controller cc of channel 0 to value through the host's mapping.
  void SendController(int cc, int value) {
    ParamID id = kNoParamId;
    ASSERT_EQ(mapping->getMidiControllerAssignment(0, 0, static_cast<CtrlNumber>(cc), id),
              kResultTrue);
    ParameterChanges changes;
    changes.Add(id, 0, value / 127.0);
    Process(2, &changes);
  }

  // The saved chunk of a design whose script binds a slider on controller 7 to the gain.
  std::vector<std::uint8_t> ChunkWithBoundSlider(double playerValue) {
    Chunk chunk = Split(Save());
    chunk.document["design"]["script"] = "slider: \"Drive\"\n[cc7]\ngain = x\n";
    chunk.document["design"]["playerControlValues"] = {playerValue};
    chunk.document["playerControlValues"] = {playerValue};
    return Join(chunk.document.dump(), chunk.parameters);
  }

  static LoadedModule* module;
  TestHostContext context;
  Ref<IComponent> component;
  Ref<IAudioProcessor> processor;
  Ref<IEditController> controller;
  Ref<IMidiMapping> mapping;
};
LoadedModule* VorlexStateHost::module = nullptr;

TEST_F(VorlexStateHost, ChunkLayoutIsHeaderDocumentThenTheParameter) {
  ASSERT_EQ(controller->setParamNormalized(0, 1.0), kResultOk);
  const std::vector<std::uint8_t> bytes = Save();
  ASSERT_GT(bytes.size(), 20u);
  EXPECT_EQ(Hex(bytes.data(), 4), "41545356");  // "ATSV"
  EXPECT_EQ(Read32(bytes, 4), 1u);
  const std::uint32_t n = Read32(bytes, 8);
  EXPECT_EQ(bytes.size(), 12u + n + 8u);
  EXPECT_EQ(Hex(bytes.data() + 12 + n, 8), "000000000000F03F");
  const Chunk chunk = Split(bytes);
  EXPECT_EQ(chunk.document.at("format"), "com.tarnwell.vorlex.plugin-state");
  EXPECT_EQ(chunk.document.at("stateVersion"), 1);
  EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 12 + n).find('\n'), std::string::npos);
}

TEST_F(VorlexStateHost, RestoreTableOfWholeTruncatedAndHostileChunks) {
  const std::vector<std::uint8_t> bound = ChunkWithBoundSlider(30.0);
  ASSERT_EQ(Restore(bound), kResultOk);
  ASSERT_EQ(controller->setParamNormalized(0, 1.0), kResultOk);
  const std::vector<std::uint8_t> good = Save();
  const std::uint32_t n = Read32(good, 8);

  auto withLength = [&](std::uint32_t length) {
    std::vector<std::uint8_t> bytes = good;
    for (int i = 0; i < 4; ++i) bytes[8 + i] = (length >> (8 * i)) & 0xFF;
    return bytes;
  };
  auto cut = [&](std::size_t size) {
    return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(size));
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool accepted;
  };
  std::vector<std::uint8_t> wrongMagic = good;
  wrongMagic[0] = 'V';
  std::vector<std::uint8_t> version2 = good;
  version2[4] = 2;
  std::vector<std::uint8_t> notState = Join("{\"format\":\"other\"}", {});
  std::vector<std::uint8_t> notJson = Join("{\"design\":", {});
  const std::vector<Case> cases = {
      {"wrong magic", wrongMagic, false},
      {"version 2", version2, false},
      {"length 0", withLength(0), false},
      {"negative length", withLength(0x80000000u), false},
      {"length past the end", withLength(0x7FFFFFFFu), false},
      {"header only", cut(12), false},
      {"document cut short", cut(12 + n - 1), false},
      {"parameter cut to 7 bytes", cut(good.size() - 1), false},
      {"parameter cut to 1 byte", cut(12 + n + 1), false},
      {"not JSON", notJson, false},
      {"JSON but not a state", notState, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Restore(c.bytes), c.accepted ? kResultOk : kResultFalse);
    EXPECT_EQ(Save(), good) << "a refused chunk changes nothing";
  }

  // Without parameter bytes the state is restored and the parameter goes back to "off".
  ASSERT_EQ(Restore(cut(12 + n)), kResultOk);
  EXPECT_EQ(controller->getParamNormalized(0), 0.0);
  Chunk restored = Split(Save());
  EXPECT_EQ(restored.document.at("playerControlValues"), nlohmann::json::array({30.0}));

  // Bytes after the parameter data belong to the host and are left alone.
  std::vector<std::uint8_t> trailing = good;
  trailing.insert(trailing.end(), {1, 2, 3});
  EXPECT_EQ(Restore(trailing), kResultOk);
  EXPECT_EQ(controller->getParamNormalized(0), 1.0);
}

TEST_F(VorlexStateHost, MidiControllerDrivesAScriptBoundControlAndIsSaved) {
  ASSERT_EQ(Restore(ChunkWithBoundSlider(50.0)), kResultOk);
  Process(40);  // the restored design's rebuild reaches the audio thread
  struct Step {
    int value;
    double control;
  };
  for (Step s : {Step{127, 100.0}, Step{64, 50.0}, Step{0, 0.0}}) {
    SCOPED_TRACE(s.value);
    // Until the rebuilt engines are installed the controller has nothing to drive, so it
    // is sent again until the saved state shows it.
    double saved = -1.0;
    for (int attempt = 0; attempt < 2000 && saved != s.control; ++attempt) {
      SendController(7, s.value);
      saved = Split(Save()).document.at("playerControlValues").at(0).get<double>();
    }
    EXPECT_EQ(saved, s.control);
  }
  // Another controller moves nothing.
  SendController(8, 127);
  EXPECT_EQ(Split(Save()).document.at("playerControlValues").at(0), 0.0);

  // After a restore the takeover ends: the restored value is saved again.
  ASSERT_EQ(Restore(ChunkWithBoundSlider(20.0)), kResultOk);
  EXPECT_EQ(Split(Save()).document.at("playerControlValues").at(0), 20.0);
}

}  // namespace

}  // namespace vorlex
