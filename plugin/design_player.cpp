/*
 * Folds the script and the player values saved with the design into one effective design, and
 * builds the engines, cabinet and gains from that rather than from the design passed in. Process
 * then only applies what the constructor prepared, so a changed design or sample rate needs a new
 * player.
 */
#include "plugin/design_player.h"

#include <cstddef>
#include <vector>

#include "design/controls_script.h"
#include "plugin/cab_sim_preparation.h"
#include "plugin/engine_settle.h"
#include "plugin/param_block.h"
#include "plugin/player_controls.h"

namespace vorlex {

DesignPlayer::DesignPlayer(const AmpDesign& design, double sampleRate) {
  ControlsScript script;
  ParseControlsScript(design.script, script);
  // Fitting changes the list in place, hence the copy of the design's own values.
  std::vector<double> values = design.playerControlValues;
  FitPlayerControlValues(script, values);
  const AmpDesign effective = MakeEffectiveDesign(design, script, values, -1, -1);
  amplifierEnabled = effective.amplifierEnabled;
  engines = BuildAmpEnginePair(effective, effective.oversampling, sampleRate);
  // The plug-in settles every engine it builds before it plays it.
  SettleAmpEngine(*engines[0]);
  PrepareCabSimEngine(cabinet, effective, sampleRate);
  ApplyCabSimSwitches(cabinet, effective.cabSimEnabled, effective.cabSimVolume);
  inputGain = DbToLinearGain(effective.inputGainDb);
  outputGain = DbToLinearGain(effective.outputGainDb);
}

void DesignPlayer::Process(double* samples, int n) {
  if (!amplifierEnabled) return;
  for (int i = 0; i < n; ++i) samples[i] *= inputGain;
  // Only the first engine of the pair is settled and run, so a player renders one channel.
  engines[0]->Process(samples, samples, n);
  if (cabinet.HoldsIR()) cabinet.Process(samples, samples, static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) samples[i] *= outputGain;
}

}  // namespace vorlex
