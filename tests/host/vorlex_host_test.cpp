// The built Vorlex.vst3 bundle as a Linux host meets it: loaded with dlopen and driven only
// through the three exports and the interfaces they lead to.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <unistd.h>

#include "host_support.h"

namespace vorlex {

using namespace host;

namespace {

// The class id as raw bytes in memory order. The character half shows up as ASCII codes in the hex
// text that FactoryAndClassInformation compares, so 'T' becomes 54 there. Every createInstance
// call passes these bytes, cast to const char*.
const unsigned char kVorlexClassId[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                          'T',  'r',  'n',  'w',  'V',  'r',  'l',  'x'};
// Start of the id range for the hidden controller parameters. An id is this base + channel * 130 +
// controller, with channels counted from 0, so channel 9, controller 7 is kMidiBase + 1177.
constexpr ParamID kMidiBase = 0x40000000;

// The loaded module is shared by the whole suite, while GoogleTest builds a new fixture, and so a
// new context, for each test. Whatever a test does to the factory is therefore still there for the
// next one.
class VorlexHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module = new LoadedModule(VORLEX_BUNDLE_PATH); }
  static void TearDownTestSuite() {
    // Runs after the last test, when the references held in the test bodies have already gone out
    // of scope.
    delete module;
    module = nullptr;
  }
  // A fatal failure here keeps GoogleTest from running the test body, so no test reaches for the
  // factory of a module that did not load.
  void SetUp() override { ASSERT_TRUE(module->ok()) << module->error; }

  // Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function
  // that returns one. A refused creation is recorded as a failure and the Ref is returned as it
  // is, for the caller to check.
  Ref<IComponent> Create() {
    Ref<IComponent> component;
    EXPECT_EQ(module->factory->createInstance(reinterpret_cast<const char*>(kVorlexClassId),
                                              IComponent::iid.AsTUID(), component.out()),
              kResultOk);
    return component;
  }

