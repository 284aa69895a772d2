// The VST3 layer's process call allocates and frees nothing: its conversion buffers and its
// MIDI message list are made in setupProcessing and at construction. Counted through the
// test plug-in's bundle, whose ProcessBlock allocates nothing itself.

#include <gtest/gtest.h>

#include <cstring>

#include "allocation_counter.h"
#include "host_support.h"

namespace kit {

using namespace vorlex::host;

namespace {

TEST(KitVst3Process, AllocatesNothingOnTheAudioThread) {
  LoadedModule module(KIT_TEST_BUNDLE_PATH);
  ASSERT_TRUE(module.ok()) << module.error;
  PClassInfo info{};
  ASSERT_EQ(module.factory->getClassInfo(0, &info), kResultOk);
  for (const bool useDouble : {false, true}) {
    SCOPED_TRACE(useDouble ? "double" : "single");
    Ref<IComponent> component;
    ASSERT_EQ(module.factory->createInstance(info.cid, IComponent::iid.AsTUID(), component.out()),
              kResultOk);
    TestHostContext context;
    ASSERT_EQ(component->initialize(context.AsUnknown()), kResultOk);
    Ref<IAudioProcessor> processor = Query<IAudioProcessor>(component.get());
    ProcessSetup setup{kRealtime, useDouble ? kSample64 : kSample32, 20000, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);

    AudioBuffers buffers(1, 2, 20000, useDouble);
    buffers.FillInputs(0.0001);
    ParameterChanges changes;
    changes.Add(1, 0, 0.6);
    changes.Add(0x40000000 + 7, 10, 0.5);
    changes.Add(0x40000000 + 3 * 130 + 129, 20, 0.25);
    EventList events;
    Event note{};
    note.type = kNoteOnEvent;
    note.sampleOffset = 30;
    note.noteOn = NoteOnEvent{0, 64, 0.0f, 1.0f, 0, -1};
    events.events.push_back(note);

    for (const int frames : {64, 0, 513, 20000}) {
      SCOPED_TRACE(frames);
      ProcessData data{};
      buffers.Attach(data, frames);
      data.inputParameterChanges = &changes;
      data.inputEvents = &events;
      tresult result = kInternalError;
      const long counted = allocation_counter::Count([&] { result = processor->process(data); });
      EXPECT_EQ(result, kResultOk);
      EXPECT_EQ(counted, 0);
    }
    // The counter sees the bundle's own allocations: saving the state makes some.
    MemoryStream stream;
    stream.bytes.resize(1 << 16);  // the host's side allocates nothing while writing
    EXPECT_GT(allocation_counter::Count([&] { component->getState(&stream); }), 0);
    component->setActive(false);
    component->terminate();
  }
}

}  // namespace

}  // namespace kit
