/*
 * Builds two engines from one ParamBlock and later forwards edits to them. BuildAmpEnginePair
 * makes the block once through ParamBlockFromDesign, so both start from equal settings;
 * ApplyParamBlockToEngines then walks the pair and acts on the flags that are set, skipping an
 * empty slot.
 */
#include "plugin/amp_engine_pair.h"

namespace vorlex {

AmpEnginePair BuildAmpEnginePair(const AmpDesign& design, int oversampling, double sampleRate) {
  const ParamBlock settings = ParamBlockFromDesign(design, oversampling);
  return {BuildAmpEngine(settings, sampleRate), BuildAmpEngine(settings, sampleRate)};
}

ParamBlock ParamBlockFromDesign(const AmpDesign& design, int oversampling) {
  ParamBlock p = design.Amp();
  p.oversampling = oversampling;
  return p;
}

void ApplyParamBlockToEngines(AmpEnginePair& engines, const ParamBlockChanges& c,
                              const ParamBlock& p) {
  for (auto& engine : engines) {
    if (!engine) continue;
    if (c.oversamplingChanged) {
      engine->oversamplingEnabled = p.oversampling > 1;
      engine->SetOversampling(p.oversampling);
    }
    if (c.toneStackChanged) engine->toneStackPosition = ClampToneStackPosition(p.toneStackPosition);
    if (c.dnaChanged) engine->ApplyDNA(p.dna);
    if (c.knobsChanged) {
      const auto& k = p.knobs;
      engine->SetKnobs(k[0], k[1], k[2], k[3], k[4], k[5], k[6]);
    }
    // Section switches carry a flag each, while bypassChanged is shared, so one edited gain sends
    // the gains of every section again.
    for (int i = 0; i < kAmpSectionCount; ++i) {
      if (c.sectionChanged[i]) engine->sectionEnabled[i] = p.sections[i];
      if (c.bypassChanged) engine->SetSectionBypassGain(i, p.bypassGainDb[i]);
    }
  }
}

}  // namespace vorlex