  // One initialized, set-up and active instance.
  struct Instance {
    // Three interfaces of a single object: the processor and the controller are both queried from
    // this component, so a parameter set through one can be read through another.
    Ref<IComponent> component;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
  };
  // Brings an instance up in the order VST 3 prescribes: initialize, setupProcessing while still
  // inactive, setActive, setProcessing. The sample size and largest block given here bind the
  // later process calls.
  Instance Start(int32 sampleSize, int32 maxBlock, double rate) {
    Instance i;
    i.component = Create();
    EXPECT_TRUE(i.component);
    if (!i.component) return i;
    EXPECT_EQ(i.component->initialize(context.AsUnknown()), kResultOk);
    i.processor = Query<IAudioProcessor>(i.component.get());
    i.controller = Query<IEditController>(i.component.get());
    ProcessSetup setup{kRealtime, sampleSize, maxBlock, rate};
    EXPECT_EQ(i.processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(i.component->setActive(true), kResultOk);
    EXPECT_EQ(i.processor->setProcessing(true), kResultOk);
    return i;
  }
  // Undoes Start in reverse order. The references themselves are dropped later, when the Instance
  // goes out of scope. A thread that still calls process must be joined first.
  static void Stop(Instance& i) {
    i.processor->setProcessing(false);
    i.component->setActive(false);
    i.component->terminate();
  }

  static LoadedModule* module;
  TestHostContext context;
};
LoadedModule* VorlexHost::module = nullptr;

TEST_F(VorlexHost, ExportsOnlyTheThreeEntryPoints) {
  EXPECT_NE(module->moduleEntry, nullptr);
  EXPECT_NE(module->moduleExit, nullptr);
  EXPECT_NE(module->getPluginFactory, nullptr);
  // The plug-in's own functions stay inside the module.
  EXPECT_EQ(dlsym(module->handle, "_Z10MakePluginRK12InstanceInfo"), nullptr);
  // Names are mangled by the Itanium C++ ABI: 15 is the length of GetPluginConfig and v an empty
  // parameter list. If the function's name or parameters change, this string has to change too, or
  // the lookup no longer concerns it.
  EXPECT_EQ(dlsym(module->handle, "_Z15GetPluginConfigv"), nullptr);
}

TEST_F(VorlexHost, FactoryAndClassInformation) {
  PFactoryInfo factory{};
  ASSERT_EQ(module->factory->getFactoryInfo(&factory), kResultOk);
  EXPECT_STREQ(factory.vendor, "Tarnwell");
  EXPECT_GT(std::strlen(factory.url), 0u);
  EXPECT_NE(std::strchr(factory.email, '@'), nullptr);
  EXPECT_EQ(factory.flags, kUnicode);
  EXPECT_EQ(module->factory->getFactoryInfo(nullptr), kInvalidArgument);

  ASSERT_EQ(module->factory->countClasses(), 1);
  PClassInfo info{};
  ASSERT_EQ(module->factory->getClassInfo(0, &info), kResultOk);
  // Spelled out as text rather than derived from kVorlexClassId, so a changed id shows up even if
  // the array is changed along with it. Hosts find the plug-in of a saved project by this id.
  EXPECT_EQ(Hex(info.cid, 16), "F2AEE70D00DE4F4E54726E7756726C78");
  EXPECT_EQ(info.cardinality, kManyInstances);
  EXPECT_STREQ(info.category, "Audio Module Class");
  EXPECT_STREQ(info.name, "Vorlex");
  // With one class, index 1 is the first one past the end.
  EXPECT_EQ(module->factory->getClassInfo(1, &info), kInvalidArgument);

  // The newer factory interfaces are reached by querying the basic one, as a host does. An empty
  // Ref would mean that the interface is not served.
  Ref<IPluginFactory2> factory2 = Query<IPluginFactory2>(module->factory);
  ASSERT_TRUE(factory2);
  PClassInfo2 info2{};
  ASSERT_EQ(factory2->getClassInfo2(0, &info2), kResultOk);
  EXPECT_EQ(std::memcmp(info2.cid, kVorlexClassId, 16), 0);
  EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
  EXPECT_EQ(info2.classFlags, 2u);
  EXPECT_STREQ(info2.subCategories, "Fx");
  EXPECT_STREQ(info2.vendor, "");
  EXPECT_STREQ(info2.version, "1.0.11");
  EXPECT_STREQ(info2.sdkVersion, "VST 3.8.0");

  Ref<IPluginFactory3> factory3 = Query<IPluginFactory3>(module->factory);
  ASSERT_TRUE(factory3);
  PClassInfoW infoW{};
  ASSERT_EQ(factory3->getClassInfoUnicode(0, &infoW), kResultOk);
  EXPECT_EQ(Utf16(infoW.name, 64), "Vorlex");
  EXPECT_EQ(Utf16(infoW.version, 64), "1.0.11");
  EXPECT_EQ(Utf16(infoW.sdkVersion, 64), "VST 3.8.0");
  // The category stays an 8-bit string even in the wide structure, so it is compared without the
  // UTF-16 conversion.
  EXPECT_STREQ(infoW.category, "Audio Module Class");
  // A host context that offers only a run loop whose methods all refuse is accepted.
  context.offersRunLoop = true;
  EXPECT_EQ(factory3->setHostContext(context.AsUnknown()), kResultOk);
  // The context is a member of this test's fixture, but the factory lives on in the shared module.
  // Handing over null at the end replaces the context before it is destroyed.
  EXPECT_EQ(factory3->setHostContext(nullptr), kResultOk);
}

TEST_F(VorlexHost, GetPluginFactoryReturnsTheSameFactoryWithOneMoreReference) {
  IPluginFactory* again = module->getPluginFactory();
  EXPECT_EQ(again, module->factory);
  // Compares two counts instead of expecting a fixed number, since other holders may exist. If the
  // count is 2 after the call above, addRef returns 3 and release returns 2.
  const uint32 afterExtra = again->addRef();
  const uint32 afterRelease = again->release();
  EXPECT_EQ(afterRelease + 1, afterExtra);
  // Gives back the reference that getPluginFactory itself added. Without this the shared factory
  // would carry one too many into the tests that follow.
  again->release();
}

TEST_F(VorlexHost, CreatesEveryInterfaceTheHostAsksFor) {
  struct Face {
    const char* what;
    Uid iid;
    bool served;
  };
  const Face faces[] = {
      {"IComponent", IComponent::iid, true},
      {"IAudioProcessor", IAudioProcessor::iid, true},
      {"IEditController", IEditController::iid, true},
      {"IMidiMapping", IMidiMapping::iid, true},
      {"IProcessContextRequirements", IProcessContextRequirements::iid, true},
      {"FUnknown", FUnknown::iid, true},
      {"IPlugView", IPlugView::iid, false},
      {"IUnitInfo", IUnitInfo::iid, false},
  };
  for (const Face& face : faces) {
    SCOPED_TRACE(face.what);
    // Starts as a non-null dummy, so the null check for a refused interface passes only if
    // createInstance really cleared the pointer.
    void* obj = reinterpret_cast<void*>(1);
    const tresult result = module->factory->createInstance(
        reinterpret_cast<const char*>(kVorlexClassId), face.iid.AsTUID(), &obj);
    if (!face.served) {
      EXPECT_EQ(result, kNoInterface);
      EXPECT_EQ(obj, nullptr);
      continue;
    }
    ASSERT_EQ(result, kResultOk);
    Ref<FUnknown> created(static_cast<FUnknown*>(obj));
    Ref<FUnknown> same;
    ASSERT_EQ(created->queryInterface(face.iid.AsTUID(), same.out()), kResultOk);
    EXPECT_EQ(same.get(), created.get()) << "the pointer is the face that was asked for";
    // Whichever interface the object was created through, the component must be reachable from it,
    // because a host needs it to call initialize.
    EXPECT_TRUE(Query<IComponent>(created.get()));
  }
}

TEST_F(VorlexHost, InitializeAndTerminateTwiceAndBusesStayIdentical) {
  Ref<IComponent> component = Create();
  ASSERT_TRUE(component);
  // The second round runs on the same object, so terminate has to leave it in a state from which
  // initialize works again and reports the same buses.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(component->initialize(context.AsUnknown()), kResultOk);
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kOutput), 0);
    struct Bus {
      MediaType type;
      BusDirection dir;
      int channels;
    };
    for (const Bus bus :
         {Bus{kAudio, kInput, 1}, Bus{kAudio, kOutput, 2}, Bus{kEvent, kInput, 16}}) {
      BusInfo first, second;
      // The two structures are filled with different patterns before the call. A byte that
      // getBusInfo leaves unwritten, such as the rest of the name after its end, stays 0xAA in one
      // and 0x55 in the other, and memcmp reports it.
      std::memset(&first, 0xAA, sizeof first);
      std::memset(&second, 0x55, sizeof second);
      ASSERT_EQ(component->getBusInfo(bus.type, bus.dir, 0, first), kResultTrue);
      ASSERT_EQ(component->getBusInfo(bus.type, bus.dir, 0, second), kResultTrue);
      EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
      EXPECT_EQ(first.channelCount, bus.channels);
      EXPECT_FALSE(Utf16(first.name).empty());
      EXPECT_EQ(component->activateBus(bus.type, bus.dir, 0, true), kResultOk);
    }
    BusInfo none{};
    // Index 1 is one past the single audio input.
    EXPECT_EQ(component->getBusInfo(kAudio, kInput, 1, none), kInvalidArgument);
    ASSERT_EQ(component->terminate(), kResultOk);
  }
  // From here on the object is terminated, and these questions must still be answered.
  Ref<IAudioProcessor> processor = Query<IAudioProcessor>(component.get());
  EXPECT_EQ(processor->getLatencySamples(), 0u);
  SpeakerArrangement in = kMono, out = kMono;
  // Mono output is accepted although the output bus reports two channels by default.
  EXPECT_EQ(processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);
  in = out = kStereo;
  // A stereo input is turned down with kResultFalse, the answer for an arrangement that is not
  // supported, not with an error code.
  EXPECT_EQ(processor->setBusArrangements(&in, 1, &out, 1), kResultFalse);
  Ref<IProcessContextRequirements> requirements =
      Query<IProcessContextRequirements>(processor.get());
  ASSERT_TRUE(requirements);
  // The result is a set of flags, so zero means that the plug-in asks the host for no tempo,
  // transport or other context data.
  EXPECT_EQ(requirements->getProcessContextRequirements(), 0u);
}

