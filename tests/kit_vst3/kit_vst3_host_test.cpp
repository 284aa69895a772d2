// The kit's VST3 layer driven through the binary interface of a bundle built from the
// kit's test plug-in: interface answers, buses, processing in both precisions, MIDI
// mapping, state streams and the idle timer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "host_support.h"
#include "test_plugin_state.h"

namespace kit {

using namespace vorlex::host;

namespace {

// First ID of the parameters that carry MIDI controllers. Each channel takes 130 IDs, so
// controller 7 on the third channel, index 2, has the ID base + 2 * 130 + 7.
constexpr ParamID kMidiBase = 0x40000000;

// Gives each test a fresh, initialized instance of the test plug-in from a bundle that is loaded
// once per suite. Component, processor and controller are three faces of one object, so a change
// made through one can be read through another.
class KitVst3Host : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module = new LoadedModule(KIT_TEST_BUNDLE_PATH); }
  // KitVst3Processing inherits this pair and is a suite of its own, so the bundle is loaded again
  // for it. Clearing the pointer keeps the old module from being used in between.
  static void TearDownTestSuite() {
    delete module;
    module = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(module->ok()) << module->error;
    PClassInfo info{};
    // Takes the class ID from the factory's first entry, so the tests don't repeat it.
    ASSERT_EQ(module->factory->getClassInfo(0, &info), kResultOk);
    std::memcpy(cid, info.cid, 16);
    ASSERT_EQ(module->factory->createInstance(cid, IComponent::iid.AsTUID(), component.out()),
              kResultOk);
    ASSERT_EQ(component->initialize(context.AsUnknown()), kResultOk);
    processor = Query<IAudioProcessor>(component.get());
    controller = Query<IEditController>(component.get());
    ASSERT_TRUE(processor && controller);
  }
  void TearDown() override {
    // component is still null when SetUp failed early. A test that calls terminate itself has to
    // initialize again, so that this call has its partner.
    if (component) component->terminate();
  }

  // The order is fixed: setup comes first, because it is refused once the component is active, and
  // processing starts last.
  void Setup(int32 sampleSize, int32 maxBlock, double rate = 48000.0) {
    ProcessSetup setup{kRealtime, sampleSize, maxBlock, rate};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
  }

  // Reads the plug-in's own counters out of its saved state, the only window into it through the
  // interface. The stream holds 4 leading bytes, 16 bytes of parameters and then the record. If it
  // is too short, the record stays zeroed and the size check has already failed the test.
  TestPluginRecord Record(int* paramBytes = nullptr) {
    MemoryStream stream;
    EXPECT_EQ(component->getState(&stream), kResultOk);
    TestPluginRecord r{};
    const std::size_t head = 4 + 16;
    EXPECT_EQ(stream.bytes.size(), head + sizeof r);
    if (stream.bytes.size() >= head + sizeof r)
      std::memcpy(&r, stream.bytes.data() + head, sizeof r);
    // Worked out from the real length and not from the constant, so extra saved parameters would
    // show as more than 16.
    if (paramBytes) *paramBytes = static_cast<int>(stream.bytes.size() - 4 - sizeof r);
    return r;
  }

  static LoadedModule* module;
  char cid[16];
  // Declared before the references, so it is destroyed after them and the plug-in never outlives
  // its host context.
  TestHostContext context;
  Ref<IComponent> component;
  Ref<IAudioProcessor> processor;
  Ref<IEditController> controller;
};
LoadedModule* KitVst3Host::module = nullptr;

