#pragma once
// IPluginBase: the one plug-in base of the kit. A plug-in derives from it, hands its
// configuration to the constructor and overrides the operations it needs; a host layer
// (the VST3 module, the standalone program) owns the instance and drives it through the
// public operations below. Nothing here knows a plug-in format or a graphics library.
//
// Threads: the host's thread constructs and destroys the instance and calls the state
// operations; the audio thread calls OnParamChangeFromProcessor, ProcessMidiMsg and
// ProcessBlock; the GUI thread calls the editor operations, OnIdle (through the idle
// timer) and the host-edit operations. GetSampleRate and the channel counts may be read
// from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kit/core/byte_chunk.h"
#include "kit/core/idle_timer.h"
#include "kit/core/midi_msg.h"
#include "kit/core/param.h"
#include "kit/core/plugin_config.h"

namespace kit {

class IGraphics;  // the editor's graphics, defined by the graphics layer

// The kit's (empty) per-instance information.
struct InstanceInfo {};

// What a host layer offers the plug-in for host edits of parameters. Called on the GUI
// thread; the host layer turns them into its format's notifications.
class IPluginHostLink {
 public:
  virtual ~IPluginHostLink() = default;
  virtual void BeginInformHostOfParamChange(int paramIdx) = 0;
  virtual void InformHostOfParamChange(int paramIdx, double normalizedValue) = 0;
  virtual void EndInformHostOfParamChange(int paramIdx) = 0;
  // The open editor should take this size; false when the host refused or has no editor.
  virtual bool RequestEditorResize(int width, int height) {
    (void)width;
    (void)height;
    return false;
  }
};

class IPluginBase {
 public:
  IPluginBase(const InstanceInfo& info, const PluginConfig& config);
  virtual ~IPluginBase();
  IPluginBase(const IPluginBase&) = delete;
  IPluginBase& operator=(const IPluginBase&) = delete;

  // ---- Overridable operations -------------------------------------------------------
  // State: the default writes and reads the parameters only.
  virtual bool SerializeState(IByteChunk& chunk) const;
  // Returns the position after the state, or -1 when the chunk holds no valid state.
  virtual int UnserializeState(const IByteChunk& chunk, int startPos);
  // After a successful UnserializeState by the host.
  virtual void OnRestoreState() {}
  // After every change of a parameter's value (host automation, a host edit, the
  // plug-in's own SetParameterValue). Any thread that changed it.
  virtual void OnParamChange(int paramIdx) { (void)paramIdx; }
  // The idle timer's tick, GUI thread.
  virtual void OnIdle() {}
  // Audio thread: each MIDI message of a block, in time order, before ProcessBlock.
  virtual void ProcessMidiMsg(const IMidiMsg& msg) { (void)msg; }
  // Audio thread: NInChansConnected() input and NOutChansConnected() output channels of
  // nFrames samples (nFrames > 0). The default passes channel c of the input to output c
  // and writes silence to outputs without an input.
  virtual void ProcessBlock(double** inputs, double** outputs, int nFrames);
  // The host prepares processing (rate or block size may have changed); not concurrent
  // with ProcessBlock.
  virtual void OnReset() {}
  // The host starts processing again after it stopped processing (without an OnReset in
  // between, or with one). Host or audio thread, never concurrent with ProcessBlock: must
  // neither block nor allocate.
  virtual void OnProcessingResumed() {}
  // Host thread: how many samples at the current rate the output keeps sounding after the
  // input falls silent; hosts that honour it keep processing that long before they stop.
  virtual std::uint32_t GetTailSamples() const { return 0; }
  // Editor events, GUI thread.
  virtual void OnUIOpen() {}
  virtual void OnUIClose() {}
  virtual void OnParentWindowResize(int width, int height) {
    (void)width;
    (void)height;
  }
  // A parameter-bound view should show the parameter's current value.
  virtual void OnParamChangeUI(int paramIdx) { (void)paramIdx; }

  // ---- Parameters -------------------------------------------------------------------
  int NParams() const { return static_cast<int>(params.size()); }
  // Null for an index out of range.
  IParam* GetParam(int paramIdx);
  const IParam* GetParam(int paramIdx) const;
  // One little-endian double per parameter, in index order.
  bool SerializeParams(IByteChunk& chunk) const;
  // Reads NParams() doubles from startPos; returns the position after them or -1 (and
  // then changes nothing).
  int UnserializeParams(const IByteChunk& chunk, int startPos);
  // Host edits, GUI thread. SetParameterValue sets the parameter from a normalised value,
  // tells the host and calls OnParamChange.
  void BeginInformHostOfParamChange(int paramIdx);
  void InformHostOfParamChange(int paramIdx, double normalizedValue);
  void EndInformHostOfParamChange(int paramIdx);
  void SetParameterValue(int paramIdx, double normalizedValue);
  // Calls OnParamChangeUI for every parameter.
  void SendCurrentParamValuesFromDelegate();

  // ---- Processing facts, any thread ---------------------------------------------------
  // 0 until the host sets a rate.
  double GetSampleRate() const { return sampleRate.load(std::memory_order_acquire); }
  int GetBlockSize() const { return blockSize.load(std::memory_order_acquire); }
  int NInChansConnected() const { return inputsConnected.load(std::memory_order_acquire); }
  int NOutChansConnected() const { return outputsConnected.load(std::memory_order_acquire); }
  int GetLatency() const { return GetConfig().latency; }
  const PluginConfig& GetConfig() const { return config; }
  const std::vector<ChannelIOConfig>& GetChannelIOConfigs() const { return channelIOConfigs; }

  // ---- Editor, GUI thread -------------------------------------------------------------
  // The module makes the editor's graphics (MakeEditor, kit/core/plugin_module.h); the host
  // layer owns them and tells the plug-in when they are shown and before they go.
  // The open editor's graphics, null while closed.
  IGraphics* GetUI() const { return ui; }
  // Host layer: the graphics are shown from now on; calls OnUIOpen.
  void EditorOpened(IGraphics* graphics);
  // Host layer: the graphics are about to be destroyed; calls OnUIClose first.
  void EditorClosing();
  int GetEditorWidth() const { return editorWidth; }
  int GetEditorHeight() const { return editorHeight; }
  // Clamped into the configured smallest and largest sizes when those are set.
  void SetEditorSize(int width, int height);
  // The plug-in asks the host for another editor size (clamped as above); false when no
  // editor is open or the host refused. The host then resizes through its usual path.
  bool RequestEditorResize(int width, int height);
  IdleTimer& GetIdleTimer() { return idleTimer; }

  // ---- Host layer side ----------------------------------------------------------------
  void SetHostLink(IPluginHostLink* link) { hostLink = link; }
  void SetSampleRate(double rate);
  void SetBlockSize(int frames) {
    blockSize.store(frames > 0 ? frames : 0, std::memory_order_release);
  }
  void SetChannelsConnected(int inputs, int outputs);

 private:
  PluginConfig config;
  std::vector<ChannelIOConfig> channelIOConfigs;
  std::vector<std::unique_ptr<IParam>> params;
  std::atomic<double> sampleRate{0.0};
  std::atomic<int> blockSize{0};
  std::atomic<int> inputsConnected{0};
  std::atomic<int> outputsConnected{0};
  IPluginHostLink* hostLink = nullptr;
  IGraphics* ui = nullptr;
  int editorWidth = 0;
  int editorHeight = 0;
  IdleTimer idleTimer;
};

}  // namespace kit
