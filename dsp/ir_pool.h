#pragma once
// Evaluation of a design's IR pool into one combined impulse response, the single-IR
// processing chain of the cabinet engine, and row deletion with graph rewiring. Pure
// functions: they read their arguments and write only their outputs, so the worker and the
// editor's thread may call them at once on separate copies. They allocate freely and never
// run on the audio thread; running out of memory is a failure with a message, never an
// exception.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "dsp/cab_sim_ir_row.h"

namespace vorlex {

// The longest combined IR (and the longest output of any pool row) in samples.
constexpr std::size_t kMaxCombinedIRSamples = 4000000;

// Asked between an evaluation's steps (before each row and before the sum); true gives up.
// A preparation that no one waits for any more should not hold up the next one.
using GiveUpCheck = std::function<bool()>;

// The error of an evaluation that gave up.
extern const char* const kIRPoolGaveUpMessage;

// Combines the rows at targetSampleRate. An empty pool gives an empty IR and succeeds.
// When giveUp answers true the evaluation stops there and fails with kIRPoolGaveUpMessage.
bool EvaluateIRPool(const std::vector<VorlexCabSimIRRow>& rows, double targetSampleRate,
                    std::vector<double>& combinedIR, std::string& error,
                    const GiveUpCheck& giveUp = {});

// Removes rows[index]; rows that took it as input take its own input instead (an IR row's
// inputIndex, or -1 for a MIX row), and later indexes move down by one. False when index
// is out of range.
bool DeleteIRPoolRow(std::vector<VorlexCabSimIRRow>& rows, std::size_t index);

// The cabinet engine's single-IR chain at the IR's own rate: unit-energy normalisation,
// truncation, then the first-order high-pass and low-pass. normalizationGain may be null.
bool ProcessCabSimIR(const std::vector<double>& in, double sampleRate, bool hpfEnabled,
                     double hpfHz, bool lpfEnabled, double lpfHz, bool truncationEnabled,
                     double truncationSeconds, std::vector<double>& out, std::string& error,
                     double* normalizationGain);

}  // namespace vorlex