TEST_F(KitVst3Host, EveryFaceIsOneObjectAndUnknownInterfacesAreRefused) {
  Ref<FUnknown> identity = Query<FUnknown>(component.get());
  struct Face {
    const char* what;
    Uid iid;
  };
  for (const Face face :
       {Face{"IComponent", IComponent::iid}, Face{"IAudioProcessor", IAudioProcessor::iid},
        Face{"IEditController", IEditController::iid}, Face{"IMidiMapping", IMidiMapping::iid},
        Face{"IProcessContextRequirements", IProcessContextRequirements::iid},
        Face{"IPluginBase", vst3::IPluginBase::iid}}) {
    SCOPED_TRACE(face.what);
    Ref<FUnknown> created;
    // Each pass creates a separate instance, which the references release at the end of the pass.
    // The count of live instances at the end of the test depends on that.
    ASSERT_EQ(module->factory->createInstance(cid, face.iid.AsTUID(), created.out()), kResultOk);
    ASSERT_TRUE(created);
    // The pointer answers as the face that was asked for: asking it again gives itself.
    Ref<FUnknown> again;
    ASSERT_EQ(created->queryInterface(face.iid.AsTUID(), again.out()), kResultOk);
    EXPECT_EQ(again.get(), created.get());
    // Two pointers belong to one object when asking both for FUnknown gives the same address.
    EXPECT_EQ(Query<FUnknown>(again.get()).get(), Query<FUnknown>(created.get()).get());
  }
  // Starts as a non-null value, so the null check below proves that the failed call cleared it.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(module->factory->createInstance(cid, IPlugView::iid.AsTUID(), &none), kNoInterface);
  EXPECT_EQ(none, nullptr);
  char wrongCid[16] = {};
  none = reinterpret_cast<void*>(1);
  EXPECT_EQ(module->factory->createInstance(wrongCid, IComponent::iid.AsTUID(), &none),
            kNoInterface);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(module->factory->createInstance(cid, IComponent::iid.AsTUID(), nullptr),
            kInvalidArgument);
  void* view = reinterpret_cast<void*>(1);
  EXPECT_EQ(component->queryInterface(IPlugView::iid.AsTUID(), &view), kNoInterface);
  EXPECT_EQ(view, nullptr);
  // Only the fixture's instance is still alive: refused creations freed theirs.
  EXPECT_EQ(Record().liveInstances, 1);
}

TEST_F(KitVst3Host, AThrowingConstructorFailsTheCreationCleanly) {
  setenv("KIT_TEST_PLUGIN_THROW", "1", 1);
  void* obj = reinterpret_cast<void*>(1);
  // The result is stored and the variable removed before the first check, so the creation further
  // down and later tests run without it.
  const tresult result = module->factory->createInstance(cid, IComponent::iid.AsTUID(), &obj);
  unsetenv("KIT_TEST_PLUGIN_THROW");
  EXPECT_EQ(result, kInternalError);
  EXPECT_EQ(obj, nullptr);
  // The factory must still work after the failure, and no lock may be left held.
  Ref<IComponent> next;
  EXPECT_EQ(module->factory->createInstance(cid, IComponent::iid.AsTUID(), next.out()), kResultOk);
}

