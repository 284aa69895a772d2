#include "plugin/cab_sim_preparation.h"

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "dsp/cab_sim_engine.h"
#include "dsp/ir_pool.h"

namespace {

bool RateIsUsable(double rate) {
  return std::isfinite(rate) && rate >= kCabSimIRSampleRateMin && rate <= kCabSimIRSampleRateMax;
}

bool FiltersAreValid(const AmpDesign& d) {
  return std::isfinite(d.hpfHz) && std::isfinite(d.lpfHz) && d.hpfHz >= kCabSimHpfHzMin &&
         d.hpfHz <= kCabSimHpfHzMax && d.lpfHz >= kCabSimLpfHzMin && d.lpfHz <= kCabSimLpfHzMax;
}

bool TruncationIsValid(const AmpDesign& d) {
  return std::isfinite(d.truncationSeconds) &&
         d.truncationSeconds >= kCabSimTruncationSecondsMin &&
         d.truncationSeconds <= kCabSimTruncationSecondsMax;
}

// Every field of a pool row that its evaluation reads (the name included: it is cheap and
// keeps the comparison whole).
auto RowFields(const VorlexCabSimIRRow& r) {
  return std::tie(r.nodeType, r.name, r.sampleRate, r.bitDepth, r.floatingPoint,
                  r.originalChannels, r.originalFrames, r.wasTruncated, r.usedLeftChannel,
                  r.samples, r.inputIndex, r.mixInputA, r.mixInputB, r.mixPosition, r.outEnabled,
                  r.mptEnabled, r.skipNormalization, r.phaseInverted, r.blend, r.gainDb,
                  r.hpfEnabled, r.lpfEnabled, r.truncationEnabled, r.truncationFadeOut, r.hpfHz,
                  r.lpfHz, r.truncationSeconds);
}

auto SingleIRFields(const AmpDesign& d) {
  return std::tie(d.irSamples, d.sampleRate, d.bitDepth, d.irName, d.floatingPoint, d.hpfEnabled,
                  d.hpfHz, d.lpfEnabled, d.lpfHz, d.truncationEnabled, d.truncationSeconds);
}

}  // namespace

double ClampCabSimVolume(double volume) {
  if (!std::isfinite(volume)) return 1.0;
  return std::min(std::max(volume, kMinCabSimVolume), kMaxCabSimVolume);
}

void ApplyCabSimSwitches(CabSimEngine& engine, bool enabled, double volume) {
  engine.SetEnabled(enabled);
  engine.volume = ClampCabSimVolume(volume);
}

void PrepareCabSimEngine(CabSimEngine& engine, const AmpDesign& d, double sampleRate) {
  std::string error;
  if (!d.cabSimPool.empty()) {
    std::vector<double> combined;
    if (EvaluateIRPool(d.cabSimPool, sampleRate, combined, error)) {
      engine.SetCombinedIR(combined, sampleRate, error);
    }
  } else if (!d.irSamples.empty()) {
    // Settings first, then one load that prepares the convolution once. A refused setting
    // keeps the engine's default, as it would have when applied after the load.
    if (FiltersAreValid(d)) {
      engine.SetCabinetFilters(d.hpfEnabled, d.hpfHz, d.lpfEnabled, d.lpfHz, error);
    }
    if (TruncationIsValid(d)) {
      engine.truncationEnabled = d.truncationEnabled;
      engine.truncationSeconds = d.truncationSeconds;
    }
    if (RateIsUsable(sampleRate)) engine.hostSampleRate = sampleRate;
    engine.LoadIR(d.irSamples, d.sampleRate, static_cast<int>(d.bitDepth), d.irName, error,
                  d.floatingPoint);
  }
  ApplyCabSimSwitches(engine, d.cabSimEnabled, d.cabSimVolume);
}

bool SameCabinetSource(const AmpDesign& a, double rateA, const AmpDesign& b, double rateB) {
  if (!(rateA == rateB)) return false;
  if (a.cabSimPool.size() != b.cabSimPool.size()) return false;
  if (!a.cabSimPool.empty()) {
    for (std::size_t i = 0; i < a.cabSimPool.size(); ++i) {
      if (RowFields(a.cabSimPool[i]) != RowFields(b.cabSimPool[i])) return false;
    }
    return true;
  }
  return SingleIRFields(a) == SingleIRFields(b);
}
