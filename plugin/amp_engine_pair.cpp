#include "plugin/amp_engine_pair.h"

AmpEnginePair BuildAmpEnginePair(const AmpDesign& design, int oversampling, double sampleRate) {
  AmpEnginePair engines;
  for (auto& engine : engines) {
    engine = std::make_unique<AmpEngine>(design.dna);
    engine->oversamplingEnabled = oversampling > 1;
    engine->SetOversampling(oversampling);
    engine->toneStackPosition = ClampToneStackPosition(design.toneStackPosition);
    engine->sampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    engine->SetOversampling(engine->OversamplingFactor());
    engine->UpdateSampleRate();
    engine->ApplyDNA(design.dna);
    const auto& k = design.knobs;
    engine->SetKnobs(k[0], k[1], k[2], k[3], k[4], k[5], k[6]);
    for (int i = 0; i < kAmpSectionCount; ++i) {
      engine->sectionEnabled[i] = design.sections[i];
      engine->SetSectionBypassGain(i, design.bypassGainDb[i]);
    }
    engine->Reset();
  }
  return engines;
}

ParamBlock ParamBlockFromDesign(const AmpDesign& design, int oversampling) {
  ParamBlock p;
  p.dna = design.dna;
  p.knobs = design.knobs;
  p.sections = design.sections;
  p.bypassGainDb = design.bypassGainDb;
  p.inputGainDb = design.inputGainDb;
  p.outputGainDb = design.outputGainDb;
  p.oversampling = oversampling;
  p.toneStackPosition = design.toneStackPosition;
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
    for (int i = 0; i < kAmpSectionCount; ++i) {
      if (c.sectionChanged[i]) engine->sectionEnabled[i] = p.sections[i];
      if (c.bypassChanged) engine->SetSectionBypassGain(i, p.bypassGainDb[i]);
    }
  }
}
