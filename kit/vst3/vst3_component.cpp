/*
 * Adapts a single plug-in object to the VST3 interfaces a host calls, so the audio side and the
 * parameter side share one state and one reference count. Setup calls pick a channel layout, size
 * the buffers and tell the plug-in which channels are connected; process() then turns parameter
 * queues and note events into time-ordered MIDI messages, hands those over, and runs the audio in
 * slices. The buffers and the layout change only while the active flag is off, because process()
 * uses them without a lock. MIDI controllers are also exposed as hidden parameters, numbered from
 * kMidiParamIdBase, when the plug-in has an event input. Edits made by the plug-in travel back
 * through the component handler. Host calls that run plug-in code are mostly wrapped so that an
 * exception becomes a result code.
 */
#include "kit/vst3/vst3_component.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "kit/vst3/vst3_module.h"
#include "kit/vst3/vst3_strings.h"
#include "kit/vst3/vst3_view.h"

namespace kit {

namespace vst3 {
namespace {

// Number of bytes asked for in one stream read: 1 << 20 is 1,048,576.
constexpr int32 kStateReadStep = 1 << 20;

// Builds the speaker mask for a channel count. Counts above two take the lowest bits, so 6
// channels give (1 << 6) - 1 = 63. A shift by 64 is undefined on a 64-bit value, hence the
// separate all-ones case.
SpeakerArrangement ArrangementForChannels(int channels) {
  if (channels <= 0) return kEmptyArrangement;
  if (channels == 1) return kMono;
  if (channels == 2) return kStereo;
  return channels >= 64 ? ~SpeakerArrangement{0} : (SpeakerArrangement{1} << channels) - 1;
}

// Each speaker is one bit of the mask, so the number of set bits is the number of channels. This
// loses which speakers were meant; setBusArrangements compares the mask as well.
int ChannelsOf(SpeakerArrangement arrangement) {
  return std::popcount(arrangement);
}

// Runs body, turning any exception into a result code.
template <typename Body>
tresult Guarded(Body&& body) noexcept {
  // The function is noexcept, so whatever body throws has to end here: an exception leaving it
  // would terminate the host process.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kInternalError;
  }
}

// Writes obj only on a match, which lets queryInterface chain calls with || and stop at the first
// hit. The pointer is already converted to Interface* when it is stored as void*, so the caller
// receives the address of the right base subobject.
template <typename Interface>
bool Answer(const TUID iid, void** obj, Interface* face) {
  if (!Interface::iid.Matches(iid)) return false;
  *obj = face;
  return true;
}

}  // namespace

// The adopted pointer must not be null: ioConfigs is filled by calling through plugin, which also
// means plugin has to be initialized before ioConfigs.
Vst3Component::Vst3Component(std::unique_ptr<kit::IPluginBase> adopted)
    : plugin(std::move(adopted)),
      ioConfigs(plugin->GetChannelIOConfigs()),
      midiParamValues(new std::atomic<double>[kMidiChannels * kMidiControllers]) {
  // The maxima run over every layout, not just the current one, so the pointer arrays and the
  // sample storage still fit after setBusArrangements picks another layout.
  for (const ChannelIOConfig& config : ioConfigs) {
    maxInputs = std::max(maxInputs, config.inputs);
    maxOutputs = std::max(maxOutputs, config.outputs);
  }
  // Gives each slot a defined start value. Pitch bend rests in the middle of its range, so it
  // starts at 0.5 while the other controllers start at 0; getParameterInfo reports the same
  // defaults.
  for (int i = 0; i < kMidiChannels * kMidiControllers; ++i) {
    midiParamValues[i].store(i % kMidiControllers == kPitchBend ? 0.5 : 0.0);
  }
  // Full size from the start, so AddMidiMessage can write by index during process() without
  // allocating.
  midiMessages.resize(kMaxMidiMessagesPerBlock);
  inputPointers.assign(static_cast<std::size_t>(maxInputs), nullptr);
  outputPointers.assign(static_cast<std::size_t>(maxOutputs), nullptr);
  // Comes after the arrays are sized, since from here on the plug-in holds a link to this object
  // and can call back.
  plugin->SetHostLink(this);
  UpdateConnectedChannels();
}

// Order matters: the timer callback uses plugin, so the timer goes first. The link is cut before
// the plug-in is destroyed so that its own teardown has no host link to call through, and the host
// objects are released last. Exceptions are swallowed because a destructor that throws ends the
// process.
Vst3Component::~Vst3Component() {
  StopIdleTimer();
  try {
    plugin->SetHostLink(nullptr);
    plugin.reset();
  } catch (...) {
  }
  ReleaseHostObjects();
}

// ---- FUnknown ------------------------------------------------------------------------

tresult Vst3Component::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!iid) return kInvalidArgument;
  // The class reaches FUnknown through several bases. Answering FUnknown through IComponent each
  // time gives callers one stable address, which COM-style identity comparison relies on.
  IComponent* component = this;
  const bool found =
      Answer<FUnknown>(iid, obj, component) || Answer<vst3::IPluginBase>(iid, obj, component) ||
      Answer<IComponent>(iid, obj, component) ||
      Answer<IAudioProcessor>(iid, obj, static_cast<IAudioProcessor*>(this)) ||
      Answer<IEditController>(iid, obj, static_cast<IEditController*>(this)) ||
      Answer<IProcessContextRequirements>(iid, obj,
                                          static_cast<IProcessContextRequirements*>(this)) ||
      (HasEventInput() && Answer<IMidiMapping>(iid, obj, static_cast<IMidiMapping*>(this)));
  if (!found) return kNoInterface;
  addRef();
  return kResultOk;
}

