#pragma once
// The IR the editor's analysis shows, with the rate of its samples: the pool evaluated at
// the host rate, or the single IR processed at its own rate. Runs on the editor's analysis
// worker; the state lock is held only for the copy.

#include "dsp/ir_pool.h"
#include "ui/editor_callbacks.h"

namespace vorlex {

class Vorlex;

// Empty samples when there is no IR, the evaluation fails or `giveUp` answered true.
AnalysisIR BuildAnalysisIR(Vorlex& plugin, const GiveUpCheck& giveUp);

}  // namespace vorlex
