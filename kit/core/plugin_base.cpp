/*
 * Holds a plug-in's parameters, channel counts and editor state, and routes changes between the
 * host link and the overridable hooks. A host edit goes through SetParameterValue, which stores,
 * notifies the host and then calls OnParamChange; a state restore stores and calls the hook
 * without notifying the host. The host link and the graphics are borrowed pointers, and calls that
 * need them do nothing or return false while they are null.
 */
#include "kit/core/plugin_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kit {

// The parameters are created blank here; the derived class has to run their Init* calls. The first
// parsed channel configuration counts as connected until SetChannelsConnected is called again.
// idleTimer is declared last, so it is destroyed before the other members.
IPluginBase::IPluginBase(const InstanceInfo&, const PluginConfig& pluginConfig)
    : config(pluginConfig),
      channelIOConfigs(ParseChannelIOConfigs(pluginConfig.channelIOStr)),
      editorWidth(pluginConfig.plugWidth),
      editorHeight(pluginConfig.plugHeight),
      idleTimer([this] { OnIdle(); }) {
  // A negative count cast to size_t would become a huge reservation.
  params.reserve(static_cast<std::size_t>(std::max(0, config.nParams)));
  for (int i = 0; i < config.nParams; ++i) params.push_back(std::make_unique<IParam>());
  if (!channelIOConfigs.empty()) {
    SetChannelsConnected(channelIOConfigs.front().inputs, channelIOConfigs.front().outputs);
  }
}

IPluginBase::~IPluginBase() = default;

bool IPluginBase::SerializeState(IByteChunk& chunk) const {
  return SerializeParams(chunk);
}

int IPluginBase::UnserializeState(const IByteChunk& chunk, int startPos) {
  return UnserializeParams(chunk, startPos);
}

void IPluginBase::ProcessBlock(double** inputs, double** outputs, int nFrames) {
  const int nIn = NInChansConnected();
  const int nOut = NOutChansConnected();
  for (int c = 0; c < nOut; ++c) {
    if (c < nIn) {
      // memmove allows the host to pass the same buffer as input and output.
      std::memmove(outputs[c], inputs[c], sizeof(double) * static_cast<std::size_t>(nFrames));
    } else {
      std::fill(outputs[c], outputs[c] + nFrames, 0.0);
    }
  }
}

IParam* IPluginBase::GetParam(int paramIdx) {
  return paramIdx >= 0 && paramIdx < NParams() ? params[static_cast<std::size_t>(paramIdx)].get()
                                               : nullptr;
}

const IParam* IPluginBase::GetParam(int paramIdx) const {
  return paramIdx >= 0 && paramIdx < NParams() ? params[static_cast<std::size_t>(paramIdx)].get()
                                               : nullptr;
}

// An exception from the chunk becomes false; values put before it are not taken back.
bool IPluginBase::SerializeParams(IByteChunk& chunk) const {
  try {
    for (const auto& param : params) chunk.PutDouble(param->Value());
  } catch (...) {
    return false;
  }
  return true;
}

int IPluginBase::UnserializeParams(const IByteChunk& chunk, int startPos) {
  // Everything is read into a temporary list first, so a chunk that is too short leaves all
  // parameters as they were.
  std::vector<double> values(params.size());
  int pos = startPos;
  for (double& value : values) {
    pos = chunk.GetDouble(value, pos);
    if (pos < 0) return -1;
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    // Set ignores a NaN, which would leave the previous value in place, so the default is stored
    // instead. During each OnParamChange call, parameters with higher indexes still hold their old
    // values.
    params[i]->Set(std::isnan(values[i]) ? params[i]->GetDefault() : values[i]);
    OnParamChange(static_cast<int>(i));
  }
  return pos;
}

void IPluginBase::BeginInformHostOfParamChange(int paramIdx) {
  if (hostLink && GetParam(paramIdx)) hostLink->BeginInformHostOfParamChange(paramIdx);
}

void IPluginBase::InformHostOfParamChange(int paramIdx, double normalizedValue) {
  if (hostLink && GetParam(paramIdx)) hostLink->InformHostOfParamChange(paramIdx, normalizedValue);
}

void IPluginBase::EndInformHostOfParamChange(int paramIdx) {
  if (hostLink && GetParam(paramIdx)) hostLink->EndInformHostOfParamChange(paramIdx);
}

void IPluginBase::SetParameterValue(int paramIdx, double normalizedValue) {
  IParam* param = GetParam(paramIdx);
  if (!param) return;
  param->SetNormalized(normalizedValue);
  // The value is read back because Set may have clamped or snapped it; the host hears what was
  // stored, not what was requested.
  InformHostOfParamChange(paramIdx, param->GetNormalized());
  OnParamChange(paramIdx);
}

void IPluginBase::SendCurrentParamValuesFromDelegate() {
  for (int i = 0; i < NParams(); ++i) OnParamChangeUI(i);
}

void IPluginBase::EditorOpened(IGraphics* graphics) {
  // Set before the hook runs so that OnUIOpen can already use GetUI; EditorClosing clears it only
  // after OnUIClose for the same reason.
  ui = graphics;
  if (ui) OnUIOpen();
}

void IPluginBase::EditorClosing() {
  if (!ui) return;
  OnUIClose();
  ui = nullptr;
}

bool IPluginBase::RequestEditorResize(int width, int height) {
  if (!ui || !hostLink) return false;
  // A limit of 0 means unset. With limits 400 and 1000, 300 becomes 400 and 1200 becomes 1000. The
  // stored editor size is not changed here; SetEditorSize does that.
  if (config.plugMinWidth > 0) width = std::max(width, config.plugMinWidth);
  if (config.plugMaxWidth > 0) width = std::min(width, config.plugMaxWidth);
  if (config.plugMinHeight > 0) height = std::max(height, config.plugMinHeight);
  if (config.plugMaxHeight > 0) height = std::min(height, config.plugMaxHeight);
  return hostLink->RequestEditorResize(width, height);
}

void IPluginBase::SetEditorSize(int width, int height) {
  if (config.plugMinWidth > 0) width = std::max(width, config.plugMinWidth);
  if (config.plugMaxWidth > 0) width = std::min(width, config.plugMaxWidth);
  if (config.plugMinHeight > 0) height = std::max(height, config.plugMinHeight);
  if (config.plugMaxHeight > 0) height = std::min(height, config.plugMaxHeight);
  editorWidth = width;
  editorHeight = height;
}

void IPluginBase::SetSampleRate(double rate) {
  // Zero, negative, infinite and NaN rates are all stored as 0, the value that means no rate is
  // set.
  sampleRate.store(std::isfinite(rate) && rate > 0.0 ? rate : 0.0, std::memory_order_release);
}

void IPluginBase::SetChannelsConnected(int inputs, int outputs) {
  inputsConnected.store(std::max(0, inputs), std::memory_order_release);
  outputsConnected.store(std::max(0, outputs), std::memory_order_release);
}

}  // namespace kit