uint32 Vst3Component::addRef() {
  return refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 Vst3Component::release() {
  // The acquire-release order makes writes done by other threads before their release visible to
  // the thread that deletes. The count is kept in a local because the object is gone after the
  // delete.
  const uint32 left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

tresult Vst3Component::IdleTimerHandler::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (FUnknown::iid.Matches(iid) || ITimerHandler::iid.Matches(iid)) {
    *obj = static_cast<ITimerHandler*>(this);
    return kResultOk;
  }
  return kNoInterface;
}

void Vst3Component::IdleTimerHandler::onTimer() {
  // The call comes from the host's run loop, so an exception from the plug-in's idle work must not
  // pass through it.
  try {
    owner.plugin->GetIdleTimer().Tick();
  } catch (...) {
  }
}

// ---- IPluginBase -----------------------------------------------------------------------

tresult Vst3Component::initialize(FUnknown* context) {
  return Guarded([&] {
    // A second initialize() is allowed: the old timer is stopped first, because StartIdleTimer
    // does nothing while runLoop is set and would otherwise stay on the previous host's loop.
    StopIdleTimer();
    if (hostContext) hostContext->release();
    hostContext = context;
    if (hostContext) hostContext->addRef();
    initialized = true;
    StartIdleTimer(context);
    return kResultOk;
  });
}

tresult Vst3Component::terminate() {
  return Guarded([&] {
    ReleaseHostObjects();
    initialized = false;
    return kResultOk;
  });
}

// Looks for a run loop in the given context first and then in the context the factory was handed.
// Without one there is no timer, and that is not treated as an error.
void Vst3Component::StartIdleTimer(FUnknown* context) {
  if (runLoop) return;
  IRunLoop* loop = nullptr;
  if (context) context->queryInterface(IRunLoop::iid.AsTUID(), reinterpret_cast<void**>(&loop));
  if (!loop) {
    if (FUnknown* factoryContext = AcquireFactoryHostContext()) {
      factoryContext->queryInterface(IRunLoop::iid.AsTUID(), reinterpret_cast<void**>(&loop));
      // AcquireFactoryHostContext hands over a reference, which is given back once the query is
      // done.
      factoryContext->release();
    }
  }
  if (!loop) return;
  const auto interval = static_cast<TimerInterval>(plugin->GetIdleTimer().IntervalMs());
  // queryInterface left one reference in loop. It moves to runLoop when the registration succeeds
  // and is dropped otherwise, so a non-null runLoop means both a held reference and a registered
  // timer.
  if (loop->registerTimer(&idleTimerHandler, interval) == kResultOk) {
    runLoop = loop;
  } else {
    loop->release();
  }
}

void Vst3Component::StopIdleTimer() {
  if (!runLoop) return;
  try {
    runLoop->unregisterTimer(&idleTimerHandler);
    runLoop->release();
  } catch (...) {
  }
  runLoop = nullptr;
}

// Reached from terminate() and again from the destructor. Setting the pointers to null makes the
// second pass do nothing, so no reference is released twice.
void Vst3Component::ReleaseHostObjects() {
  StopIdleTimer();
  try {
    if (componentHandler) componentHandler->release();
    if (hostContext) hostContext->release();
  } catch (...) {
  }
  componentHandler = nullptr;
  hostContext = nullptr;
}

// ---- IComponent -------------------------------------------------------------------------

tresult Vst3Component::getControllerClassId(TUID classId) {
  // One object is processor and controller; there is no separate controller class.
  if (classId) std::memset(classId, 0, sizeof(TUID));
  return kResultFalse;
}

tresult Vst3Component::setIoMode(IoMode) {
  return kResultOk;
}

// There is at most one bus per type and direction. The other bus methods check their index against
// this count, so a missing bus is rejected there without a test of its own.
int32 Vst3Component::getBusCount(MediaType type, BusDirection dir) {
  if (type == kAudio && dir == kInput) return HasInputBus() ? 1 : 0;
  if (type == kAudio && dir == kOutput) return HasOutputBus() ? 1 : 0;
  if (type == kEvent && dir == kInput) return HasEventInput() ? 1 : 0;
  return 0;
}

tresult Vst3Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
  return Guarded([&] {
    if (index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = type;
    bus.direction = dir;
    bus.busType = kMain;
    bus.flags = kDefaultActive;
    if (type == kEvent) {
      bus.channelCount = kMidiChannels;
      CopyUtf16(bus.name, "MIDI Input");
    } else if (dir == kInput) {
      // Reports the layout in force now, so the answer changes after a successful
      // setBusArrangements.
      bus.channelCount = CurrentInputs();
      CopyUtf16(bus.name, "Input");
    } else {
      bus.channelCount = CurrentOutputs();
      CopyUtf16(bus.name, "Output");
    }
    return kResultTrue;
  });
}

tresult Vst3Component::getRoutingInfo(RoutingInfo&, RoutingInfo&) {
  return kNotImplemented;
}

tresult Vst3Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
  return Guarded([&] {
    if (index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
    const bool on = state != 0;
    if (type == kEvent) {
      eventBusActive = on;
    } else if (dir == kInput) {
      inputBusActive = on;
    } else {
      outputBusActive = on;
    }
    // The plug-in learns about a switched bus through its connected channel counts, which
    // ProcessAudio reads back for each block.
    UpdateConnectedChannels();
    return kResultTrue;
  });
}

tresult Vst3Component::setActive(TBool state) {
  return Guarded([&] {
    if (state) {
      // Channels and reset are done before the flag goes up, so the plug-in starts from a fresh
      // state. While the flag is up, setupProcessing and setBusArrangements refuse to change
      // anything.
      UpdateConnectedChannels();
      plugin->OnReset();
      active.store(true);
    } else {
      active.store(false);
    }
    return kResultOk;
  });
}

tresult Vst3Component::getComponentChunk(IBStream* stream) {
  return Guarded([&] {
    if (!stream) return kInvalidArgument;
    IByteChunk chunk;
    // The size limit is the one setComponentChunk applies when reading, so a state that could not
    // be loaded again is not saved in the first place.
    if (!plugin->SerializeState(chunk) || chunk.Size() > kMaxStateChunkBytes) return kResultFalse;
    int pos = 0;
    while (pos < chunk.Size()) {
      int32 written = 0;
      const int32 want = chunk.Size() - pos;
      // A stream may take fewer bytes than offered, so the loop goes on from where it stopped. A
      // write that reports success but moves nothing counts as failure; without that test the loop
      // would never end.
      if (stream->write(chunk.GetData() + pos, want, &written) != kResultOk || written <= 0) {
        return kResultFalse;
      }
      pos += std::min(written, want);
    }
    return kResultOk;
  });
}

tresult Vst3Component::setComponentChunk(IBStream* stream) {
  return Guarded([&] {
    if (!stream) return kInvalidArgument;
    IByteChunk chunk;
    // Hosts may hand the state over in pieces: read until the stream has no more.
    // Anything longer than the limit is refused as soon as it is seen, not read.
    for (;;) {
      const int old = chunk.Size();
      // Grows by a full step to make room, then shrinks to what really arrived: with 100 bytes
      // held and 50 read, the size goes to 100 + 1,048,576 and back to 150.
      chunk.Resize(old + kStateReadStep);
      int32 got = 0;
      const tresult result = stream->read(chunk.GetData() + old, kStateReadStep, &got);
      // The count comes from the host, so it is forced into the range of the buffer before it is
      // used as a size.
      got = std::clamp(got, 0, kStateReadStep);
      chunk.Resize(old + got);
      if (chunk.Size() > kMaxStateChunkBytes) return kResultFalse;
      // Checked after the bytes are kept, so data delivered together with a non-OK result at the
      // end of the stream still counts.
      if (result != kResultOk || got == 0) break;
    }
    // A negative position means the plug-in could not read the state. OnRestoreState is skipped
    // then, since it announces a completed restore.
    if (plugin->UnserializeState(chunk, 0) < 0) return kResultFalse;
    plugin->OnRestoreState();
    return kResultOk;
  });
}

tresult Vst3Component::getControllerChunk(IBStream* stream) {
  return stream ? kResultOk : kInvalidArgument;
}

tresult Vst3Component::setControllerChunk(IBStream* stream) {
  return stream ? kResultOk : kInvalidArgument;
}

// ---- IAudioProcessor --------------------------------------------------------------------

int Vst3Component::CurrentInputs() const {
  return ioConfigs.empty() ? 0 : ioConfigs[static_cast<std::size_t>(currentConfig)].inputs;
}

int Vst3Component::CurrentOutputs() const {
  return ioConfigs.empty() ? 0 : ioConfigs[static_cast<std::size_t>(currentConfig)].outputs;
}

// An inactive bus counts as zero channels: a 2-in, 2-out layout with its input bus switched off is
// reported as 0 and 2. Must run after each change to the layout or to a bus flag.
void Vst3Component::UpdateConnectedChannels() {
  plugin->SetChannelsConnected(inputBusActive ? CurrentInputs() : 0,
                               outputBusActive ? CurrentOutputs() : 0);
}

tresult Vst3Component::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                          SpeakerArrangement* outputs, int32 numOuts) {
  return Guarded([&] {
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) {
      return kInvalidArgument;
    }
    // The layout decides the channel counts used by the audio thread, so it is fixed while the
    // component is active.
    if (active.load()) return kResultFalse;
    if (numIns != getBusCount(kAudio, kInput) || numOuts != getBusCount(kAudio, kOutput)) {
      return kResultFalse;
    }
    const int wantIn = numIns > 0 ? ChannelsOf(inputs[0]) : 0;
    const int wantOut = numOuts > 0 ? ChannelsOf(outputs[0]) : 0;
    // The first layout that fits wins, and currentConfig stays as it was when none does. The mask
    // must equal the one ArrangementForChannels gives for that count, so a two-speaker arrangement
    // other than kStereo is refused even though its channel count is 2.
    for (std::size_t i = 0; i < ioConfigs.size(); ++i) {
      const ChannelIOConfig& config = ioConfigs[i];
      const bool inMatches =
          numIns == 0 || (config.inputs == wantIn && inputs[0] == ArrangementForChannels(wantIn));
      const bool outMatches = numOuts == 0 || (config.outputs == wantOut &&
                                               outputs[0] == ArrangementForChannels(wantOut));
      if (inMatches && outMatches) {
        currentConfig = static_cast<int>(i);
        UpdateConnectedChannels();
        return kResultTrue;
      }
    }
    return kResultFalse;
  });
}