TEST_F(KitVst3Host, InstancesCreatedFromSeveralThreadsAreBuiltOneAfterTheOther) {
  // Sized before the threads start. Each thread writes only its own element, and the vector must
  // not grow while they run.
  std::vector<Ref<IComponent>> made(4);
  // Filled with an error, so a thread that never wrote its result would show.
  std::vector<tresult> results(4, kInternalError);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < made.size(); ++t) {
    threads.emplace_back([&, t] {
      results[t] = module->factory->createInstance(cid, IComponent::iid.AsTUID(), made[t].out());
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < made.size(); ++t) EXPECT_EQ(results[t], kResultOk);
  const TestPluginRecord r = Record();
  EXPECT_EQ(r.overlaps, 0) << "constructions overlapped";
  // Four new instances and the one of the fixture.
  EXPECT_EQ(r.liveInstances, 5);
}

TEST_F(KitVst3Host, ControlChangesOfEveryChannelReachTheMidiHandlerInTimeOrder) {
  Ref<IMidiMapping> mapping = Query<IMidiMapping>(component.get());
  ASSERT_TRUE(mapping);
  // Every channel's controllers map onto distinct exported, hidden parameters.
  std::vector<ParamID> exported;
  for (int32 i = 0; i < controller->getParameterCount(); ++i) {
    ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
    exported.push_back(info.id);
    // Indices 0 and 1 are the plug-in's own parameters. The rest exist only to carry MIDI and must
    // not appear in a host's list.
    if (i >= 2) {
      EXPECT_TRUE(info.flags & kIsHidden);
    }
  }
  for (int16 channel = 0; channel < 16; ++channel) {
    for (CtrlNumber cc = 0; cc < kCountCtrlNumber; ++cc) {
      ParamID id = kNoParamId;
      ASSERT_EQ(mapping->getMidiControllerAssignment(0, channel, cc, id), kResultTrue);
      EXPECT_EQ(id, kMidiBase + static_cast<ParamID>(channel * 130 + cc));
      ASSERT_NE(std::find(exported.begin(), exported.end(), id), exported.end());
      EXPECT_NE(id, 0u);
    }
  }
  ParamID unused = 0;
  // One step past each range: bus 1, channel 16 and controller 130. Each is refused without an
  // error code.
  EXPECT_EQ(mapping->getMidiControllerAssignment(1, 0, 7, unused), kResultFalse);
  EXPECT_EQ(mapping->getMidiControllerAssignment(0, 16, 7, unused), kResultFalse);
  EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, 130, unused), kResultFalse);

  Setup(kSample32, 64);
  AudioBuffers buffers(1, 2, 64, false);
  ProcessData data{};
  buffers.Attach(data, 64);
  ParameterChanges changes;
  // The points are added out of time order on purpose, so the plug-in has to merge them with the
  // note by offset.
  changes.Add(kMidiBase + 2 * 130 + 7, 40, 1.0);          // CC 7 on channel 3 at sample 40
  changes.Add(kMidiBase + 0 * 130 + 1, 5, 64.0 / 127.0);  // mod wheel on channel 1 at 5
  // A full bend is the largest 14-bit value, 16383, which splits into the two data bytes 0x7F and
  // 0x7F.
  changes.Add(kMidiBase + 15 * 130 + 129, 0, 1.0);        // pitch bend up on channel 16
  changes.Add(kMidiBase + 0 * 130 + 1, 999, 0.0);         // an offset past the block is clamped
  changes.Add(1, 0, 0.75);                                // the kit's own Gain parameter
  data.inputParameterChanges = &changes;
  EventList events;
  Event note{};
  note.type = kNoteOnEvent;
  note.sampleOffset = 10;
  // Channel index 4 gives status 0x94. The velocity 0.5 * 127 is 63.5, which must round to 64.
  note.noteOn = NoteOnEvent{4, 60, 0.0f, 0.5f, 0, -1};
  events.events.push_back(note);
  data.inputEvents = &events;
  ASSERT_EQ(processor->process(data), kResultOk);

  int paramBytes = 0;
  const TestPluginRecord r = Record(&paramBytes);
  EXPECT_EQ(paramBytes, 16) << "controller parameters are not part of the saved parameters";
  // Four controller points and one note. The Gain change is not MIDI and must not be counted.
  ASSERT_EQ(r.midiCount, 5);
  struct Expected {
    int offset, status, data1, data2;
  };
  // The low half of a status byte is the channel index. The point sent at offset 999 is expected
  // at 63, the last sample of the block.
  const Expected expected[] = {{0, 0xEF, 0x7F, 0x7F},
                               {5, 0xB0, 1, 64},
                               {10, 0x94, 60, 64},
                               {40, 0xB2, 7, 127},
                               {63, 0xB0, 1, 0}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.midi[i].offset, expected[i].offset);
    EXPECT_EQ(r.midi[i].status, expected[i].status);
    EXPECT_EQ(r.midi[i].data1, expected[i].data1);
    EXPECT_EQ(r.midi[i].data2, expected[i].data2);
  }
  // Values that arrive with the audio block must also be visible through the controller face.
  EXPECT_DOUBLE_EQ(controller->getParamNormalized(1), 0.75);
  EXPECT_DOUBLE_EQ(controller->getParamNormalized(kMidiBase + 2 * 130 + 7), 1.0);
}

struct PrecisionCase {
  const char* what;
  bool doublePrecision;
};

class KitVst3Processing : public KitVst3Host,
                          public ::testing::WithParamInterface<PrecisionCase> {};