TEST_F(VorlexHost, TheOneParameterIsStateChanged) {
  Ref<IComponent> component = Create();
  ASSERT_EQ(component->initialize(context.AsUnknown()), kResultOk);
  Ref<IEditController> controller = Query<IEditController>(component.get());
  ParameterInfo info{};
  ASSERT_EQ(controller->getParameterInfo(0, info), kResultOk);
  EXPECT_EQ(info.id, 0u);
  EXPECT_EQ(Utf16(info.title), "State changed");
  EXPECT_EQ(Utf16(info.units), "");
  // One step means two values, 0.0 and 1.0, which are the "off" and "on" read below.
  EXPECT_EQ(info.stepCount, 1);
  EXPECT_EQ(info.defaultNormalizedValue, 0.0);
  EXPECT_TRUE(info.flags & kIsList);
  String128 text{};
  ASSERT_EQ(controller->getParamStringByValue(0, 0.0, text), kResultOk);
  EXPECT_EQ(Utf16(text), "off");
  // Writes into the buffer that still holds "off". As "on" is shorter, a missing terminator would
  // leave "onf".
  ASSERT_EQ(controller->getParamStringByValue(0, 1.0, text), kResultOk);
  EXPECT_EQ(Utf16(text), "on");
  component->terminate();
}

