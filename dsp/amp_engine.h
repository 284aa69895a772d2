#pragma once
// The amplifier of one audio channel: four preamp stages (input network, colour filter,
// tube clipper around a bias point, bandwidth filter), a tone stack after any of them, the
// power amp with its resonance and presence filters, optional 2x to 8x oversampling around
// the whole chain, and a DC blocker.
//
// Threads: built on any thread, then driven by one thread at a time (the audio thread in the
// plug-in), which applies settings between blocks. No lock. Once built nothing allocates,
// locks or frees: not Process, and not the setters either (switching the oversampling
// factor redesigns filter sections the engine already holds). Callers on the audio thread
// hold a DenormalGuard around Process.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "dsp/amp_dna.h"
#include "dsp/amp_settings.h"
#include "dsp/biquad.h"
#include "dsp/clipper.h"
#include "dsp/oversampler.h"
#include "dsp/power_amp.h"
#include "dsp/power_filters.h"
#include "dsp/stage_network.h"
#include "dsp/tone_stack.h"

namespace vorlex {

// A value that follows a smoothstep from where it stands to a new target over
// rampLength + 1 samples, the first of which still yields the start.
class SmoothedValue {
 public:
  void Set(double v, int ramp);

  double Next() {
    if (remaining <= 0) return current;
    const double t = rampLength > 0 ? std::min(1.0, static_cast<double>(count) / rampLength) : 1.0;
    count += 1;
    const bool last = remaining == 1;
    remaining -= 1;
    current = start + (3.0 - 2.0 * t) * t * t * (target - start);
    if (last) current = target;
    return current;
  }

  void JumpToTarget() {
    current = target;
    remaining = 0;
  }

  double Current() const { return current; }
  double Target() const { return target; }
  bool Ramping() const { return remaining > 0; }

 private:
  double current = 0.0, target = 0.0, start = 0.0;
  int remaining = 0, rampLength = 0, count = 0;
  bool initialised = false;
};

class AmpEngine {
 public:
  static constexpr int kMaxOversampling = 8;
  static constexpr double kUpsamplerCutoffHz = 16000.0;
  static constexpr double kDownsamplerCutoffHz = 18000.0;
  static constexpr double kDCBlockerHz = 2.0;

  struct PreampStage {
    StageInputNetwork inputNetwork;
    Biquad colorFilter;
    AsymmetricClipper clipper{50.0, 100.0, 50.0, -100.0};
    Biquad stageBandwidthFilter;
  };

  // Built at 48000 Hz without oversampling, from DefaultAmpDNA or the given DNA, every knob
  // at 50, every section on at 0 dB bypass gain, and reset.
  AmpEngine();
  explicit AmpEngine(const AmpDNA& dna);
  AmpEngine(const AmpEngine&) = delete;
  AmpEngine& operator=(const AmpEngine&) = delete;

  // Decodes a DNA by the parameter table; uses no state of the engine.
  static AmpDNAValues DecodeDNA(const AmpDNA& dna) { return DecodeAmpDNA(dna); }

  // Factor 1..8 (0 and below give 1); designs the oversampling filters for `sampleRate`
  // and re-rates the chain. At rates where a filter design is refused the chain runs
  // without oversampling until a later call succeeds.
  void SetOversampling(int factor);
  // Re-rates every block for the processing rate (the host rate times the factor while
  // oversampling) and clears the filter states; the ramp length becomes 100 ms.
  void UpdateSampleRate();
  // Applies a new circuit. Stage gains and biases, clipper curves, the power amp's gain,
  // crossover and rails glide over 100 ms; filters glide per sample. The coupling
  // capacitors keep their charge (Reset settles them), so a change on a running engine
  // makes no step.
  void ApplyDNA(const AmpDNA& dna);
  // Knobs 0..100 (clamped; a non-finite knob keeps its value). Master applies at once.
  void SetKnobs(double gain, double bass, double mid, double treble, double master,
                double resonance, double presence);
  // Section 0..5 (AmpSection), -60..+60 dB; a bad section or a non-finite gain is ignored.
  void SetSectionBypassGain(int section, double gainDb);
  // Settles the chain at a silent input so that processing starts without a thump.
  void Reset();