TEST_P(KitVst3Processing, MonoInputReachesBothOutputsWithTheGainApplied) {
  const bool useDouble = GetParam().doublePrecision;
  ASSERT_EQ(processor->canProcessSampleSize(useDouble ? kSample64 : kSample32), kResultTrue);
  // Gain runs from -12 to 12 dB in a straight line, so 0.75 means -12 + 0.75 * 24 = 6.
  ASSERT_EQ(controller->setParamNormalized(1, 0.75), kResultOk);  // +6 dB
  Setup(useDouble ? kSample64 : kSample32, 64);
  AudioBuffers buffers(1, 2, 64, useDouble);
  // Fills a rising ramp in which sample i holds (i + 1) times the step, hence 0.001 at the start
  // and 0.064 at index 63.
  buffers.FillInputs(0.001);
  ProcessData data{};
  buffers.Attach(data, 64);
  ASSERT_EQ(processor->process(data), kResultOk);
  const double gain = std::pow(10.0, 6.0 / 20.0);
  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(buffers.Output(c, 0), 0.001 * gain, 1e-6);
    EXPECT_NEAR(buffers.Output(c, 63), 0.064 * gain, 1e-6);
  }
  const TestPluginRecord r = Record();
  EXPECT_EQ(r.lastInputs, 1);
  EXPECT_EQ(r.lastOutputs, 2);
  // Setup must cause exactly one reset, not one per call in its sequence.
  EXPECT_EQ(r.resets, 1);
  EXPECT_EQ(r.lastResetRate, 48000.0);
}

TEST_P(KitVst3Processing, HostBlocksLongerThanASliceArriveInSlices) {
  const bool useDouble = GetParam().doublePrecision;
  const int frames = 40000;
  Setup(useDouble ? kSample64 : kSample32, frames);
  AudioBuffers buffers(1, 2, frames, useDouble);
  // The step is a power of two, so each sample is exact even in single precision and has a value
  // of its own. A slice copied to the wrong place would be noticed.
  buffers.FillInputs(1.0 / 65536.0);
  ProcessData data{};
  buffers.Attach(data, frames);
  ASSERT_EQ(processor->process(data), kResultOk);
  EXPECT_NEAR(buffers.Output(1, frames - 1), frames / 65536.0, 1e-6);
  // Index 16384 is the first sample of the second slice, where a wrong offset would show first.
  EXPECT_NEAR(buffers.Output(0, 16384), 16385 / 65536.0, 1e-6);
  const TestPluginRecord r = Record();
  // 40000 splits into 16384, 16384 and 7232 samples.
  EXPECT_EQ(r.blocks, 3);
  EXPECT_EQ(r.maxFrames, 16384);
}

