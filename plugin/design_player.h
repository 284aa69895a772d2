#pragma once
// A design's sound as the plug-in plays it once running, for programs and tests that render
// a design file offline: the script applied to the player values saved with the design, the
// amplifier and the cabinet built by the plug-in's own functions, and the design's trims.

#include <string>

#include "design/amp_design.h"
#include "dsp/cab_sim_engine.h"
#include "plugin/amp_engine_pair.h"

namespace vorlex {

class DesignPlayer {
 public:
  // Builds the chain at `sampleRate` and settles the amplifier at silence, as the plug-in
  // does before it plays an engine; allocates.
  DesignPlayer(const AmpDesign& design, double sampleRate);

  // Processes n samples in place: input trim, amplifier, cabinet (when it has an IR), output
  // trim; with the amplifier switched off the samples stay as they are. The plug-in's
  // start-up silence and fade-in and its output clipper are left out, so the output lines
  // up with the input and shows every overshoot.
  void Process(double* samples, int n);

  bool AmplifierEnabled() const { return amplifierEnabled; }
  // The amplifier of the first channel; null when the amplifier is switched off.
  const AmpEngine* Amplifier() const { return amplifierEnabled ? engines[0].get() : nullptr; }

 private:
  AmpEnginePair engines;
  CabSimEngine cabinet;
  bool amplifierEnabled = true;
  double inputGain = 1.0, outputGain = 1.0;
};

}  // namespace vorlex
