#pragma once
// Preparing a cabinet engine from a design: the combined IR of the pool when it has rows,
// else the single IR with its filters and truncation, at the processing rate. Worker
// thread and constructor; allocates.

#include "design/amp_design.h"

class CabSimEngine;

// Prepares a fresh engine `engine` from `design` at `sampleRate`. Errors are dropped: the
// engine is then left without an IR (the audio thread skips the cabinet). A single IR is
// prepared exactly once: its filters, truncation and rate are set before it is loaded.
void PrepareCabSimEngine(CabSimEngine& engine, const AmpDesign& design, double sampleRate);

// The cabinet flag and volume of the design (volume clamped to -24..+24 dB, 1 when not
// finite); the convolver is reset when the flag changes.
void ApplyCabSimSwitches(CabSimEngine& engine, bool enabled, double volume);

// The volume the audio thread gives the engine.
double ClampCabSimVolume(double volume);

// True when the two designs prepare the same cabinet IR at the same rate: same pool rows,
// or (without rows) the same single IR with the same filter and truncation settings.
bool SameCabinetSource(const AmpDesign& a, double rateA, const AmpDesign& b, double rateB);
