#pragma once
// Evaluation of a design's IR pool into one combined impulse response, the single-IR
// processing chain of the cabinet engine, and row deletion with graph rewiring. Pure
// functions: they read their arguments and write only their outputs, so the worker and the
// editor's thread may call them at once on separate copies. They allocate freely and never
// run on the audio thread; running out of memory is a failure with a message, never an
// exception (the single steps below excepted: they may throw std::bad_alloc).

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

// Combines the rows at targetSampleRate. An empty pool gives an empty IR and succeeds. A
// row whose normalisation is unsafe, a setting that is not a number, or a combined IR with
// a non-finite sample is a failure with a message. When giveUp answers true the
// evaluation stops there and fails with kIRPoolGaveUpMessage.
bool EvaluateIRPool(const std::vector<VorlexCabSimIRRow>& rows, double targetSampleRate,
                    std::vector<double>& combinedIR, std::string& error,
                    const GiveUpCheck& giveUp = {});

// Removes rows[index]; rows that took it as input take its own input instead (an IR row's
// inputIndex, or -1 for a MIX row), and later indexes move down by one. False when index
// is out of range.
bool DeleteIRPoolRow(std::vector<VorlexCabSimIRRow>& rows, std::size_t index);

// ---- the steps of an IR row, in the order its evaluation runs them ----
// Each works in place on samples at the row's own rate. Settings are clamped into their
// ranges; a NaN setting takes the low end of its range.

// `value` clamped into [low, high]; NaN gives `low`.
double ClampSetting(double value, double low, double high);

// Scales `samples` to unit energy (silence stays as it is). False with "IR level is too
// low to normalize safely" when the gain would not be finite; `samples` is then unchanged.
// gain may be null.
bool NormalizeIRToUnitEnergy(std::vector<double>& samples, std::string& error,
                             double* gain = nullptr);

// The minimum-phase version of the IR. False with a message for IRs longer than
// kMaxMinimumPhaseLength or when memory runs out.
bool MinimumPhaseIR(std::vector<double>& samples, std::string& error);

// Mixes the IR with a unit impulse: blend 1 keeps it, 0 gives the impulse (the IR weighted
// by blend cubed, the impulse by the rest).
void BlendIRWithImpulse(std::vector<double>& samples, double blend);

// The first-order high-pass (10..10000 Hz) and low-pass (100..18000 Hz) where enabled.
void FilterIR(std::vector<double>& samples, double sampleRate, bool hpfEnabled, double hpfHz,
              bool lpfEnabled, double lpfHz);

// Cuts the IR to `seconds` (0.001..4) at sampleRate, at least one sample; with fadeOut the
// last three quarters of what is kept fall to -60 dB.
void TruncateIR(std::vector<double>& samples, double sampleRate, double seconds, bool fadeOut);

void InvertIRPolarity(std::vector<double>& samples);

// The linear weight of a row's output in the combined IR: its gain (-24..+24 dB) for an IR
// row, 1 for a MIX row.
double RowOutputWeight(const VorlexCabSimIRRow& row);

// An IR row's source through all its steps at its own rate (normalisation, minimum phase,
// blend, filters, truncation with fade, polarity); not resampled, not convolved with its
// input, no output gain.
bool ProcessIRRowSource(const VorlexCabSimIRRow& row, std::vector<double>& out, std::string& error);

// The cabinet engine's single-IR chain at the IR's own rate: unit-energy normalisation,
// truncation, then the first-order high-pass and low-pass. normalizationGain may be null.
bool ProcessCabSimIR(const std::vector<double>& in, double sampleRate, bool hpfEnabled,
                     double hpfHz, bool lpfEnabled, double lpfHz, bool truncationEnabled,
                     double truncationSeconds, std::vector<double>& out, std::string& error,
                     double* normalizationGain);

}  // namespace vorlex
