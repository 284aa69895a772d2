/*
 * Turns filter parameters into normalised coefficients and moves a running filter towards them.
 * Parameters are checked and clamped first, then one shared computation serves both the free
 * design function and the filter itself. The filter keeps two coefficient sets: the targets a
 * design writes and the current ones its samples are computed with. A design either copies targets
 * to current or starts a glide, which then advances by one step per processed sample. A refused
 * design leaves both sets as they were.
 */
#include "dsp/biquad.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace vorlex {

bool IsSecondOrder(BiquadType type) {
  switch (type) {
    case BiquadType::HighPass2:
    case BiquadType::LowPass2:
    case BiquadType::BandPassSkirt:
    case BiquadType::BandPassPeak:
    case BiquadType::Peaking:
    case BiquadType::Notch:
    case BiquadType::AllPass2:
    case BiquadType::LowShelf2:
    case BiquadType::HighShelf2:
      return true;
    default:
      return false;
  }
}

namespace {

// The enum has a fixed 32-bit base, so any integer can be cast into it; the switch in Compute has
// no default and relies on this check.
bool TypeInRange(BiquadType type) {
  const auto value = static_cast<std::int32_t>(type);
  return value >= 0 && value < kBiquadTypeCount;
}

// The checks and clamps that come before the rate is looked at.
std::optional<BiquadParams> ClampedParams(const BiquadParams& params) {
  // Written as negated comparisons so that a NaN frequency or Q, for which every comparison is
  // false, is refused too.
  if (!(params.frequencyHz > 0.0) || !(params.q > 0.0) || !TypeInRange(params.type)) {
    return std::nullopt;
  }
  BiquadParams clamped = params;
  clamped.gainDb = std::clamp(params.gainDb, -120.0, 120.0);
  clamped.q = std::min(params.q, 100.0);
  return clamped;
}

BiquadCoefficients Compute(const BiquadParams& p, double sampleRate) {
  // At 48000 Hz the limit is 23760 Hz. Staying below half the rate keeps w under pi, where sin(w)
  // is positive and tan(w / 2) is finite.
  const double f = std::min(p.frequencyHz, 0.99 * sampleRate / 2.0);
  const double w = 2.0 * std::numbers::pi * f / sampleRate;
  const double alpha = std::sin(w) / (2.0 * p.q);
  const double c = std::cos(w);
  const double u = std::tan(w / 2.0);
  // A is the square root of the linear gain, because the peaking and second-order shelf formulas
  // apply it twice: +12 dB gives A = 1.995 and a full gain of A * A = 3.98.
  const double A = std::pow(10.0, p.gainDb / 40.0);
  const double s = std::sqrt(A);
  // V is the full linear gain of the first-order shelves. It ignores the sign, so it is at least
  // 1, and boost picks which side of the fraction it goes on.
  const double V = std::pow(10.0, std::fabs(p.gainDb) / 20.0);
  const bool boost = p.gainDb >= 0.0;

  BiquadCoefficients k;
  k.secondOrder = IsSecondOrder(p.type);
  // the shared denominator of the cookbook designs
  const double ca0 = 1.0 + alpha, ca1 = -2.0 * c, ca2 = 1.0 - alpha;
  auto cookbook = [&](double b0, double b1, double b2) {
    k.b0 = b0;
    k.b1 = b1;
    k.b2 = b2;
    k.a0 = ca0;
    k.a1 = ca1;
    k.a2 = ca2;
  };
  auto firstOrder = [&](double b0, double b1, double a1) {
    k.b0 = b0;
    k.b1 = b1;
    k.b2 = 0.0;
    k.a0 = 1.0;
    k.a1 = a1;
    k.a2 = 0.0;
  };

  switch (p.type) {
    case BiquadType::HighPass2:
      cookbook((1 + c) / 2, -(1 + c), (1 + c) / 2);
      break;
    case BiquadType::LowPass2:
      cookbook((1 - c) / 2, 1 - c, (1 - c) / 2);
      break;
    // The bilinear transform of a one-pole filter. At a quarter of the rate u is 1, giving b0 =
    // 0.5, b1 = -0.5 and a1 = 0, which is the expected 0.707 at the corner.
    case BiquadType::HighPass1: {
      const double b0 = 1.0 / (u + 1.0);
      firstOrder(b0, -b0, (u - 1.0) / (u + 1.0));
      break;
    }
    case BiquadType::LowPass1: {
      const double b0 = u / (u + 1.0);
      firstOrder(b0, b0, (u - 1.0) / (u + 1.0));
      break;
    }
    case BiquadType::BandPassSkirt:
      cookbook(p.q * alpha, 0.0, -p.q * alpha);
      break;
    case BiquadType::BandPassPeak:
      cookbook(alpha, 0.0, -alpha);
      break;
    // Boost widens the numerator and narrows the denominator by the same factor, so a cut is the
    // exact inverse of the equal boost, and at 0 dB both sides are equal and the response is flat.
    case BiquadType::Peaking:
      k.b0 = 1 + alpha * A;
      k.b1 = -2 * c;
      k.b2 = 1 - alpha * A;
      k.a0 = 1 + alpha / A;
      k.a1 = -2 * c;
      k.a2 = 1 - alpha / A;
      break;
    case BiquadType::Notch:
      cookbook(1.0, -2.0 * c, 1.0);
      break;
    case BiquadType::AllPass2:
      cookbook(1 - alpha, -2 * c, 1 + alpha);
      break;
    // With g = (1 - u) / (1 + u) this is (g - z^-1) / (1 - g z^-1): gain -1 at 0 Hz and +1 at half
    // the rate.
    case BiquadType::AllPass1:
      firstOrder((1 - u) / (1 + u), -1.0, -(1 - u) / (1 + u));
      break;
    case BiquadType::LowShelf2:
      k.b0 = A * ((A + 1) - (A - 1) * c + 2 * s * alpha);
      k.b1 = 2 * A * ((A - 1) - (A + 1) * c);
      k.b2 = A * ((A + 1) - (A - 1) * c - 2 * s * alpha);
      k.a0 = (A + 1) + (A - 1) * c + 2 * s * alpha;
      k.a1 = -2 * ((A - 1) + (A + 1) * c);
      k.a2 = (A + 1) + (A - 1) * c - 2 * s * alpha;
      break;
    // Dividing by sqrt(V) puts pole and zero symmetrically around the set frequency, so half the
    // dB gain is reached there: +12 dB at 0 Hz, +6 dB at the frequency, 0 dB at half the rate. A
    // cut swaps numerator and denominator.
    case BiquadType::LowShelf1: {
      const double W = u / std::sqrt(V);
      if (boost)
        firstOrder((W * V + 1) / (W + 1), (W * V - 1) / (W + 1), (W - 1) / (W + 1));
      else
        firstOrder((W + 1) / (W * V + 1), (W - 1) / (W * V + 1), (W * V - 1) / (W * V + 1));
      break;
    }
    case BiquadType::HighShelf2:
      k.b0 = A * ((A + 1) + (A - 1) * c + 2 * s * alpha);
      k.b1 = -2 * A * ((A - 1) + (A + 1) * c);
      k.b2 = A * ((A + 1) + (A - 1) * c - 2 * s * alpha);
      k.a0 = (A + 1) - (A - 1) * c + 2 * s * alpha;
      k.a1 = 2 * ((A - 1) - (A + 1) * c);
      k.a2 = (A + 1) - (A - 1) * c - 2 * s * alpha;
      break;
    // The mirror of the low shelf: W is multiplied by sqrt(V), the gain at 0 Hz is 1 and at half
    // the rate it is V.
    case BiquadType::HighShelf1: {
      const double W = u * std::sqrt(V);
      if (boost)
        firstOrder((W + V) / (W + 1), (W - V) / (W + 1), (W - 1) / (W + 1));
      else
        firstOrder((W + 1) / (W + V), (W - 1) / (W + V), (W - V) / (W + V));
      break;
    }
    case BiquadType::Identity:
      k = BiquadCoefficients{};
      k.secondOrder = false;
      break;
  }

  k.outputGain = std::pow(10.0, p.outputGainDb / 20.0);
  // Biquad::Process has no division by a0, so it must be folded into the other five coefficients
  // here.
  if (k.a0 != 0.0) {
    const double a0 = k.a0;
    k.b0 /= a0;
    k.b1 /= a0;
    k.b2 /= a0;
    k.a1 /= a0;
    k.a2 /= a0;
    k.a0 = 1.0;
  }
  return k;
}

}  // namespace