  // Processes n samples (in and out may be the same buffer); any n >= 0. A non-finite
  // input sample is processed as 0. Returns false for a null buffer.
  bool Process(const double* in, double* out, int n);

  // Written directly by the owner (see the build and update order in the plug-in).
  bool oversamplingEnabled = false;
  double sampleRate = 48000.0;  // host rate
  int toneStackPosition = 4;    // the tone stack follows this preamp stage (1..4)
  std::array<bool, kAmpSectionCount> sectionEnabled{true, true, true, true, true, true};

  // The owned blocks, open so that the plots can run a stage clipper or the power amp alone.
  std::array<PreampStage, kPreampStageCount> stages;
  PowerAmpStage powerAmp;
  ToneStack toneStack;
  PowerFilterSection powerFilters;

  const AmpDNA& DNA() const { return dna; }
  const AmpDNAValues& DNAValues() const { return dnaValues; }
  double Knob(int knob) const { return knobs[knob]; }
  double MasterGain() const { return masterGain; }
  const std::array<double, kPreampStageCount>& StageGains() const { return stageGains; }
  const std::array<double, kPreampStageCount>& StageBiases() const { return stageBiases; }
  int RampLength() const { return rampLength; }
  int OversamplingFactor() const { return oversamplingFactor; }
  // True when Process runs the chain oversampled (enabled, factor above 1, both filters
  // designed for the current rate and factor).
  bool RunsOversampled() const;
  // The rate the chain runs at.
  double ProcessingRate() const;
  const SmoothedValue& StageGainSmoother(int stage) const { return gainSmoothers[stage]; }
  const SmoothedValue& StageBiasSmoother(int stage) const { return biasSmoothers[stage]; }
  const SmoothedValue& BypassSmoother(int section) const { return bypassSmoothers[section]; }

 private:
  void UpdateStageGains();
  // The chain on `count` (at most kMaxOversampling) consecutive samples, in place.
  void ProcessChainGroup(double* x, int count);

  std::array<double, kAmpKnobCount> knobs{50, 50, 50, 50, 50, 50, 50};
  AmpDNAValues dnaValues{};
  AmpDNA dna{};
  std::array<double, kPreampStageCount> stageGains{};
  double masterGain = 0.125;
  std::array<double, kPreampStageCount> stageBiases{};
  int rampLength = 240;
  std::array<SmoothedValue, kPreampStageCount> gainSmoothers;
  std::array<SmoothedValue, kPreampStageCount> biasSmoothers;
  std::array<SmoothedValue, kAmpSectionCount> bypassSmoothers;
  Biquad dcBlocker;
  OversamplingFilter upsampler;
  OversamplingFilter downsampler;
  int oversamplingFactor = 1;
  std::array<double, kMaxOversampling> oversampleBuffer{};
  std::array<double, 2 * kMaxOversampling> upsampledSlots{};  // this input's and the next's
};

// Everything an engine is configured with when it is built.
// Configures `engine` from `settings` at `sampleRate` (0 or below: 48000) in the order the
// plug-in relies on: oversampling, tone-stack position (clamped to 1..4), rate, DNA, knobs,
// sections and bypass gains. The trims are not the engine's. Does not reset the engine.
void ConfigureAmpEngine(AmpEngine& engine, const AmpSettings& settings, double sampleRate);

// A new engine configured from `settings` at `sampleRate` and settled by Reset. Allocates;
// not for the audio thread.
std::unique_ptr<AmpEngine> BuildAmpEngine(const AmpSettings& settings, double sampleRate);

// The engine set-up of the render program and the benchmarks: settings (with the default
// DNA) and a rate.
struct AmpEngineSetup : AmpSettings {
  AmpEngineSetup() { dna = DefaultAmpDNA; }
  double sampleRate = 48000;  // 0 or below: 48000
};

inline std::unique_ptr<AmpEngine> BuildAmpEngine(const AmpEngineSetup& setup) {
  return BuildAmpEngine(setup, setup.sampleRate);
}

}  // namespace vorlex