TEST_F(VorlexHost, SetsUpAtEveryRateAndProcessesABlock) {
  // Besides the usual rates the list has fractional and very high ones, so code that derives
  // lengths or coefficients from the rate cannot count on round numbers.
  const double rates[] = {22050,  32000,  44100,     48000,     88200,     96000,
                          192000, 384000, 1234.5678, 12345.678, 123456.78, 1234567.8};
  for (const int32 size : {kSample32, kSample64}) {
    Ref<IComponent> component = Create();
    ASSERT_EQ(component->initialize(context.AsUnknown()), kResultOk);
    Ref<IAudioProcessor> processor = Query<IAudioProcessor>(component.get());
    ASSERT_EQ(processor->canProcessSampleSize(size), kResultTrue);
    for (const double rate : rates) {
      SCOPED_TRACE(rate);
      // The block size announced is 512, while the block processed below has 64 frames: the value
      // is an upper limit, not a fixed length.
      ProcessSetup setup{kRealtime, size, 512, rate};
      ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
      ASSERT_EQ(component->setActive(true), kResultOk);
      AudioBuffers buffers(1, 2, 64, size == kSample64);
      buffers.FillInputs(0.001);
      ProcessData data{};
      buffers.Attach(data, 64);
      EXPECT_EQ(processor->process(data), kResultOk);
      // Looks at the last frame of the block, because a NaN or infinity in a recursive filter
      // usually persists once it has appeared.
      EXPECT_TRUE(std::isfinite(buffers.Output(0, 63)));
      // setupProcessing is only allowed while inactive, so each pass has to deactivate before the
      // next rate can be set.
      ASSERT_EQ(component->setActive(false), kResultOk);
    }
    component->terminate();
  }
}

