#pragma once
// The five design plots' curves, computed from the editor's effective DNA and knobs with
// the amplifier's own filters, clippers and power amp on temporary objects (never the
// running engines). Magnitudes are linear; they become decibels only when drawn or
// exported. Everything here runs on the editor's thread.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/amp_dna.h"
#include "dsp/biquad.h"

namespace vorlex {

enum PlotKind : int {
  kPlotPreampMagnitude = 0,
  kPlotPreampTransfer = 1,
  kPlotToneStack = 2,
  kPlotPowerAmpLinear = 3,
  kPlotPowerAmpTransfer = 4,
};
constexpr int kPlotCount = 5;

// The tab titles, in PlotKind order.
inline constexpr std::array<const char*, kPlotCount> kPlotTitles = {
    "PREAMP LIN", "PREAMP NON-LIN", "TONE STACK", "POWER AMP LIN", "POWER AMP NON-LIN"};

constexpr int kPlotImpulseLength = 16384;  // a response's impulse; 8193 bins
constexpr int kPlotTransferPoints = 1025;
constexpr int kToneStackSettings = 4;

// One bit per PlotKind.
using PlotSet = std::uint8_t;
constexpr PlotSet PlotBit(int kind) {
  return static_cast<PlotSet>(1u << kind);
}

// The plots whose curves depend on DNA byte `index`, and on knob `knob` (AmpKnob order).
PlotSet PlotsConcernedByDNAByte(int index);
PlotSet PlotsConcernedByKnob(int knob);

// The linear magnitude response of a chain of filters on 8193 bins: the spectrum of the
// chain's response to an impulse of height `amplitude`.
bool FilterChainMagnitude(std::vector<Biquad>& chain, double sampleRate, double amplitude,
                          std::vector<double>& frequencies, std::vector<double>& magnitudes);

struct PlotCurveCache {
  AmpDNA dna{};
  std::array<double, kAmpKnobCount> knobs{};
  double sampleRate = 48000.0;
  std::array<std::vector<double>, kPreampStageCount> preampResponseHz;
  std::array<std::vector<double>, kPreampStageCount> preampResponseMagnitude;
  std::array<std::vector<double>, kToneStackSettings> toneStackResponseHz;
  std::array<std::vector<double>, kToneStackSettings> toneStackResponseMagnitude;
  std::vector<double> powerAmpLinearHz;
  std::vector<double> powerAmpLinearMagnitude;
  std::array<double, kPlotTransferPoints> preampTransferInput{};
  std::array<std::array<double, kPlotTransferPoints>, kPreampStageCount> preampTransferOutput{};
  std::array<double, kPlotTransferPoints> powerAmpTransferInput{};
  std::array<double, kPlotTransferPoints> powerAmpTransferOutput{};
  double powerAmpTransferMin = -20.0;
  double powerAmpTransferMax = 20.0;
  bool preampMagnitudeValid = false;
  bool toneStackValid = false;
  bool powerAmpLinearValid = false;
  bool preampTransferValid = false;
  bool powerAmpTransferValid = false;

  // Store new values, clearing the validity of the curves that depend on what changed.
  void SetDNA(const AmpDNA& newDna);
  void SetKnobs(const double newKnobs[kAmpKnobCount]);
  // Adopts a new response rate; the three responses become invalid. Ignored for a rate
  // that is not finite and positive, or that equals the current one.
  void SetSampleRate(double rate);

  void ComputePreampMagnitude();
  void ComputeToneStackMagnitude();
  void ComputePowerAmpLinear();
  void ComputePreampTransfer();
  void ComputePowerAmpTransfer();
  // The computation of one PlotKind.
  void Compute(int kind);
  bool Valid(int kind) const;
};

// Which plots to recompute and when: the editor's per-plot dirty and visibility flags, the
// rotation that recomputes at most one dirty visible plot per idle tick, and the processing
// rate the responses follow.
class DesignPlotScheduler {
 public:
  std::array<bool, kPlotCount> plotDirtyFlags{true, true, true, true, true};
  std::array<bool, kPlotCount> plotVisible{true, true, true, true, true};
  int plotRoundRobinStart = 0;
  double plotSampleRate = 48000.0;

  void MarkDirty(PlotSet plots);
  // Marks the plots an edit concerns: each effective DNA byte or knob that differs.
  void MarkEdited(const AmpDNA& before, const AmpDNA& after,
                  const double knobsBefore[kAmpKnobCount], const double knobsAfter[kAmpKnobCount]);
  // First plot step of an idle tick: a changed finite positive rate invalidates and dirties
  // the three responses.
  void FollowRate(double rate, PlotCurveCache& cache);
  // Second plot step: recomputes the first dirty visible plot from plotRoundRobinStart and
  // returns its kind, or -1 when nothing was recomputed (always -1 on the player page).
  int Rotate(const AmpDNA& effectiveDNA, const double effectiveKnobs[kAmpKnobCount],
             bool playerView, PlotCurveCache& cache);
};

}  // namespace vorlex