tresult Vst3Component::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
  if (index < 0 || index >= getBusCount(kAudio, dir)) return kInvalidArgument;
  arr = ArrangementForChannels(dir == kInput ? CurrentInputs() : CurrentOutputs());
  return kResultTrue;
}

tresult Vst3Component::canProcessSampleSize(int32 symbolicSampleSize) {
  return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue
                                                                            : kResultFalse;
}

uint32 Vst3Component::getLatencySamples() {
  // A negative latency would wrap to a huge number in the unsigned result, so it is raised to 0.
  return static_cast<uint32>(std::max(0, plugin->GetLatency()));
}

uint32 Vst3Component::getTailSamples() {
  return plugin->GetTailSamples();
}

tresult Vst3Component::setupProcessing(ProcessSetup& setup) {
  return Guarded([&] {
    if (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64)
      return kInvalidArgument;
    if (setup.maxSamplesPerBlock <= 0 || !std::isfinite(setup.sampleRate) ||
        setup.sampleRate <= 0.0) {
      return kInvalidArgument;
    }
    // The buffers belong to the audio thread; they change only while it is stopped.
    if (active.load()) return kResultFalse;
    // Caps the work buffers however large the host's blocks are; ProcessAudio cuts longer blocks
    // into pieces of this size.
    const int frames = std::min(setup.maxSamplesPerBlock, kMaxSliceFrames);
    // One contiguous array with channel c starting at c * sliceFrames. The sizes use the largest
    // layout, and at least one channel, so a later layout change needs no new allocation.
    inputStorage.assign(static_cast<std::size_t>(std::max(1, maxInputs)) * frames, 0.0);
    outputStorage.assign(static_cast<std::size_t>(std::max(1, maxOutputs)) * frames, 0.0);
    sliceFrames = frames;
    plugin->SetSampleRate(setup.sampleRate);
    plugin->SetBlockSize(setup.maxSamplesPerBlock);
    return kResultOk;
  });
}

