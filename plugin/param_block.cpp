/*
 * Compares two parameter blocks group by group, sums up the resulting flags, and converts dB to
 * linear gain.
 */
#include "plugin/param_block.h"

#include <cmath>

namespace vorlex {

namespace {

// Written so that a NaN on either side is a difference.
bool Differs(double a, double b) {
  // A NaN held in both blocks therefore reports a change on every comparison.
  return !(a == b);
}

}  // namespace

// Trims are left out: when just the input or output gain moved this returns false, so trimsChanged
// needs its own check.
bool ParamBlockChanges::AnyEngineChange() const {
  if (dnaChanged || knobsChanged || bypassChanged || oversamplingChanged || toneStackChanged) {
    return true;
  }
  for (bool changed : sectionChanged) {
    if (changed) return true;
  }
  return false;
}

ParamBlockChanges CompareParamBlocks(const ParamBlock& applied, const ParamBlock& next) {
  ParamBlockChanges c;
  c.dnaChanged = applied.dna != next.dna;
  for (int i = 0; i < kAmpKnobCount; ++i) {
    c.knobsChanged = c.knobsChanged || Differs(applied.knobs[i], next.knobs[i]);
  }
  for (int i = 0; i < kAmpSectionCount; ++i) {
    c.sectionChanged[i] = applied.sections[i] != next.sections[i];
    // One flag covers the bypass gains of all sections, unlike the per-section flags above.
    c.bypassChanged = c.bypassChanged || Differs(applied.bypassGainDb[i], next.bypassGainDb[i]);
  }
  c.oversamplingChanged = applied.oversampling != next.oversampling;
  c.toneStackChanged = applied.toneStackPosition != next.toneStackPosition;
  c.trimsChanged = Differs(applied.inputGainDb, next.inputGainDb) ||
                   Differs(applied.outputGainDb, next.outputGainDb);
  return c;
}

double DbToLinearGain(double gainDb) {
  // 0 dB gives 1, -20 dB gives 0.1.
  return std::pow(10.0, gainDb / 20.0);
}

}  // namespace vorlex