TEST_F(VorlexHost, ProcessesFixedRandomAndEmptyBlocks) {
  for (const int32 size : {kSample32, kSample64}) {
    SCOPED_TRACE(size == kSample64 ? "double" : "single");
    Instance i = Start(size, 8192, 48000.0);
    const bool useDouble = size == kSample64;
    AudioBuffers buffers(1, 2, 8192, useDouble);
    // The fixed seed gives the same block lengths on each run, so a failing block number can be
    // reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> blockSize(0, 8191);
    // Kept across blocks so that the sine runs on without a jump at block borders of whatever
    // length.
    double phase = 0.0;
    long long sound = 0;
    for (int block = 0; block < 400; ++block) {
      // The first 300 blocks have 64 frames, 19200 in all or 0.4 s at 48 kHz. The last 100 have
      // random lengths from 0 to 8191, within the 8192 announced to Start.
      const int frames = block < 300 ? 64 : blockSize(random);
      for (int n = 0; n < frames; ++n) {
        const double x = 0.3 * std::sin(phase);
        phase += 2.0 * M_PI * 220.0 / 48000.0;
        // Both buffers are filled, so one loop serves both sample sizes.
        buffers.in64[0][static_cast<std::size_t>(n)] = x;
        buffers.in32[0][static_cast<std::size_t>(n)] = static_cast<float>(x);
      }
      ProcessData data{};
      buffers.Attach(data, frames);
      ASSERT_EQ(i.processor->process(data), kResultOk) << "block " << block;
      for (int c = 0; c < 2; ++c) {
        for (int n = 0; n < frames; ++n) {
          const double y = buffers.Output(c, n);
          ASSERT_TRUE(std::isfinite(y));
          ASSERT_LE(std::fabs(y), 1.0);
          if (y != 0.0) ++sound;
        }
      }
    }
    // Counted over the whole run, since the first blocks may be silent.
    EXPECT_GT(sound, 0) << "after the start-up the amplifier is heard";

    // Empty blocks and missing buffers, as hosts send them to flush parameters.
    ProcessData flush{};
    // The rest stays zero: no frames, no buses. The sample size is still set, to agree with what
    // setupProcessing was told.
    flush.symbolicSampleSize = size;
    ParameterChanges changes;
    changes.Add(0, 0, 1.0);
    flush.inputParameterChanges = &changes;
    EXPECT_EQ(i.processor->process(flush), kResultOk);
    // The change came in through process and is read through the controller, so parameters must be
    // handled even when there is no audio to render.
    EXPECT_EQ(i.controller->getParamNormalized(0), 1.0);
    ProcessData noChannels{};
    buffers.Attach(noChannels, 0);
    buffers.inBus.numChannels = 0;
    buffers.outBus.numChannels = 0;
    EXPECT_EQ(i.processor->process(noChannels), kResultOk);
    // The channel arrays exist but their entries are null, which is a different case from the bus
    // without channels above.
    std::vector<void*> nulls(2, nullptr);
    ProcessData nullBuffers{};
    buffers.Attach(nullBuffers, 64);
    buffers.inBus.channelBuffers32 = reinterpret_cast<float**>(nulls.data());
    buffers.outBus.channelBuffers32 = reinterpret_cast<float**>(nulls.data());
    EXPECT_EQ(i.processor->process(nullBuffers), kResultOk);
    Stop(i);
  }
}

TEST_F(VorlexHost, StateRoundTripsThroughPartialStreams) {
  Instance a = Start(kSample32, 512, 48000.0);
  ASSERT_EQ(a.controller->setParamNormalized(0, 1.0), kResultOk);
  MemoryStream saved;
  ASSERT_EQ(a.component->getState(&saved), kResultOk);
  // Also a precondition for the code below, which reads the last 8 bytes and cuts the chunk to 20.
  ASSERT_GT(saved.bytes.size(), 20u);
  // Magic and version at the front, parameter 0 as a little-endian double at the end.
  EXPECT_EQ(Hex(saved.bytes.data(), 8), "4154535601000000");
  // 1.0 is the IEEE double 0x3FF0000000000000, so with the lowest byte first its last two bytes
  // are F0 and 3F.
  EXPECT_EQ(Hex(saved.bytes.data() + saved.bytes.size() - 8, 8), "000000000000F03F");

  // Differs from the first instance in sample size and rate, so equal chunks at the end show that
  // neither ends up in the state.
  Instance b = Start(kSample64, 512, 44100.0);
  // Hands out at most 7 bytes per read. That is less than an 8-byte double, so setState has to
  // keep reading until a value is complete.
  MemoryStream trickle(7);
  trickle.bytes = saved.bytes;
  ASSERT_EQ(b.component->setState(&trickle), kResultOk);
  EXPECT_GT(trickle.readCalls, 10);
  EXPECT_EQ(b.controller->getParamNormalized(0), 1.0);
  MemoryStream again;
  ASSERT_EQ(b.component->getState(&again), kResultOk);
  EXPECT_EQ(again.bytes, saved.bytes);

  // A broken chunk is refused and changes nothing.
  MemoryStream broken;
  broken.bytes = saved.bytes;
  // One flipped byte is enough to spoil the magic: 0x41 becomes 0xBE.
  broken.bytes[0] ^= 0xFF;
  EXPECT_EQ(b.component->setState(&broken), kResultFalse);
  MemoryStream truncated;
  // These 20 bytes begin with valid magic and version, so the refusal has to come from the data
  // that runs out after them.
  truncated.bytes.assign(saved.bytes.begin(), saved.bytes.begin() + 20);
  EXPECT_EQ(b.component->setState(&truncated), kResultFalse);
  MemoryStream unchanged;
  ASSERT_EQ(b.component->getState(&unchanged), kResultOk);
  // Comparing the whole chunk shows that neither failed attempt was applied in part.
  EXPECT_EQ(unchanged.bytes, saved.bytes);
  Stop(a);
  Stop(b);
}