tresult Vst3Component::setProcessing(TBool state) {
  if (!state) {
    processingStopped.store(true);
  } else if (processingStopped.exchange(false)) {
    plugin->OnProcessingResumed();
  }
  return kResultOk;
}

uint32 Vst3Component::getProcessContextRequirements() {
  return 0;
}

bool Vst3Component::IsMidiParam(ParamID id) const {
  return HasEventInput() && id >= kMidiParamIdBase &&
         id < kMidiParamIdBase + static_cast<ParamID>(kMidiChannels * kMidiControllers);
}

// Messages beyond the fixed capacity are dropped, because growing the vector would allocate in the
// middle of processing.
void Vst3Component::AddMidiMessage(const kit::IMidiMsg& msg) {
  if (midiMessageCount < kMaxMidiMessagesPerBlock)
    midiMessages[static_cast<std::size_t>(midiMessageCount++)] = msg;
}

void Vst3Component::CollectParameterChanges(IParameterChanges* changes, int32 numSamples) {
  if (!changes) return;
  const int32 lastOffset = std::max(0, numSamples - 1);
  const int32 count = changes->getParameterCount();
  for (int32 i = 0; i < count; ++i) {
    IParamValueQueue* queue = changes->getParameterData(i);
    if (!queue) continue;
    const ParamID id = queue->getParameterId();
    const int32 points = queue->getPointCount();
    if (points <= 0) continue;
    // A plug-in parameter takes only the last point of its queue, so it steps once per block to
    // its final value and the earlier points are ignored.
    if (id < static_cast<ParamID>(plugin->NParams())) {
      int32 offset = 0;
      ParamValue value = 0.0;
      if (queue->getPoint(points - 1, offset, value) != kResultOk || std::isnan(value)) continue;
      plugin->GetParam(static_cast<int>(id))->SetNormalized(value);
      plugin->OnParamChange(static_cast<int>(id));
    } else if (IsMidiParam(id)) {
      // Undoes the numbering of getMidiControllerAssignment: quotient is the channel, remainder
      // the controller.
      const int index = static_cast<int>(id - kMidiParamIdBase);
      const int channel = index / kMidiControllers;
      const int controller = index % kMidiControllers;
      // MIDI controllers keep every point, each as its own message with its own offset, unlike
      // plug-in parameters above.
      for (int32 p = 0; p < points; ++p) {
        int32 offset = 0;
        ParamValue value = 0.0;
        if (queue->getPoint(p, offset, value) != kResultOk || std::isnan(value)) continue;
        value = std::clamp(value, 0.0, 1.0);
        // Offsets are held inside the block. With an empty block lastOffset is 0, so the messages
        // land at 0.
        offset = std::clamp(offset, 0, lastOffset);
        midiParamValues[index].store(value, std::memory_order_relaxed);
        const int seven = static_cast<int>(std::lround(value * 127.0));
        if (controller < 128) {
          AddMidiMessage(kit::IMidiMsg::ControlChange(offset, channel, controller, seven));
        } else if (controller == kAfterTouch) {
          AddMidiMessage(
              kit::IMidiMsg::Make(offset, kit::IMidiMsg::kChannelAftertouch, channel, seven, 0));
        } else {
          // Pitch bend uses 14 bits instead of 7: a value of 0.5 gives 8191.5, which lround takes
          // to 8192, the MIDI centre position.
          AddMidiMessage(kit::IMidiMsg::PitchWheel(offset, channel,
                                                   static_cast<int>(std::lround(value * 16383.0))));
        }
      }
    }
  }
}