std::optional<BiquadCoefficients> DesignBiquadCoefficients(const BiquadParams& params,
                                                           double sampleRate) {
  const auto clamped = ClampedParams(params);
  if (!clamped || !(sampleRate > 0.0)) return std::nullopt;
  return Compute(*clamped, sampleRate);
}

double BiquadMagnitude(const BiquadCoefficients& c, double frequencyHz, double sampleRate) {
  const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
  const std::complex<double> z1 = std::polar(1.0, -w);
  const std::complex<double> z2 = z1 * z1;
  const std::complex<double> num = c.b0 + c.b1 * z1 + c.b2 * z2;
  const std::complex<double> den = c.a0 + c.a1 * z1 + c.a2 * z2;
  return std::abs(num / den);
}

// The current coefficients start as the identity, so an accepted design glides in from there. The
// filter still returns its input until the owner sets enabled.
Biquad::Biquad(double rate, const BiquadParams& initial) {
  if (rate > 0.0 && rate != kDefaultSampleRate) sampleRate = rate;
  Design(initial, true);
}

bool Biquad::Design(const BiquadParams& requested, bool glide) {
  const auto clamped = ClampedParams(requested);
  if (!clamped) return false;
  params = *clamped;
  if (!(sampleRate > 0.0)) return false;

  const BiquadCoefficients k = Compute(params, sampleRate);
  // These two do not glide: they apply from the next sample even while the coefficients are still
  // moving.
  secondOrder = k.secondOrder;
  outputGain = k.outputGain;
  targetA0 = k.a0;
  targetA1 = k.a1;
  targetA2 = k.a2;
  targetB0 = k.b0;
  targetB1 = k.b1;
  targetB2 = k.b2;

  if (glide) {
    // Each threshold is a tenth of the target's size: a target of 0.5 counts as reached within
    // 0.05.
    thresholdB0 = std::fabs(glideFactor * targetB0);
    thresholdB1 = std::fabs(glideFactor * targetB1);
    thresholdB2 = std::fabs(glideFactor * targetB2);
    thresholdA1 = std::fabs(glideFactor * targetA1);
    thresholdA2 = std::fabs(glideFactor * targetA2);
    gliding = true;
  } else {
    a0 = targetA0;
    a1 = targetA1;
    a2 = targetA2;
    b0 = targetB0;
    b1 = targetB1;
    b2 = targetB2;
    gliding = false;
  }
  return true;
}