TEST_F(VorlexHost, StartsFromTheFactoryDefaultPresetOfItsBundle) {
  const std::string defaultPreset =
      std::string(VORLEX_BUNDLE_PATH) + "/Contents/Resources/Presets/Default.vrx";
  if (access(defaultPreset.c_str(), R_OK) != 0) GTEST_SKIP() << "the bundle has no Default.vrx";
  Ref<IComponent> component = Create();
  ASSERT_EQ(component->initialize(context.AsUnknown()), kResultOk);
  MemoryStream saved;
  ASSERT_EQ(component->getState(&saved), kResultOk);
  // Built from iterators because the chunk is binary with JSON inside. Its version field holds
  // zero bytes, at which a C string would end before the JSON.
  const std::string text(saved.bytes.begin(), saved.bytes.end());
  // The module found its own bundle, its resource folder and the preset in it.
  EXPECT_NE(text.find("\"activePresetFilename\":\"Default.vrx\""), std::string::npos);
  EXPECT_NE(text.find("\"activePresetFactory\":true"), std::string::npos);
  EXPECT_NE(text.find("\"hasPresetBaseline\":true"), std::string::npos);
  component->terminate();
}

// The fonts' licence asks that every copy of the fonts carries it.
TEST(VorlexBundle, FontsTravelWithTheirLicence) {
  namespace fs = std::filesystem;
  const fs::path fonts = fs::path(VORLEX_BUNDLE_PATH) / "Contents/Resources/fonts";
  std::error_code ec;
  bool anyFont = false;
  // With an error code a missing folder yields an empty iteration instead of an exception, so a
  // bundle without fonts ends in the skip below.
  for (const auto& entry : fs::directory_iterator(fonts, ec))
    anyFont = anyFont || entry.path().extension() == ".ttf";
  if (!anyFont) GTEST_SKIP() << "the bundle has no fonts (scripts/setup fetches them)";
  const fs::path licence = fonts / "OFL.txt";
  ASSERT_TRUE(fs::is_regular_file(licence, ec)) << licence << " is missing";
  EXPECT_GT(fs::file_size(licence), 0u);
}

// The header's logo, drawn by the build, travels in the bundle as a PNG.
TEST(VorlexBundle, ShipsTheLogo) {
  std::ifstream logo(std::string(VORLEX_BUNDLE_PATH) + "/Contents/Resources/Vorlex-Logo.png",
                     std::ios::binary);
  char signature[8] = {};
  // The read also fails on a file shorter than 8 bytes, not only on a missing one.
  ASSERT_TRUE(logo.read(signature, sizeof signature)) << "the bundle has no Vorlex-Logo.png";
  EXPECT_EQ(std::string(signature, sizeof signature), "\x89PNG\r\n\x1a\n");
}