void Vst3Component::CollectEvents(IEventList* events, int32 numSamples) {
  if (!events || !HasEventInput() || !eventBusActive) return;
  const int32 lastOffset = std::max(0, numSamples - 1);
  const int32 count = events->getEventCount();
  for (int32 i = 0; i < count; ++i) {
    Event e{};
    if (events->getEvent(i, e) != kResultOk || e.busIndex != 0) continue;
    const int32 offset = std::clamp(e.sampleOffset, 0, lastOffset);
    // Maps 0..1 to 0..127 with rounding, so 0.5 becomes 64. NaN and infinity give 0, as rounding
    // them to an integer has no defined result.
    const auto seven = [](float v) {
      return std::isfinite(v) ? static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 127.0f))
                              : 0;
    };
    // Channel and pitch become parts of MIDI bytes, so events outside 0..15 or 0..127 are skipped
    // rather than wrapped.
    const auto valid = [](int channel, int pitch) {
      return channel >= 0 && channel < 16 && pitch >= 0 && pitch < 128;
    };
    switch (e.type) {
      case kNoteOnEvent:
        if (valid(e.noteOn.channel, e.noteOn.pitch)) {
          // In MIDI a note-on with velocity 0 means note-off. A very soft note, say 0.001, would
          // round to 0, so it is raised to 1.
          AddMidiMessage(kit::IMidiMsg::Make(offset, kit::IMidiMsg::kNoteOn, e.noteOn.channel,
                                             e.noteOn.pitch,
                                             std::max(1, seven(e.noteOn.velocity))));
        }
        break;
      case kNoteOffEvent:
        if (valid(e.noteOff.channel, e.noteOff.pitch)) {
          AddMidiMessage(kit::IMidiMsg::Make(offset, kit::IMidiMsg::kNoteOff, e.noteOff.channel,
                                             e.noteOff.pitch, seven(e.noteOff.velocity)));
        }
        break;
      case kPolyPressureEvent:
        if (valid(e.polyPressure.channel, e.polyPressure.pitch)) {
          AddMidiMessage(kit::IMidiMsg::Make(offset, kit::IMidiMsg::kPolyAftertouch,
                                             e.polyPressure.channel, e.polyPressure.pitch,
                                             seven(e.polyPressure.pressure)));
        }
        break;
      default:
        break;
    }
  }
}

// Puts the collected messages in time order and hands them to the plug-in. Parameter messages were
// collected before events, so at equal offsets a controller change reaches the plug-in ahead of
// the note. Offsets count from the start of the host block, not of a slice.
void Vst3Component::DispatchMidiMessages() {
  // Insertion sort: stable, in place, and the lists arrive nearly in order.
  for (int i = 1; i < midiMessageCount; ++i) {
    const kit::IMidiMsg msg = midiMessages[static_cast<std::size_t>(i)];
    int j = i;
    // The strict comparison is what keeps equal offsets in arrival order. With offsets 0, 64, 32
    // the last message moves past 64 and stops behind 0.
    while (j > 0 && midiMessages[static_cast<std::size_t>(j - 1)].offset > msg.offset) {
      midiMessages[static_cast<std::size_t>(j)] = midiMessages[static_cast<std::size_t>(j - 1)];
      --j;
    }
    midiMessages[static_cast<std::size_t>(j)] = msg;
  }
  for (int i = 0; i < midiMessageCount; ++i)
    plugin->ProcessMidiMsg(midiMessages[static_cast<std::size_t>(i)]);
  midiMessageCount = 0;
}

void Vst3Component::SilenceOutputs(ProcessData& data, int32 from, int32 count) {
  if (!data.outputs || data.numOutputs <= 0 || count <= 0) return;
  for (int32 b = 0; b < data.numOutputs; ++b) {
    AudioBusBuffers& bus = data.outputs[b];
    if (!bus.channelBuffers32) continue;
    for (int32 c = 0; c < bus.numChannels; ++c) {
      if (data.symbolicSampleSize == kSample64) {
        if (double* out = bus.channelBuffers64[c]) std::fill(out + from, out + from + count, 0.0);
      } else {
        if (float* out = bus.channelBuffers32[c]) std::fill(out + from, out + from + count, 0.0f);
      }
    }
    // The flags speak for the whole block, so they are set only if all of it was cleared. Two
    // channels give (1 << 2) - 1 = 3; 64 or more take all ones to avoid an undefined shift.
    if (from == 0 && count >= data.numSamples) {
      bus.silenceFlags =
          bus.numChannels >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bus.numChannels) - 1;
    }
  }
}

