#pragma once
// AudioProcessor: what the audio device's callback does with a plug-in. RtAudio hands it
// non-interleaved 64-bit float buffers (one run of nFrames samples per channel), so the
// plug-in processes them in place, without a copy; MIDI that arrived since the last period is
// given to the plug-in first. Kept apart from RtAudio so it can be measured and tested
// without a device.

#include <atomic>
#include <vector>

#include "kit/app/midi_queue.h"
#include "kit/core/plugin_base.h"

namespace kit {

class AudioProcessor {
 public:
  explicit AudioProcessor(IPluginBase& plugin) : plugin_(plugin) {}

  // Not while a stream runs. Allocates the silent input used when the device has none and
  // tells the plug-in the rate, the block size and the channels, then resets it.
  void Prepare(double sampleRate, int maxFrames, int inputChannels, int outputChannels);

  // Audio thread: one period. `input` holds inputChannels runs of nFrames samples (or is
  // null), `output` outputChannels runs. Never allocates, locks or frees.
  void Process(const double* input, double* output, int nFrames);

  // The RtAudio callback; userData is the AudioProcessor.
  static int Callback(void* outputBuffer, void* inputBuffer, unsigned int nFrames,
                      double streamTime, unsigned int status, void* userData);

  MidiQueue& Midi() { return midi_; }
  // Periods in which the device reported an overflow or underflow.
  long long Xruns() const { return xruns_.load(std::memory_order_relaxed); }
  long long Periods() const { return periods_.load(std::memory_order_relaxed); }

 private:
  IPluginBase& plugin_;
  MidiQueue midi_;
  std::vector<double> silence_;
  int maxFrames_ = 0;
  int inputChannels_ = 0;
  int outputChannels_ = 0;
  std::atomic<long long> xruns_{0};
  std::atomic<long long> periods_{0};
};

}  // namespace kit
