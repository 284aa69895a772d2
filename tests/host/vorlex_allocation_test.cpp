// Vorlex through its bundle allocates and frees nothing on the audio thread once it plays:
// neither in the VST3 layer nor in the plug-in.

#include <gtest/gtest.h>

#include <cmath>

#include "allocation_counter.h"
#include "host_support.h"

namespace vorlex {

using namespace host;

namespace {

const unsigned char kVorlexClassId[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                          'T',  'r',  'n',  'w',  'V',  'r',  'l',  'x'};

TEST(VorlexProcess, AllocatesNothingOnTheAudioThreadInSteadyState) {
  LoadedModule module(VORLEX_BUNDLE_PATH);
  ASSERT_TRUE(module.ok()) << module.error;
  Ref<IComponent> component;
  ASSERT_EQ(module.factory->createInstance(reinterpret_cast<const char*>(kVorlexClassId),
                                           IComponent::iid.AsTUID(), component.out()),
            kResultOk);
  TestHostContext context;
  ASSERT_EQ(component->initialize(context.AsUnknown()), kResultOk);
  Ref<IAudioProcessor> processor = Query<IAudioProcessor>(component.get());
  ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
  ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
  ASSERT_EQ(component->setActive(true), kResultOk);
  ASSERT_EQ(processor->setProcessing(true), kResultOk);

  AudioBuffers buffers(1, 2, 64, false);
  double phase = 0.0;
  const auto block = [&] {
    for (int n = 0; n < 64; ++n) {
      buffers.in32[0][static_cast<std::size_t>(n)] = static_cast<float>(0.2 * std::sin(phase));
      phase += 2.0 * M_PI * 110.0 / 48000.0;
    }
    ProcessData data{};
    buffers.Attach(data, 64);
    return processor->process(data);
  };
  // Past the start-up settle (at most about 1.1 s) and the first rebuilt engines.
  for (int b = 0; b < 1200; ++b) ASSERT_EQ(block(), kResultOk);
  long counted = 0;
  for (int b = 0; b < 300; ++b) {
    tresult result = kInternalError;
    counted += allocation_counter::Count([&] { result = block(); });
    ASSERT_EQ(result, kResultOk);
  }
  EXPECT_EQ(counted, 0);
  processor->setProcessing(false);
  component->setActive(false);
  component->terminate();
}

}  // namespace

}  // namespace vorlex