// Runs the host block through the plug-in in slices of at most sliceFrames, always in double
// precision. Inputs are copied into own storage first, so a host that uses the same memory for
// input and output does not have its input overwritten before it is read.
void Vst3Component::ProcessAudio(ProcessData& data) {
  const int32 total = data.numSamples;
  // No buffers exist until setupProcessing has succeeded, so the block is answered with silence.
  if (sliceFrames <= 0) {
    SilenceOutputs(data, 0, total);
    return;
  }
  const bool is64 = data.symbolicSampleSize == kSample64;
  AudioBusBuffers* inBus = data.inputs && data.numInputs > 0 ? &data.inputs[0] : nullptr;
  AudioBusBuffers* outBus = data.outputs && data.numOutputs > 0 ? &data.outputs[0] : nullptr;
  // The pointer arrays hold maxInputs and maxOutputs entries; the connected counts come from the
  // plug-in and are limited to that.
  const int nIn = std::min(plugin->NInChansConnected(), maxInputs);
  const int nOut = std::min(plugin->NOutChansConnected(), maxOutputs);
  // A null result stands for a missing bus, a channel beyond the host's count or an absent buffer;
  // the loop below feeds zeros in that case.
  const auto hostInput = [&](int c) -> const void* {
    if (!inBus || c >= inBus->numChannels || !inBus->channelBuffers32) return nullptr;
    return is64 ? static_cast<const void*>(inBus->channelBuffers64[c])
                : static_cast<const void*>(inBus->channelBuffers32[c]);
  };
  const auto hostOutput = [&](int c) -> void* {
    if (!outBus || c >= outBus->numChannels || !outBus->channelBuffers32) return nullptr;
    return is64 ? static_cast<void*>(outBus->channelBuffers64[c])
                : static_cast<void*>(outBus->channelBuffers32[c]);
  };

  for (int32 start = 0; start < total; start += sliceFrames) {
    // The last slice takes the rest: with a slice size of 1024, a block of 2500 frames runs as
    // 1024, 1024 and 452.
    const int32 frames = std::min(sliceFrames, total - start);
    for (int c = 0; c < nIn; ++c) {
      double* dst = inputStorage.data() + static_cast<std::size_t>(c) * sliceFrames;
      const void* src = hostInput(c);
      if (!src) {
        std::fill(dst, dst + frames, 0.0);
      } else if (is64) {
        std::memcpy(dst, static_cast<const double*>(src) + start,
                    sizeof(double) * static_cast<std::size_t>(frames));
      } else {
        const float* in = static_cast<const float*>(src) + start;
        for (int32 i = 0; i < frames; ++i) dst[i] = in[i];
      }
      inputPointers[static_cast<std::size_t>(c)] = dst;
    }
    for (int c = 0; c < nOut; ++c) {
      void* host = hostOutput(c);
      // With 64-bit samples the plug-in writes straight into the host's buffer. Otherwise, or when
      // the host gives no buffer for the channel, it writes into own storage, so the plug-in gets
      // a valid pointer for each connected output.
      outputPointers[static_cast<std::size_t>(c)] =
          is64 && host ? static_cast<double*>(host) + start
                       : outputStorage.data() + static_cast<std::size_t>(c) * sliceFrames;
    }
    plugin->ProcessBlock(inputPointers.data(), outputPointers.data(), frames);
    if (!is64) {
      for (int c = 0; c < nOut; ++c) {
        // Narrows the result to float. A channel without a host buffer is skipped and its output
        // discarded.
        if (float* out = static_cast<float*>(hostOutput(c))) {
          const double* src = outputPointers[static_cast<std::size_t>(c)];
          for (int32 i = 0; i < frames; ++i) out[start + i] = static_cast<float>(src[i]);
        }
      }
    }
  }
  // Host channels the plug-in does not feed, and every further output bus, are silent.
  if (outBus) {
    for (int32 c = nOut; c < outBus->numChannels; ++c) {
      if (!outBus->channelBuffers32) break;
      if (is64) {
        if (double* out = outBus->channelBuffers64[c]) std::fill(out, out + total, 0.0);
      } else {
        if (float* out = outBus->channelBuffers32[c]) std::fill(out, out + total, 0.0f);
      }
    }
    // A channel that is exactly silent says so, so hosts can skip it downstream.
    std::uint64_t flags = 0;
    // Bit c belongs to channel c, and the mask has room for 64. If channel 0 carries sound and
    // channel 1 is all zeros, the flags are 2. A channel without a buffer counts as silent.
    for (int32 c = 0; c < outBus->numChannels && c < 64; ++c) {
      if (!outBus->channelBuffers32) break;
      bool silent = true;
      if (is64) {
        const double* out = outBus->channelBuffers64[c];
        silent = !out || std::all_of(out, out + total, [](double v) { return v == 0.0; });
      } else {
        const float* out = outBus->channelBuffers32[c];
        silent = !out || std::all_of(out, out + total, [](float v) { return v == 0.0f; });
      }
      if (silent) flags |= std::uint64_t{1} << c;
    }
    outBus->silenceFlags = flags;
  }
}

