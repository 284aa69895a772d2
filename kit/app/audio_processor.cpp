#include "kit/app/audio_processor.h"

#include <algorithm>

namespace kit {

namespace {

// The most channels the plug-in sees on either side.
constexpr int kMaxChannels = 8;

}  // namespace

void AudioProcessor::Prepare(double sampleRate, int maxFrames, int inputChannels,
                             int outputChannels) {
  maxFrames_ = std::max(1, maxFrames);
  inputChannels_ = std::clamp(inputChannels, 0, kMaxChannels);
  outputChannels_ = std::clamp(outputChannels, 0, kMaxChannels);
  silence_.assign(static_cast<std::size_t>(maxFrames_), 0.0);
  // The plug-in's main input is one channel; without a device input it hears silence.
  const int pluginInputs = std::max(1, inputChannels_);
  plugin_.SetSampleRate(sampleRate);
  plugin_.SetBlockSize(maxFrames_);
  plugin_.SetChannelsConnected(pluginInputs, outputChannels_);
  plugin_.OnReset();
}

void AudioProcessor::Process(const double* input, double* output, int nFrames) {
  periods_.fetch_add(1, std::memory_order_relaxed);
  IMidiMsg msg;
  while (midi_.Pop(msg)) {
    msg.offset = 0;
    plugin_.ProcessMidiMsg(msg);
  }
  // A period longer than the prepared block (a device that changed its size) is processed
  // in prepared-size pieces.
  for (int start = 0; start < nFrames; start += maxFrames_) {
    const int n = std::min(maxFrames_, nFrames - start);
    double* in[kMaxChannels];
    double* out[kMaxChannels];
    const int nIn = std::max(1, inputChannels_);
    for (int c = 0; c < nIn; ++c) {
      in[c] = input && c < inputChannels_
                  ? const_cast<double*>(input) + static_cast<std::size_t>(c) * nFrames + start
                  : silence_.data();
    }
    for (int c = 0; c < outputChannels_; ++c)
      out[c] = output + static_cast<std::size_t>(c) * nFrames + start;
    plugin_.ProcessBlock(in, out, n);
  }
}

int AudioProcessor::Callback(void* outputBuffer, void* inputBuffer, unsigned int nFrames, double,
                             unsigned int status, void* userData) {
  auto* self = static_cast<AudioProcessor*>(userData);
  if (status != 0) self->xruns_.fetch_add(1, std::memory_order_relaxed);
  self->Process(static_cast<const double*>(inputBuffer), static_cast<double*>(outputBuffer),
                static_cast<int>(nFrames));
  return 0;
}

}  // namespace kit
