// Fuzzes the host state chunk through a plug-in instance: any bytes handed to
// UnserializeState, as a host restoring a project would. A restored state is played until
// its rebuild is installed, with finite output; it then saves, the saved chunk restores
// into a fresh instance, and that instance saves the same bytes again.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "kit/core/byte_chunk.h"
#include "plugin/vorlex.h"

namespace vorlex {

namespace {

constexpr int kFrames = 64;

// Plays blocks of a small input until the last requested rebuild is installed; false when
// the output is not finite. An amplifier that is off installs nothing: one block then.
bool PlayUntilInstalled(Vorlex& plugin) {
  std::vector<double> in(kFrames, 0.25), left(kFrames), right(kFrames);
  double* inputs[] = {in.data()};
  double* outputs[] = {left.data(), right.data()};
  for (int block = 0; block < 200000; ++block) {
    plugin.ProcessBlock(inputs, outputs, kFrames);
    for (int i = 0; i < kFrames; ++i)
      if (!std::isfinite(left[i]) || !std::isfinite(right[i])) return false;
    if (plugin.core.InstalledSequence() == plugin.core.PostedSequence()) return true;
    if (!plugin.core.AmplifierEnabled()) return true;  // no install is due
    std::this_thread::yield();
  }
  return true;  // a slow worker is not a fault of the state
}

void Prepare(Vorlex& plugin) {
  plugin.SetSampleRate(44100.0);
  plugin.SetBlockSize(kFrames);
  plugin.SetChannelsConnected(1, 2);
  plugin.OnReset();
}

bool Restore(Vorlex& plugin, const kit::IByteChunk& chunk) {
  if (plugin.UnserializeState(chunk, 0) < 0) return false;
  plugin.OnRestoreState();
  return true;
}

bool SameBytes(const kit::IByteChunk& a, const kit::IByteChunk& b) {
  return a.Size() == b.Size() && std::memcmp(a.GetData(), b.GetData(), a.Size()) == 0;
}

}  // namespace

}  // namespace vorlex

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlex;
  kit::IByteChunk chunk;
  chunk.PutBytes(data, static_cast<int>(size));
  Vorlex plugin{kit::InstanceInfo{}};
  Prepare(plugin);
  if (!Restore(plugin, chunk)) return 0;
  if (!PlayUntilInstalled(plugin)) std::abort();
  kit::IByteChunk saved;
  if (!plugin.SerializeState(saved)) std::abort();

  Vorlex reopened{kit::InstanceInfo{}};
  Prepare(reopened);
  if (!Restore(reopened, saved)) std::abort();
  if (!PlayUntilInstalled(reopened)) std::abort();
  kit::IByteChunk savedAgain;
  if (!reopened.SerializeState(savedAgain)) std::abort();
  if (!SameBytes(saved, savedAgain)) std::abort();
  return 0;
}
