#pragma once
// Preparing a cabinet engine from a design: the combined IR of the pool when it has rows,
// else the single IR with its filters and truncation, at the processing rate. Worker
// thread and constructor; allocates.

#include <string>

#include "design/amp_design.h"
#include "dsp/ir_pool.h"

namespace vorlex {

class CabSimEngine;

// Prepares a fresh engine `engine` from `design` at `sampleRate`. On failure the engine is
// left without an IR (the audio thread skips the cabinet) and the message is returned, to
// be kept with the engine's snapshot for the editor; empty on success. A single IR is
// prepared exactly once: its filters, truncation and rate are set before it is loaded.
// `giveUp` is asked between the steps (and between the pool's rows); once it answers true
// the preparation stops and leaves the engine without an IR.
std::string PrepareCabSimEngine(CabSimEngine& engine, const AmpDesign& design, double sampleRate,
                                const GiveUpCheck& giveUp = {});

// The cabinet flag and volume of the design (volume clamped to -24..+24 dB, 1 when not
// finite); the convolver is reset when the flag changes.
void ApplyCabSimSwitches(CabSimEngine& engine, bool enabled, double volume);

// The volume the audio thread gives the engine.
double ClampCabSimVolume(double volume);

// True when the two designs prepare the same cabinet IR: the same pool rows, or (without
// rows) the same single IR with all its settings. Settings compare as values (a NaN
// differs, so such a cabinet is prepared again), samples bit for bit, so the test is fast
// enough for every edit.
bool SameCabinetSource(const AmpDesign& a, const AmpDesign& b);

// The same test with sample counts in place of sample contents: every setting is still
// compared, so a row or filter edit that has not requested its own rebuild is not lost.
bool SameCabinetShape(const AmpDesign& a, const AmpDesign& b);

// A design holding only what the cabinet is prepared from: the pool rows, or (without rows)
// the single IR with its settings. Everything else keeps its default.
AmpDesign CabinetPartOf(const AmpDesign& design);

// Copies `design` without its cabinet samples (pool rows and single IR) into `out`. The
// samples are moved aside and back, so the caller must hold whatever guards `design`.
void CopyDesignWithoutCabinetSamples(AmpDesign& design, AmpDesign& out);

}  // namespace vorlex
