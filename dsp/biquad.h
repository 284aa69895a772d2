#pragma once
// The one filter of the system: a second-order recursive filter in direct form I with
// fifteen designs, an output gain and a per-sample coefficient glide. Double precision.
// Owned by one object and used from one thread at a time; Process never allocates.

#include <cstdint>
#include <optional>

namespace vorlex {

enum class BiquadType : std::int32_t {
  HighPass2 = 0,
  LowPass2 = 1,
  HighPass1 = 2,
  LowPass1 = 3,
  BandPassSkirt = 4,  // peak gain equals Q
  BandPassPeak = 5,   // 0 dB peak gain
  Peaking = 6,
  Notch = 7,
  AllPass2 = 8,
  AllPass1 = 9,  // all-pass of inverted sign
  LowShelf2 = 10,
  LowShelf1 = 11,
  HighShelf2 = 12,
  HighShelf1 = 13,
  Identity = 14,
};
constexpr int kBiquadTypeCount = 15;

struct BiquadParams {
  double frequencyHz = 1000.0;
  double q = 1.0;
  double gainDb = 0.0;
  double outputGainDb = 0.0;
  BiquadType type = BiquadType::AllPass2;
};

// Coefficients normalised so that a0 is 1 (unless the design's a0 was exactly 0).
struct BiquadCoefficients {
  double a0 = 1, a1 = 0, a2 = 0;
  double b0 = 1, b1 = 0, b2 = 0;
  double outputGain = 1;  // linear
  bool secondOrder = true;
};

// True for the designs whose b2 and a2 are in use (types 0, 1, 4 to 8, 10 and 12).
bool IsSecondOrder(BiquadType type);

// Pure coefficient design, shared by the filter and the plots. Fails (nullopt) for a
// frequency or Q of 0 or below (or not a number), a type outside 0..14 or a sample rate of
// 0 or below. Gain is clamped to -120..+120 dB and Q to at most 100; frequencies at or above
// 0.99 times half the rate are designed at that limit.
std::optional<BiquadCoefficients> DesignBiquadCoefficients(const BiquadParams& params,
                                                           double sampleRate);

// |H(e^jw)| of the coefficients at frequencyHz, without the output gain.
double BiquadMagnitude(const BiquadCoefficients& c, double frequencyHz, double sampleRate);

class Biquad {
 public:
  static constexpr double kDefaultSampleRate = 48000.0;

  // A rate of 0 or below (owners pass -1 when they do not know it yet) means 48000.
  // The new filter starts from the identity and glides to its design.
  Biquad(double sampleRate = -1.0, const BiquadParams& params = BiquadParams{});

  // Designs the target coefficients: with glide the current ones move there sample by
  // sample, without it they jump. Returns false and keeps the previous response when the
  // parameters or the rate are unusable (the clamped parameters are still stored once they
  // pass the frequency, Q and type checks).
  bool Design(const BiquadParams& params, bool glide);

  // A rate of 0 or below is ignored; a changed rate redesigns the stored parameters with
  // glide. The owners clear the state themselves (ClearState) when their rate changes.
  void SetSampleRate(double sampleRate);

  // Sets the rate, designs {frequencyHz, q, gainDb, 0 dB, type} without glide and enables
  // the filter. Used by the plots.
  void Configure(double sampleRate, double frequencyHz, double q, double gainDb, BiquadType type);

  // One sample. The state follows the input whether or not the filter is enabled; a
  // disabled filter returns its input unchanged.
  double Process(double x) {
    if (gliding) GlideStep();
    // The input term comes last: in a chain of filters x is the value just computed by the
    // previous one, so the state terms can be summed while it is still being computed.
    const double y = (b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) + b0 * x;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    if (!enabled) return x;
    return outputGain == 1.0 ? y : y * outputGain;
  }

  // Places the filter in the steady state of a constant input x and returns that steady
  // output (without the output gain). Returns 0 and changes nothing when 1 + a1 + a2 of the
  // targets is exactly 0.
  double SettleToInput(double x);

  void ClearState() { x1 = x2 = y1 = y2 = 0.0; }

  double SampleRate() const { return sampleRate; }
  const BiquadParams& Params() const { return params; }
  bool IsGliding() const { return gliding; }
  bool IsSecondOrderDesign() const { return secondOrder; }
  double OutputGain() const { return outputGain; }
  BiquadCoefficients TargetCoefficients() const;
  BiquadCoefficients CurrentCoefficients() const;

  bool enabled = false;

 private:
  void GlideStep();

  bool secondOrder = true;
  double sampleRate = kDefaultSampleRate;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double outputGain = 1.0;
  BiquadParams params;
  double glideFactor = 0.1;
  double thresholdB0 = 0, thresholdB1 = 0, thresholdB2 = 0, thresholdA1 = 0, thresholdA2 = 0;
  bool gliding = false;
  double targetA0 = 1, targetA1 = 0, targetA2 = 0, targetB0 = 1, targetB1 = 0, targetB2 = 0;
  double a0 = 1, a1 = 0, a2 = 0, b0 = 1, b1 = 0, b2 = 0;
};

}  // namespace vorlex
