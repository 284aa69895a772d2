#pragma once
// Vst3Component: one object that serves a kit plug-in to a VST3 host as a single
// component: IComponent, IAudioProcessor, IEditController, IMidiMapping and
// IProcessContextRequirements. It owns the plug-in instance and drives it through the
// kit's base operations. createView("editor") answers a Vst3EditorView (kit/vst3/vst3_view.h)
// when the plug-in's configuration says it has an editor.
//
// MIDI: VST3 has no input event for control changes; a host maps them onto parameters
// through IMidiMapping. Every channel's controllers 0..127, channel pressure (128) and
// pitch bend (129) get one hidden parameter each, above the kit's parameters and outside
// their serialisation; their changes, and the note events of the event bus, reach
// ProcessMidiMsg in time order before the block.
//
// Every method catches every exception and checks every pointer and index it is given.

#include <atomic>
#include <memory>
#include <vector>

#include "kit/core/plugin_base.h"
#include "kit/vst3/vst3_abi.h"

namespace kit {

namespace vst3 {

class Vst3EditorView;

// IComponent and IEditController both name their state methods setState and getState; a
// single overrider would serve both faces. These faces route them apart. Their own
// virtual functions sit after the interface's slots, outside the binary interface.
class ComponentStateFace : public IComponent {
 public:
  tresult setState(IBStream* state) final { return setComponentChunk(state); }
  tresult getState(IBStream* state) final { return getComponentChunk(state); }

 protected:
  virtual tresult setComponentChunk(IBStream* state) = 0;
  virtual tresult getComponentChunk(IBStream* state) = 0;
};

class ControllerStateFace : public IEditController {
 public:
  tresult setState(IBStream* state) final { return setControllerChunk(state); }
  tresult getState(IBStream* state) final { return getControllerChunk(state); }

 protected:
  virtual tresult setControllerChunk(IBStream* state) = 0;
  virtual tresult getControllerChunk(IBStream* state) = 0;
};

class Vst3Component : public ComponentStateFace,
                      public IAudioProcessor,
                      public ControllerStateFace,
                      public IMidiMapping,
                      public IProcessContextRequirements,
                      private kit::IPluginHostLink {
 public:
  static constexpr ParamID kMidiParamIdBase = 0x40000000;
  static constexpr int kMidiChannels = 16;
  static constexpr int kMidiControllers = kCountCtrlNumber;  // 128 CCs, aftertouch, bend
  static constexpr int kMaxMidiMessagesPerBlock = 4096;
  // Longer host blocks are processed in slices of this many samples.
  static constexpr int kMaxSliceFrames = 16384;

  // Adopts the plug-in; the new object holds one reference.
  explicit Vst3Component(std::unique_ptr<kit::IPluginBase> plugin);
  virtual ~Vst3Component();

  kit::IPluginBase& Plugin() { return *plugin; }
  // The context the host gave initialize (null before), and whether it gave a run loop
  // that drives the plug-in's idle timer.
  FUnknown* HostContext() const { return hostContext; }
  bool RunsIdleTimer() const { return runLoop != nullptr; }
  // The view that shows the editor, told by the view; null clears it when `view` is the one
  // set (or null).
  void SetAttachedView(Vst3EditorView* view, Vst3EditorView* leaving = nullptr);

  // FUnknown (all faces share one reference count)
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override;
  uint32 release() override;

  // IPluginBase (shared by IComponent and IEditController)
  tresult initialize(FUnknown* context) override;
  tresult terminate() override;

  // IComponent
  tresult getControllerClassId(TUID classId) override;
  tresult setIoMode(IoMode mode) override;
  int32 getBusCount(MediaType type, BusDirection dir) override;
  tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
  tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
  tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
  tresult setActive(TBool state) override;
  // The component state is the plug-in's chunk; the controller keeps no state of its own.
  tresult setComponentChunk(IBStream* state) override;
  tresult getComponentChunk(IBStream* state) override;
  tresult setControllerChunk(IBStream* state) override;
  tresult getControllerChunk(IBStream* state) override;

  // IAudioProcessor
  tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                             int32 numOuts) override;
  tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
  tresult canProcessSampleSize(int32 symbolicSampleSize) override;
  uint32 getLatencySamples() override;
  tresult setupProcessing(ProcessSetup& setup) override;
  tresult setProcessing(TBool state) override;
  tresult process(ProcessData& data) override;
  uint32 getTailSamples() override;