TEST_F(VorlexHost, MidiControllersOfEveryChannelAreMappedToHiddenParameters) {
  Instance i = Start(kSample32, 512, 48000.0);
  Ref<IMidiMapping> mapping = Query<IMidiMapping>(i.component.get());
  ASSERT_TRUE(mapping);
  std::vector<ParamID> exported;
  for (int32 p = 0; p < i.controller->getParameterCount(); ++p) {
    ParameterInfo info{};
    ASSERT_EQ(i.controller->getParameterInfo(p, info), kResultOk);
    exported.push_back(info.id);
  }
  // binary_search below needs sorted ids. It runs 16 * 128 = 2048 times.
  std::sort(exported.begin(), exported.end());
  for (int16 channel = 0; channel < 16; ++channel) {
    for (CtrlNumber cc = 0; cc < 128; ++cc) {
      // Reset for each lookup, so an id left over from the previous controller cannot pass for an
      // answer.
      ParamID id = kNoParamId;
      ASSERT_EQ(mapping->getMidiControllerAssignment(0, channel, cc, id), kResultTrue);
      ASSERT_NE(id, 0u) << "never the plug-in's own parameter";
      ASSERT_TRUE(std::binary_search(exported.begin(), exported.end(), id));
    }
  }
  ParamID id = 0;
  ASSERT_EQ(mapping->getMidiControllerAssignment(0, 9, 7, id), kResultTrue);
  AudioBuffers buffers(1, 2, 64, false);
  ProcessData data{};
  buffers.Attach(data, 64);
  ParameterChanges changes;
  // Sent at frame 3 of the 64-frame block, with a 7-bit controller value of 100 scaled to the
  // range 0 to 1.
  changes.Add(id, 3, 100.0 / 127.0);
  data.inputParameterChanges = &changes;
  ASSERT_EQ(i.processor->process(data), kResultOk);
  EXPECT_DOUBLE_EQ(i.controller->getParamNormalized(id), 100.0 / 127.0);
  // The controllers are not saved: the chunk still ends with the one parameter.
  MemoryStream saved;
  ASSERT_EQ(i.component->getState(&saved), kResultOk);
  // Eight zero bytes are the double 0.0: the plug-in's own parameter is still at its default, and
  // the controller value just set did not take its place at the end.
  EXPECT_EQ(Hex(saved.bytes.data() + saved.bytes.size() - 8, 8), "0000000000000000");
  Stop(i);
  // The stride is 130, not 128, because VST 3 numbers channel aftertouch and pitch bend after the
  // 128 controllers.
  EXPECT_EQ(kMidiBase, id - (9 * 130 + 7));
}

TEST_F(VorlexHost, RepeatedStateTransitionsAndProcessingOnAnotherThread) {
  Ref<IComponent> component = Create();
  ASSERT_EQ(component->initialize(context.AsUnknown()), kResultOk);
  Ref<IAudioProcessor> processor = Query<IAudioProcessor>(component.get());
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // Even rounds set up single precision, odd rounds double, so the sample size changes on an
    // object that has been through terminate and initialize.
    ProcessSetup setup{kRealtime, round % 2 ? kSample64 : kSample32, 8192, 44100.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(component->setActive(false), kResultOk);
    ASSERT_EQ(component->activateBus(kAudio, kInput, 0, false), kResultOk);
    ASSERT_EQ(component->activateBus(kAudio, kOutput, 0, false), kResultOk);
    ASSERT_EQ(component->terminate(), kResultOk);
    ASSERT_EQ(component->initialize(context.AsUnknown()), kResultOk);
    // Rounds 0 and 1 switch the audio buses back on. After round 2 they stay off, so round 3 sets
    // up and activates with both inactive.
    if (round < 2) {
      ASSERT_EQ(component->activateBus(kAudio, kInput, 0, true), kResultOk);
      ASSERT_EQ(component->activateBus(kAudio, kOutput, 0, true), kResultOk);
    }
  }
  // The last round left the buses off, so they are switched on before audio runs.
  ASSERT_EQ(component->activateBus(kAudio, kInput, 0, true), kResultOk);
  ASSERT_EQ(component->activateBus(kAudio, kOutput, 0, true), kResultOk);
  ProcessSetup setup{kRealtime, kSample32, 8192, 44100.0};
  ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
  ASSERT_EQ(component->setActive(true), kResultOk);
  ASSERT_EQ(processor->setProcessing(true), kResultOk);
  // A plain int is enough: only the audio thread writes it, and the main thread reads it after
  // join.
  int failures = 0;
  std::thread audio([&] {
    AudioBuffers buffers(1, 2, 64, false);
    buffers.FillInputs(0.0001);
    for (int n = 0; n < 2000; ++n) {
      ProcessData data{};
      buffers.Attach(data, 64);
      if (processor->process(data) != kResultOk) ++failures;
    }
  });
  // Joined at once, so nothing runs in parallel here. What is tested is processing on a thread
  // other than the one that set the instance up.
  audio.join();
  EXPECT_EQ(failures, 0);
  processor->setProcessing(false);
  component->setActive(false);
  component->terminate();
}