void Biquad::SetSampleRate(double rate) {
  if (!(rate > 0.0) || rate == sampleRate) return;
  sampleRate = rate;
  Design(params, true);
}

// The rate goes first because the design depends on it. A changed rate starts a glide with the old
// parameters, which the following design without glide ends.
void Biquad::Configure(double rate, double frequencyHz, double q, double gainDb, BiquadType type) {
  SetSampleRate(rate);
  Design(BiquadParams{frequencyHz, q, gainDb, 0.0, type}, false);
  enabled = true;
}

void Biquad::GlideStep() {
  const double dB0 = targetB0 - b0;
  const double dB1 = targetB1 - b1;
  const double dB2 = secondOrder ? targetB2 - b2 : 0.0;
  const double dA1 = targetA1 - a1;
  const double dA2 = secondOrder ? targetA2 - a2 : 0.0;

  // "Within the threshold" includes equality, so a difference of 0 against a threshold of 0
  // counts as reached. A first-order design's b2 and a2 count as reached and snap to their
  // targets (0), which also clears what a previous second-order design left there.
  const bool inB0 = std::fabs(dB0) <= thresholdB0;
  const bool inB1 = std::fabs(dB1) <= thresholdB1;
  const bool inB2 = std::fabs(dB2) <= thresholdB2;
  const bool inA1 = std::fabs(dA1) <= thresholdA1;
  const bool inA2 = std::fabs(dA2) <= thresholdA2;
  if (inB0) b0 = targetB0;
  if (inB1) b1 = targetB1;
  if (inB2) b2 = targetB2;
  if (inA1) a1 = targetA1;
  if (inA2) a2 = targetA2;
  // The glide ends only when all five are within their thresholds in the same call. Until then a
  // snapped one keeps swinging in shrinking steps: 0.54 with target 0.5 becomes 0.496, then
  // 0.5004.
  if (inB0 && inB1 && inB2 && inA1 && inA2) {
    gliding = false;
    return;
  }
  // Every coefficient moves by a tenth of its difference from before the snapping, so one
  // that was just snapped moves on past its target by that much.
  b0 += glideFactor * dB0;
  b1 += glideFactor * dB1;
  b2 += glideFactor * dB2;
  a1 += glideFactor * dA1;
  a2 += glideFactor * dA2;
}

// For a constant input the recursion settles at y = (b0 + b1 + b2) * x / (1 + a1 + a2), so filling
// the history with x and y avoids a start-up transient. A glide in progress ends at its next step,
// as no difference is left.
double Biquad::SettleToInput(double x) {
  const double S = 1.0 + targetA1 + targetA2;
  if (S == 0.0) return 0.0;
  a0 = targetA0;
  a1 = targetA1;
  a2 = targetA2;
  b0 = targetB0;
  b1 = targetB1;
  b2 = targetB2;
  x1 = x2 = x;
  const double y = (targetB0 + targetB1 + targetB2) * x / S;
  y1 = y2 = y;
  return y;
}

BiquadCoefficients Biquad::TargetCoefficients() const {
  return {targetA0, targetA1, targetA2, targetB0, targetB1, targetB2, outputGain, secondOrder};
}

// The initialiser follows the member order of BiquadCoefficients, a before b; reordering that
// struct would silently mix them up.
BiquadCoefficients Biquad::CurrentCoefficients() const {
  return {a0, a1, a2, b0, b1, b2, outputGain, secondOrder};
}

}  // namespace vorlex