tresult Vst3Component::process(ProcessData& data) {
  try {
    if (data.numSamples < 0) return kInvalidArgument;
    if (data.symbolicSampleSize != kSample32 && data.symbolicSampleSize != kSample64)
      return kInvalidArgument;
    // Cleared here as well as after dispatch, because an exception in an earlier call can leave
    // old messages behind.
    midiMessageCount = 0;
    // Parameters and events are handled even for a block of 0 samples, which hosts use to pass on
    // changes without audio. All of it happens before the audio, so the plug-in knows the block's
    // messages when ProcessBlock runs.
    CollectParameterChanges(data.inputParameterChanges, data.numSamples);
    CollectEvents(data.inputEvents, data.numSamples);
    DispatchMidiMessages();
    if (data.numSamples > 0) ProcessAudio(data);
    return kResultOk;
  } catch (...) {
    // After a failure the output may hold half-finished samples, so it is cleared. The inner try
    // keeps a second exception from reaching the host.
    try {
      SilenceOutputs(data, 0, data.numSamples);
    } catch (...) {
    }
    return kInternalError;
  }
}

// ---- IEditController -------------------------------------------------------------------

tresult Vst3Component::setComponentState(IBStream* stream) {
  // The component's own setState already restored this object.
  return stream ? kResultOk : kInvalidArgument;
}

int32 Vst3Component::getParameterCount() {
  // The plug-in's own parameters take the first indices and the MIDI ones follow; getParameterInfo
  // splits the range at the same point.
  return plugin->NParams() + (HasEventInput() ? kMidiChannels * kMidiControllers : 0);
}

tresult Vst3Component::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
  return Guarded([&] {
    if (paramIndex < 0 || paramIndex >= getParameterCount()) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.unitId = kRootUnitId;
    if (paramIndex < plugin->NParams()) {
      const IParam& param = *plugin->GetParam(paramIndex);
      info.id = static_cast<ParamID>(paramIndex);
      CopyUtf16(info.title, param.GetName());
      CopyUtf16(info.shortTitle, param.GetName());
      CopyUtf16(info.units, param.GetLabel());
      info.stepCount = param.GetNumSteps();
      info.defaultNormalizedValue = param.GetDefaultNormalized();
      int32 flags = 0;
      // Read-only takes precedence: such a parameter is never marked as open to automation.
      if (param.GetFlags() & IParam::kFlagReadOnly) {
        flags |= kIsReadOnly;
      } else if (param.GetCanAutomate()) {
        flags |= kCanAutomate;
      }
      if (param.GetType() == IParam::kTypeEnum || param.GetType() == IParam::kTypeBool)
        flags |= kIsList;
      if (param.GetFlags() & IParam::kFlagHidden) flags |= kIsHidden;
      info.flags = flags;
      return kResultOk;
    }
    const int index = paramIndex - plugin->NParams();
    const int channel = index / kMidiControllers;
    const int controller = index % kMidiControllers;
    // Index and id part ways here. A plug-in parameter has its index as id, while MIDI entry k
    // sits at index NParams() + k with id kMidiParamIdBase + k.
    info.id = kMidiParamIdBase + static_cast<ParamID>(index);
    std::string title = controller < 128            ? "MIDI CC " + std::to_string(controller)
                        : controller == kAfterTouch ? std::string("MIDI Channel Pressure")
                                                    : std::string("MIDI Pitch Bend");
    // Channels are 0-based inside and 1-based in titles: channel 0 with controller 7 reads "MIDI
    // CC 7 Ch 1".
    title += " Ch " + std::to_string(channel + 1);
    CopyUtf16(info.title, title);
    CopyUtf16(info.shortTitle, title);
    info.stepCount = 0;
    info.defaultNormalizedValue = controller == kPitchBend ? 0.5 : 0.0;
    info.flags = kCanAutomate | kIsHidden;
    return kResultOk;
  });
}

tresult Vst3Component::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                             String128 string) {
  return Guarded([&] {
    if (!string) return kInvalidArgument;
    if (id < static_cast<ParamID>(plugin->NParams())) {
      const IParam& param = *plugin->GetParam(static_cast<int>(id));
      CopyUtf16(string, 128, param.GetDisplayText(param.FromNormalized(valueNormalized)));
      return kResultOk;
    }
    if (IsMidiParam(id)) {
      // MIDI values are shown on the 0..127 scale, pitch bend included, so 0.5 reads "64". NaN is
      // shown as 0.
      const double v = std::isnan(valueNormalized) ? 0.0 : std::clamp(valueNormalized, 0.0, 1.0);
      CopyUtf16(string, 128, std::to_string(std::lround(v * 127.0)));
      return kResultOk;
    }
    return kInvalidArgument;
  });
}