TEST_P(KitVst3Processing, MissingBuffersAndEmptyBlocksAreSafe) {
  const bool useDouble = GetParam().doublePrecision;
  Setup(useDouble ? kSample64 : kSample32, 256);
  AudioBuffers buffers(1, 2, 256, useDouble);
  buffers.FillInputs(0.5);
  struct Case {
    const char* what;
    int numSamples;
    bool noBuses;
    bool nullChannels;
    int inputChannels;
  };
  const Case cases[] = {
      {"zero samples with buffers", 0, false, false, 1},
      {"zero samples, no buses", 0, true, false, 1},
      {"samples but no buses", 64, true, false, 1},
      {"null channel pointers", 64, false, true, 1},
      {"input bus with no channels", 64, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessData data{};
    buffers.Attach(data, c.numSamples);
    if (c.noBuses) {
      data.numInputs = data.numOutputs = 0;
      data.inputs = data.outputs = nullptr;
    }
    buffers.inBus.numChannels = c.inputChannels;
    // Declared outside the branch because the bus keeps a pointer to it until process has run.
    std::vector<void*> nulls(2, nullptr);
    if (c.nullChannels) {
      // The single and double pointers share one place in the bus, so setting this one serves both
      // precisions.
      buffers.inBus.channelBuffers32 = reinterpret_cast<float**>(nulls.data());
      buffers.outBus.channelBuffers32 = reinterpret_cast<float**>(nulls.data());
    }
    EXPECT_EQ(processor->process(data), kResultOk);
    // Only the case without input channels gets this far. The input memory still holds a signal,
    // so zero output shows that it was not read.
    if (!c.noBuses && !c.nullChannels && c.numSamples > 0) {
      EXPECT_EQ(buffers.Output(0, 10), 0.0) << "no input channel means silence";
    }
  }
  ProcessData bad{};
  buffers.Attach(bad, -1);
  EXPECT_EQ(processor->process(bad), kInvalidArgument);
}

INSTANTIATE_TEST_SUITE_P(Precisions, KitVst3Processing,
                         ::testing::Values(PrecisionCase{"single", false},
                                           PrecisionCase{"double", true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(KitVst3Host, ProcessBeforeSetupWritesSilence) {
  ASSERT_EQ(component->setActive(true), kResultOk);
  AudioBuffers buffers(1, 2, 32, false);
  buffers.FillInputs(0.5);
  // Filled with 9 first, so the silence must have been written and not just left there.
  buffers.out32[0].assign(32, 9.0f);
  ProcessData data{};
  buffers.Attach(data, 32);
  EXPECT_EQ(processor->process(data), kResultOk);
  EXPECT_EQ(buffers.Output(0, 5), 0.0);
}

TEST_F(KitVst3Host, SetupIsCheckedAndRefusedWhileActive) {
  struct Case {
    const char* what;
    ProcessSetup setup;
  };
  // Each row breaks one field and leaves the others valid. NaN needs its own check, since a plain
  // "rate <= 0" is false for it.
  const Case bad[] = {
      {"sample size 2", {kRealtime, 2, 512, 48000.0}},
      {"no block", {kRealtime, kSample32, 0, 48000.0}},
      {"rate 0", {kRealtime, kSample32, 512, 0.0}},
      {"rate NaN", {kRealtime, kSample32, 512, std::nan("")}},
      {"rate infinite", {kRealtime, kSample64, 512, INFINITY}},
  };
  for (Case c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(processor->setupProcessing(c.setup), kInvalidArgument);
  }
  Setup(kSample32, 512);
  // These values would be valid on an inactive component, so the refusal comes from the state. It
  // is kResultFalse, not the kInvalidArgument of the rows above.
  ProcessSetup again{kRealtime, kSample32, 1024, 96000.0};
  EXPECT_EQ(processor->setupProcessing(again), kResultFalse);
}

TEST_F(KitVst3Host, BusArrangementsFollowTheChannelConfigurations) {
  SpeakerArrangement in = kMono, out = kMono;
  EXPECT_EQ(processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);
  SpeakerArrangement now = 0;
  EXPECT_EQ(processor->getBusArrangement(kOutput, 0, now), kResultTrue);
  EXPECT_EQ(now, kMono);
  BusInfo bus{};
  ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, bus), kResultTrue);
  EXPECT_EQ(bus.channelCount, 1);
  in = kStereo;
  out = kStereo;
  EXPECT_EQ(processor->setBusArrangements(&in, 1, &out, 1), kResultFalse);
  EXPECT_EQ(processor->getBusArrangement(kOutput, 0, now), kResultTrue);
  EXPECT_EQ(now, kMono) << "a refused arrangement changes nothing";
  EXPECT_EQ(processor->setBusArrangements(nullptr, 1, &out, 1), kInvalidArgument);
  in = kMono;
  out = kStereo;
  EXPECT_EQ(processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);

  // A deactivated input bus leaves the plug-in without input channels.
  ASSERT_EQ(component->activateBus(kAudio, kInput, 0, false), kResultTrue);
  Setup(kSample64, 64);
  AudioBuffers buffers(1, 2, 64, true);
  buffers.FillInputs(0.5);
  ProcessData data{};
  buffers.Attach(data, 64);
  ASSERT_EQ(processor->process(data), kResultOk);
  // The host still delivers a filled input buffer, but with the bus switched off the plug-in must
  // see no channels and give silence.
  EXPECT_EQ(Record().lastInputs, 0);
  EXPECT_EQ(buffers.Output(1, 3), 0.0);
  // The first index is past the only input bus, and the second call names an event output that the
  // plug-in doesn't have.
  EXPECT_EQ(component->activateBus(kAudio, kInput, 1, true), kInvalidArgument);
  EXPECT_EQ(component->activateBus(kEvent, kOutput, 0, true), kInvalidArgument);
}

TEST_F(KitVst3Host, StateSurvivesStreamsThatMoveAFewBytesPerCall) {
  ASSERT_EQ(controller->setParamNormalized(0, 1.0), kResultOk);
  ASSERT_EQ(controller->setParamNormalized(1, 0.25), kResultOk);
  // Moves at most 3 bytes per call, so reading and writing must loop until everything is through.
  // A single call would cut the state short.
  MemoryStream saved(3);
  ASSERT_EQ(component->getState(&saved), kResultOk);
  EXPECT_GT(saved.writeCalls, 100);

  Ref<IComponent> other;
  ASSERT_EQ(module->factory->createInstance(cid, IComponent::iid.AsTUID(), other.out()), kResultOk);
  ASSERT_EQ(other->initialize(context.AsUnknown()), kResultOk);
  // Rewinds, because saving left the position at the end.
  saved.position = 0;
  ASSERT_EQ(other->setState(&saved), kResultOk);
  Ref<IEditController> otherController = Query<IEditController>(other.get());
  EXPECT_EQ(otherController->getParamNormalized(0), 1.0);
  EXPECT_DOUBLE_EQ(otherController->getParamNormalized(1), 0.25);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // Three ways to fail early: nothing to read, a wrong start, and parameters that end after one
  // byte.
  const Case bad[] = {{"empty", {}},
                      {"wrong magic", {1, 2, 3, 4, 0, 0, 0, 0}},
                      {"short parameters", {0x54, 0x53, 0x54, 0x4B, 1}}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    MemoryStream stream;
    stream.bytes = c.bytes;
    EXPECT_EQ(other->setState(&stream), kResultFalse);
    // Holds only if the parameters are read completely before the first one is applied.
    EXPECT_EQ(otherController->getParamNormalized(0), 1.0) << "a refused state changes nothing";
  }
  EXPECT_EQ(other->setState(nullptr), kInvalidArgument);
  EXPECT_EQ(other->getState(nullptr), kInvalidArgument);
  // The controller's own state is empty and separate from the component's.
  MemoryStream controllerState;
  EXPECT_EQ(otherController->getState(&controllerState), kResultOk);
  EXPECT_TRUE(controllerState.bytes.empty());
  EXPECT_EQ(otherController->setState(&controllerState), kResultOk);
  // TearDown ends only the fixture's component, so this second one is ended by hand.
  other->terminate();
}

TEST_F(KitVst3Host, TheIdleTimerRunsOnTheHostsRunLoopWhileInitialized) {
  // SetUp has already called initialize, which registers exactly one timer with the host, at an
  // interval of 20 milliseconds.
  ASSERT_EQ(context.timers.size(), 1u);
  EXPECT_EQ(context.timers[0].second, 20u);
  context.FireTimers();
  context.FireTimers();
  EXPECT_EQ(Record().idles, 2);
  // The timer has to be gone after this, or the host would go on calling an object that may be
  // freed.
  ASSERT_EQ(component->terminate(), kResultOk);
  EXPECT_TRUE(context.timers.empty());
  // Starts the timer again and gives the terminate in TearDown its partner.
  ASSERT_EQ(component->initialize(context.AsUnknown()), kResultOk);
  EXPECT_EQ(context.timers.size(), 1u);
}

TEST_F(KitVst3Host, ParameterTextsConvertBothWays) {
  String128 text{};
  ASSERT_EQ(controller->getParamStringByValue(0, 1.0, text), kResultOk);
  EXPECT_EQ(Utf16(text), "on");
  ASSERT_EQ(controller->getParamStringByValue(1, 0.0, text), kResultOk);
  // The text leaves out the unit, yet the opposite direction accepts it, as in "6 dB".
  EXPECT_EQ(Utf16(text), "-12");
  char16 typed[] = u"6 dB";
  // Outside the normalized range of 0 to 1, so an untouched value can't pass for a result.
  ParamValue value = -1;
  ASSERT_EQ(controller->getParamValueByString(1, typed, value), kResultOk);
  EXPECT_DOUBLE_EQ(value, 0.75);
  char16 nonsense[] = u"loud";
  EXPECT_EQ(controller->getParamValueByString(1, nonsense, value), kResultFalse);
  EXPECT_EQ(controller->getParamStringByValue(12345, 0.0, text), kInvalidArgument);
  EXPECT_EQ(controller->setParamNormalized(0, std::nan("")), kInvalidArgument);
  // The middle of the range from -12 to 12 is 0 dB.
  EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(1, 0.5), 0.0);
  // The test plug-in offers no editor, so a host must get a null view and no error.
  EXPECT_EQ(controller->createView(kEditorViewType), nullptr);
}

}  // namespace

}  // namespace kit
