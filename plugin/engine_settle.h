#pragma once
// Settling an amplifier engine before the audio thread plays it. Reset leaves the chain
// only near its rest point (the coupling capacitors and the filters settle at different
// speeds), so an engine that is built, re-rated or switched to another oversampling factor
// would open with a thump. Running silence through it until its output is still and below
// hearing removes that, at the cost of some processing off the audio thread.

#include <cstdint>

namespace vorlex {

class AmpEngine;

// The output level below which a settled engine counts as silent (-120 dBFS).
inline constexpr double kSettledLevel = 1e-6;

struct SettleResult {
  bool settled = false;
  std::int64_t samples = 0;  // of silence run, at the engine's host rate
};

// Resets `engine` and feeds it silence in 5 ms windows at its host rate until one window
// meets the start-up's stillness test and stays below kSettledLevel, or `maxSeconds` of
// silence have run. No allocation. Not for the audio thread: it processes up to
// maxSeconds of audio at once.
SettleResult SettleAmpEngine(AmpEngine& engine, double maxSeconds = 4.0);

}  // namespace vorlex
