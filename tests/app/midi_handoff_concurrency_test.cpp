// MIDI from the MIDI input's thread reaches the plug-in on the audio thread, in order and
// without loss while the ring has room; a full ring drops messages instead of blocking.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kit/app/audio_processor.h"

namespace kit {
namespace {

PluginConfig CountingConfig() {
  PluginConfig c;
  c.channelIOStr = "1-2";
  c.plugDoesMidiIn = true;
  return c;
}

// Checks that the controller values arrive counting up, and that blocks see the channels
// the processor was prepared with.
class CountingPlugin : public IPluginBase {
 public:
  CountingPlugin() : IPluginBase(InstanceInfo{}, CountingConfig()) {}
  void ProcessMidiMsg(const IMidiMsg& msg) override {
    const int value = msg.data1 * 128 + msg.data2;
    if (value != expected % (128 * 128)) ++outOfOrder;
    ++expected;
  }
  void ProcessBlock(double** inputs, double** outputs, int nFrames) override {
    for (int i = 0; i < nFrames; ++i) outputs[1][i] = outputs[0][i] = inputs[0][i];
    ++blocks;
  }
  long long expected = 0;
  long long outOfOrder = 0;
  long long blocks = 0;
};

TEST(MidiHandOffTest, EveryMessageArrivesInOrderOnTheAudioThread) {
  CountingPlugin plugin;
  AudioProcessor processor(plugin);
  processor.Prepare(48000, 64, 1, 2);
  constexpr int kMessages = 200000;
  std::atomic<bool> producerDone{false};
  std::thread producer([&] {
    for (int i = 0; i < kMessages;) {
      IMidiMsg msg = IMidiMsg::ControlChange(0, 0, (i / 128) % 128, i % 128);
      if (processor.Midi().Push(msg)) {
        ++i;
      } else {
        std::this_thread::yield();  // full: the audio side has not caught up yet
      }
    }
    producerDone.store(true);
  });
  std::vector<double> in(64, 0.25), out(128, 0.0);
  while (!producerDone.load() || plugin.expected < kMessages) {
    AudioProcessor::Callback(out.data(), in.data(), 64, 0.0, 0, &processor);
  }
  producer.join();
  EXPECT_EQ(plugin.expected, kMessages);
  EXPECT_EQ(plugin.outOfOrder, 0);
  EXPECT_EQ(out[0], 0.25);
  EXPECT_EQ(out[64], 0.25);  // the second channel's run, non-interleaved
  EXPECT_EQ(processor.Xruns(), 0);
}

TEST(MidiHandOffTest, FullRingDropsInsteadOfWaiting) {
  MidiQueue queue;
  int pushed = 0;
  while (queue.Push(IMidiMsg::ControlChange(0, 0, 1, pushed % 128))) ++pushed;
  EXPECT_EQ(pushed, static_cast<int>(MidiQueue::kCapacity));
  IMidiMsg msg;
  EXPECT_TRUE(queue.Pop(msg));
  EXPECT_EQ(msg.data2, 0);
  EXPECT_TRUE(queue.Push(msg));
}

TEST(MidiHandOffTest, LongPeriodsAreProcessedInPreparedPieces) {
  CountingPlugin plugin;
  AudioProcessor processor(plugin);
  processor.Prepare(48000, 64, 0, 2);  // no device input: the plug-in hears silence
  std::vector<double> out(2 * 200, 1.0);
  processor.Process(nullptr, out.data(), 200);
  EXPECT_EQ(plugin.blocks, 4);  // 64 + 64 + 64 + 8
  for (double v : out) ASSERT_EQ(v, 0.0);
}

}  // namespace
}  // namespace kit