  // IEditController
  tresult setComponentState(IBStream* state) override;
  int32 getParameterCount() override;
  tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
  tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) override;
  tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) override;
  ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
  ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) override;
  ParamValue getParamNormalized(ParamID id) override;
  tresult setParamNormalized(ParamID id, ParamValue value) override;
  tresult setComponentHandler(IComponentHandler* handler) override;
  IPlugView* createView(FIDString name) override;

  // IMidiMapping
  tresult getMidiControllerAssignment(int32 busIndex, int16 channel,
                                      CtrlNumber midiControllerNumber, ParamID& id) override;

  // IProcessContextRequirements
  uint32 getProcessContextRequirements() override;

 private:
  // Calls the idle timer from the host's run loop (GUI thread).
  class IdleTimerHandler : public ITimerHandler {
   public:
    explicit IdleTimerHandler(Vst3Component& owner) : owner(owner) {}
    tresult queryInterface(const TUID iid, void** obj) override;
    // The component outlives its registration, so the handler counts nothing.
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    void onTimer() override;

   private:
    Vst3Component& owner;
  };

  // IPluginHostLink
  void BeginInformHostOfParamChange(int paramIdx) override;
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void EndInformHostOfParamChange(int paramIdx) override;
  bool RequestEditorResize(int width, int height) override;

  bool HasInputBus() const { return maxInputs > 0; }
  bool HasOutputBus() const { return maxOutputs > 0; }
  bool HasEventInput() const { return plugin->GetConfig().plugDoesMidiIn; }
  int CurrentInputs() const;
  int CurrentOutputs() const;
  void UpdateConnectedChannels();
  bool IsMidiParam(ParamID id) const;
  void StartIdleTimer(FUnknown* context);
  void StopIdleTimer();
  void ReleaseHostObjects();

  void CollectParameterChanges(IParameterChanges* changes, int32 numSamples);
  void CollectEvents(IEventList* events, int32 numSamples);
  void AddMidiMessage(const kit::IMidiMsg& msg);
  void DispatchMidiMessages();
  void ProcessAudio(ProcessData& data);
  void SilenceOutputs(ProcessData& data, int32 from, int32 count);

  std::atomic<uint32> refCount{1};
  std::unique_ptr<kit::IPluginBase> plugin;
  std::vector<ChannelIOConfig> ioConfigs;
  int maxInputs = 0;
  int maxOutputs = 0;
  int currentConfig = 0;
  bool inputBusActive = true;
  bool outputBusActive = true;
  bool eventBusActive = true;
  std::atomic<bool> active{false};
  std::atomic<bool> processingStopped{false};  // setProcessing(false) came last
  bool initialized = false;

  FUnknown* hostContext = nullptr;
  IComponentHandler* componentHandler = nullptr;
  IRunLoop* runLoop = nullptr;
  IdleTimerHandler idleTimerHandler{*this};
  Vst3EditorView* attachedView = nullptr;

  // Audio-thread buffers, sized in setupProcessing.
  int sliceFrames = 0;
  std::vector<double> inputStorage;
  std::vector<double> outputStorage;
  std::vector<double*> inputPointers;
  std::vector<double*> outputPointers;
  std::vector<kit::IMidiMsg> midiMessages;
  int midiMessageCount = 0;
  std::unique_ptr<std::atomic<double>[]> midiParamValues;
};

}  // namespace vst3

}  // namespace kit