TEST_F(VorlexHost, HostCallsWhileTheAudioThreadProcesses) {
  Instance i = Start(kSample64, 256, 48000.0);
  std::atomic<bool> stop{false};
  // Atomic because both threads count into it, unlike in the test before.
  std::atomic<int> failures{0};
  std::thread audio([&] {
    AudioBuffers buffers(1, 2, 256, true);
    buffers.FillInputs(0.0005);
    ParameterChanges changes;
    // Channel 0, controller 7. The same change is sent with every block, so the audio thread keeps
    // writing the value that the main thread reads below.
    changes.Add(kMidiBase + 7, 0, 0.5);
    while (!stop.load()) {
      ProcessData data{};
      buffers.Attach(data, 256);
      data.inputParameterChanges = &changes;
      if (i.processor->process(data) != kResultOk) ++failures;
    }
  });
  MemoryStream saved;
  for (int n = 0; n < 20; ++n) {
    MemoryStream stream;
    if (i.component->getState(&stream) != kResultOk) ++failures;
    if (i.controller->setParamNormalized(0, n % 2) != kResultOk) ++failures;
    (void)i.controller->getParamNormalized(kMidiBase + 7);
    // This chunk was taken before the setParamNormalized call of the same pass, so it holds the 1
    // set in pass 9.
    if (n == 10) saved.bytes = stream.bytes;
  }
  saved.position = 0;
  // Restores the state while blocks are still being processed; the audio thread is stopped only
  // afterwards.
  if (i.component->setState(&saved) != kResultOk) ++failures;
  stop = true;
  // Must come before Stop, so that no process call is running while the instance is deactivated.
  audio.join();
  EXPECT_EQ(failures.load(), 0);
  Stop(i);
}

TEST_F(VorlexHost, TwoInstancesCreatedAtOnceFromTwoThreads) {
  Ref<IComponent> first, second;
  // Start as errors, so a result that was never written cannot pass for success.
  tresult firstResult = kInternalError, secondResult = kInternalError;
  const char* cid = reinterpret_cast<const char*>(kVorlexClassId);
  std::thread one([&] {
    // Each thread writes only its own Ref and result, so the test needs no lock and the factory is
    // the one thing they share.
    firstResult = module->factory->createInstance(cid, IComponent::iid.AsTUID(), first.out());
  });
  std::thread two([&] {
    secondResult =
        module->factory->createInstance(cid, IAudioProcessor::iid.AsTUID(), second.out());
  });
  one.join();
  two.join();
  ASSERT_EQ(firstResult, kResultOk);
  ASSERT_EQ(secondResult, kResultOk);
  // By the COM rule, querying FUnknown gives the same pointer for the same object whichever
  // interface is asked, so two different pointers prove two objects.
  Ref<FUnknown> a = Query<FUnknown>(first.get());
  Ref<FUnknown> b = Query<FUnknown>(second.get());
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(Query<IAudioProcessor>(second.get()));
  EXPECT_EQ(first->initialize(context.AsUnknown()), kResultOk);
  EXPECT_EQ(first->terminate(), kResultOk);
}

}  // namespace

}  // namespace vorlex
