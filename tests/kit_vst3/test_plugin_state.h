#pragma once
// What the kit's test plug-in reports after its parameters in its state chunk.

#include <cstdint>

namespace kit {

constexpr std::int32_t kTestPluginMagic = 0x4B545354;  // "KTST"
constexpr int kTestPluginMaxMidi = 64;

struct TestPluginMidi {
  std::int32_t offset;
  std::uint8_t status, data1, data2, unused;
};

struct TestPluginRecord {
  std::int32_t resets;
  double lastResetRate;
  std::int32_t blocks, lastFrames, maxFrames, lastInputs, lastOutputs, idles, restores,
      paramChanges;
  std::int32_t overlaps, liveInstances, midiCount;
  TestPluginMidi midi[kTestPluginMaxMidi];
};

}  // namespace kit