tresult Vst3Component::getParamValueByString(ParamID id, TChar* string,
                                             ParamValue& valueNormalized) {
  return Guarded([&] {
    if (!string) return kInvalidArgument;
    // Text entry works for plug-in parameters only; MIDI ids are rejected here.
    if (id >= static_cast<ParamID>(plugin->NParams())) return kInvalidArgument;
    const IParam& param = *plugin->GetParam(static_cast<int>(id));
    const auto plain = param.ParseDisplayText(Utf16ToUtf8(string, 128));
    // Text that cannot be parsed leaves valueNormalized untouched.
    if (!plain) return kResultFalse;
    valueNormalized = param.ToNormalized(*plain);
    return kResultOk;
  });
}

ParamValue Vst3Component::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
  if (id < static_cast<ParamID>(plugin->NParams())) {
    return plugin->GetParam(static_cast<int>(id))->FromNormalized(valueNormalized);
  }
  // Ids outside the plug-in's range have no plain scale of their own, so the value passes through
  // unchanged, as it does in plainParamToNormalized.
  return valueNormalized;
}

ParamValue Vst3Component::plainParamToNormalized(ParamID id, ParamValue plainValue) {
  if (id < static_cast<ParamID>(plugin->NParams())) {
    return plugin->GetParam(static_cast<int>(id))->ToNormalized(plainValue);
  }
  return plainValue;
}

ParamValue Vst3Component::getParamNormalized(ParamID id) {
  if (id < static_cast<ParamID>(plugin->NParams()))
    return plugin->GetParam(static_cast<int>(id))->GetNormalized();
  if (IsMidiParam(id))
    return midiParamValues[id - kMidiParamIdBase].load(std::memory_order_relaxed);
  return 0.0;
}

tresult Vst3Component::setParamNormalized(ParamID id, ParamValue value) {
  return Guarded([&] {
    if (std::isnan(value)) return kInvalidArgument;
    if (id < static_cast<ParamID>(plugin->NParams())) {
      plugin->GetParam(static_cast<int>(id))->SetNormalized(value);
      plugin->OnParamChange(static_cast<int>(id));
      return kResultOk;
    }
    if (IsMidiParam(id)) {
      // Only records the value. No MIDI message goes to the plug-in from here; those come from the
      // parameter queues in process().
      midiParamValues[id - kMidiParamIdBase].store(std::clamp(value, 0.0, 1.0),
                                                   std::memory_order_relaxed);
      return kResultOk;
    }
    return kInvalidArgument;
  });
}

tresult Vst3Component::setComponentHandler(IComponentHandler* handler) {
  return Guarded([&] {
    // With the same handler set again there is nothing to count. For a different one, the new
    // reference is taken before the old is released, and the member holds one reference until
    // ReleaseHostObjects.
    if (handler == componentHandler) return kResultOk;
    if (handler) handler->addRef();
    if (componentHandler) componentHandler->release();
    componentHandler = handler;
    return kResultOk;
  });
}

IPlugView* Vst3Component::createView(FIDString name) {
  try {
    if (!name || std::strcmp(name, kEditorViewType) != 0 || !plugin->GetConfig().plugHasUI) {
      return nullptr;
    }
    // The new view is handed to the caller, and no pointer to it is kept here; attachedView is set
    // separately through SetAttachedView.
    return new Vst3EditorView(*this);
  } catch (...) {
    return nullptr;
  }
}

// A non-null view always becomes the current one. With a null view, the current one is cleared if
// no leaving view is named or if it is the one leaving. So when view B has replaced view A, a late
// detach of A does not clear B.
void Vst3Component::SetAttachedView(Vst3EditorView* view, Vst3EditorView* leaving) {
  if (view || !leaving || attachedView == leaving) attachedView = view;
}

bool Vst3Component::RequestEditorResize(int width, int height) {
  return attachedView && attachedView->RequestResize(width, height);
}

// Begin, inform and end form one edit gesture for the host. The index can serve as the id because
// getParameterInfo gives plug-in parameters their index as id. Without a handler the calls do
// nothing.
void Vst3Component::BeginInformHostOfParamChange(int paramIdx) {
  if (componentHandler) componentHandler->beginEdit(static_cast<ParamID>(paramIdx));
}

void Vst3Component::InformHostOfParamChange(int paramIdx, double normalizedValue) {
  if (componentHandler)
    componentHandler->performEdit(static_cast<ParamID>(paramIdx), normalizedValue);
}

void Vst3Component::EndInformHostOfParamChange(int paramIdx) {
  if (componentHandler) componentHandler->endEdit(static_cast<ParamID>(paramIdx));
}

// ---- IMidiMapping ----------------------------------------------------------------------

tresult Vst3Component::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                   CtrlNumber midiControllerNumber, ParamID& id) {
  // The limits keep the computed id inside the range IsMidiParam accepts; a controller number past
  // the end would otherwise run into the next channel's ids.
  if (!HasEventInput() || busIndex != 0 || channel < 0 || channel >= kMidiChannels ||
      midiControllerNumber < 0 || midiControllerNumber >= kMidiControllers) {
    return kResultFalse;
  }
  id = kMidiParamIdBase + static_cast<ParamID>(channel * kMidiControllers + midiControllerNumber);
  return kResultTrue;
}

}  // namespace vst3

}  // namespace kit
