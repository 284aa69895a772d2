/*
 * Loads a design's cabinet into a convolution engine and decides whether two designs would load
 * the same one. In both jobs pool rows come first: when the pool has any, the single IR is neither
 * loaded nor compared. CabinetPartOf follows the same choice, so a change to what the preparation
 * reads must be carried into the comparisons and the copy as well.
 */
#include "plugin/cab_sim_preparation.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "dsp/cab_sim_engine.h"
#include "dsp/ir_pool.h"

namespace vorlex {

namespace {

// Sample contents, or only their counts. The counts serve amplifier edits, which never touch
// the samples: every action that replaces samples requests its own rebuild first. Samples
// that share a buffer (an unchanged cabinet) compare without a read.
bool SameSamples(const SharedSamples& a, const SharedSamples& b, bool contents) {
  return contents ? SameBits(a, b) : a.size() == b.size();
}

// Every field of a pool row (the name too: cheap, and it keeps the comparison whole).
bool SameRow(const VorlexCabSimIRRow& a, const VorlexCabSimIRRow& b, bool contents) {
  return a.Settings() == b.Settings() && SameSamples(a.samples, b.samples, contents);
}

bool SameSingleIR(const AmpDesign& a, const AmpDesign& b, bool contents) {
  return a.SingleIR() == b.SingleIR() && SameSamples(a.irSamples, b.irSamples, contents);
}

bool SameCabinet(const AmpDesign& a, const AmpDesign& b, bool contents) {
  if (a.cabSimPool.size() != b.cabSimPool.size()) return false;
  if (!a.cabSimPool.empty()) {
    for (std::size_t i = 0; i < a.cabSimPool.size(); ++i) {
      // Rows are compared position by position, so the same rows in another order count as a
      // different cabinet.
      if (!SameRow(a.cabSimPool[i], b.cabSimPool[i], contents)) return false;
    }
    return true;
  }
  return SameSingleIR(a, b, contents);
}

}  // namespace

double ClampCabSimVolume(double volume) {
  // Infinity becomes 1 too, not the maximum. A NaN has to be caught here: its comparisons are all
  // false, so it would pass through both max and min.
  if (!std::isfinite(volume)) return 1.0;
  return std::min(std::max(volume, kMinCabSimVolume), kMaxCabSimVolume);
}

void ApplyCabSimSwitches(CabSimEngine& engine, bool enabled, double volume) {
  engine.SetEnabled(enabled);
  engine.volume = ClampCabSimVolume(volume);
}

std::string PrepareCabSimEngine(CabSimEngine& engine, const AmpDesign& d, double sampleRate,
                                const GiveUpCheck& giveUp) {
  std::string error;
  const auto givesUp = [&] { return giveUp && giveUp(); };
  if (!d.cabSimPool.empty()) {
    std::vector<double> combined;
    // Asked once more after the evaluation, so a result that is no longer wanted is dropped before
    // it is loaded into the engine.
    if (EvaluateIRPool(d.cabSimPool, sampleRate, combined, error, giveUp) && !givesUp()) {
      engine.SetCombinedIR(std::move(combined), sampleRate, error);
    }
  } else if (!d.irSamples.empty() && !givesUp()) {
    engine.PrepareSingleIR(d.SingleIR(), d.irSamples, sampleRate, error);
  }
  // Reached after a failure or a give-up as well, so the engine has its flag and volume even
  // without an IR.
  ApplyCabSimSwitches(engine, d.cabSimEnabled, d.cabSimVolume);
  return error;
}

bool SameCabinetSource(const AmpDesign& a, const AmpDesign& b) {
  return SameCabinet(a, b, true);
}

bool SameCabinetShape(const AmpDesign& a, const AmpDesign& b) {
  return SameCabinet(a, b, false);
}

AmpDesign CabinetPartOf(const AmpDesign& d) {
  AmpDesign c;
  c.hasCabSimIR = d.hasCabSimIR;
  if (!d.cabSimPool.empty()) {
    c.cabSimPool = d.cabSimPool;
    return c;
  }
  c.SingleIR() = d.SingleIR();
  c.irSamples = d.irSamples;
  return c;
}

void CopyDesignWithoutCabinetSamples(AmpDesign& design, AmpDesign& out) {
  std::vector<VorlexCabSimIRRow> pool = std::move(design.cabSimPool);
  SharedSamples ir = std::move(design.irSamples);
  try {
    out = design;
  } catch (...) {
    // The assignment can throw while allocating; the design gets its samples back before the
    // exception leaves.
    design.cabSimPool = std::move(pool);
    design.irSamples = std::move(ir);
    throw;
  }
  design.cabSimPool = std::move(pool);
  design.irSamples = std::move(ir);
}

}  // namespace vorlex
