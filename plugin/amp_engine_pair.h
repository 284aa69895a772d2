#pragma once
// The two amplifier engines of an instance (one per processed channel) and how a
// ParamBlock reaches them.

#include <array>
#include <memory>

#include "design/amp_design.h"
#include "dsp/amp_engine.h"
#include "plugin/param_block.h"

namespace vorlex {

using AmpEnginePair = std::array<std::unique_ptr<AmpEngine>, 2>;

// Two engines built alike from the design's DNA, knobs, sections, bypass gains and
// tone-stack position, at `sampleRate` (0 or below: 48000). Constructor only; allocates.
AmpEnginePair BuildAmpEnginePair(const AmpDesign& design, int oversampling, double sampleRate);

// The amplifier parameters of a design.
ParamBlock ParamBlockFromDesign(const AmpDesign& design, int oversampling);

// Audio thread: pushes what `changes` marks from `p` into both engines; no allocation.
void ApplyParamBlockToEngines(AmpEnginePair& engines, const ParamBlockChanges& changes,
                              const ParamBlock& p);

}  // namespace vorlex
