/*
 * Runs one gain value through fade-out, hold and fade-in, a sample at a time. ConsumeRequest turns
 * a posted word into lengths in samples and picks the first state; Process then draws a gain from
 * NextGain for each frame and applies it to the channels alike. A new request replaces a sequence
 * still running, and its fade-out starts from the gain reached so far, which avoids a jump.
 */
#include "plugin/transition_gain.h"

#include <algorithm>
#include <cmath>

namespace vorlex {

namespace {

// Zero means the step is left out, while a length above zero gives at least one sample, so a ramp
// never divides by zero. 1 ms at 44100 Hz is 44 samples.
std::uint64_t LengthInSamples(std::uint64_t ms, double rate) {
  if (ms == 0) return 0;
  const double samples = std::round(static_cast<double>(ms) * rate / 1000.0);
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(samples));
}

}  // namespace

void TransitionGain::ConsumeRequest(double sampleRate) {
  // Taking and clearing in one atomic step means a request posted at the same moment is either
  // taken now or left for the next call, not erased.
  const std::uint64_t word = request.exchange(0, std::memory_order_acq_rel);
  // The pending bit tells an empty slot from a request whose three times are all 0, which goes
  // straight to full gain.
  if ((word & kTransitionPendingBit) == 0) return;
  const std::uint64_t fadeOutMs = word & kTransitionFieldMask;
  const std::uint64_t holdMs = (word >> 21) & kTransitionFieldMask;
  const std::uint64_t fadeInMs = (word >> 42) & kTransitionFieldMask;
  const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;

  // Tested before the conversion, since this value is a marker and not a time.
  holdUntilReleased = holdMs == kTransitionHoldUntilReleased;
  holdSamples = holdUntilReleased ? 0 : LengthInSamples(holdMs, rate);
  fadeInSamples = LengthInSamples(fadeInMs, rate);

  // With the gain already at 0 there is nothing to fade, so the sequence moves straight on.
  if (fadeOutMs > 0 && gain > 0.0) {
    fadeStartGain = gain;
    rampSamples = LengthInSamples(fadeOutMs, rate);
    rampPosition = 0;
    state = kTransitionFadeOut;
    return;
  }
  fadeStartGain = gain;
  EnterStateAfterFadeOut();
}

void TransitionGain::EnterStateAfterFadeOut() {
  gain = 0.0;
  rampSamples = 0;
  rampPosition = 0;
  // The order decides: an open-ended hold wins over a timed one, and a fade-in starts here only
  // without a hold. The fade-in length of an open-ended hold is not used by the muted state.
  if (holdUntilReleased) {
    state = kTransitionMuted;
    holdRemaining = 0;
  } else if (holdSamples > 0) {
    state = kTransitionHold;
    holdRemaining = holdSamples;
  } else if (fadeInSamples > 0) {
    state = kTransitionFadeIn;
    rampSamples = fadeInSamples;
  } else {
    gain = 1.0;
    state = kTransitionSteady;
  }
}

double TransitionGain::NextGain() {
  switch (state) {
    case kTransitionSteady:
      return gain;
    case kTransitionMuted:
      return 0.0;
    case kTransitionFadeOut: {
      // Counted before the division, so the first sample already drops. Four samples from 0.8 give
      // 0.6, 0.4, 0.2 and then the gain of the next state.
      ++rampPosition;
      const double done =
          std::min(static_cast<double>(rampPosition) / static_cast<double>(rampSamples), 1.0);
      gain = fadeStartGain * (1.0 - done);
      // The last sample of the fade-out already gets the gain of the state that follows:
      // 0, or 1 when nothing follows.
      if (rampPosition >= rampSamples) EnterStateAfterFadeOut();
      return gain;
    }
    case kTransitionHold:
      // The sample that ends the hold is still silent, so a hold of 2400 gives 2400 zeros and the
      // ramp begins on the following sample.
      if (holdRemaining > 0) --holdRemaining;
      if (holdRemaining == 0) {
        if (fadeInSamples > 0) {
          state = kTransitionFadeIn;
          rampSamples = fadeInSamples;
          rampPosition = 0;
        } else {
          gain = 1.0;
          state = kTransitionSteady;
        }
      }
      return 0.0;
    case kTransitionFadeIn: {
      // A ramp of four samples gives 0.25, 0.5, 0.75 and 1.
      ++rampPosition;
      double g =
          std::min(static_cast<double>(rampPosition) / static_cast<double>(rampSamples), 1.0);
      gain = g;
      if (rampPosition >= rampSamples) {
        gain = 1.0;
        g = 1.0;
        state = kTransitionSteady;
      }
      return g;
    }
    default:
      return gain;
  }
}

void TransitionGain::Process(double** channels, int nChannels, int nFrames) {
  if (nFrames <= 0) return;
  if (state == kTransitionSteady && gain == 1.0) return;  // the common case: nothing to do
  for (int i = 0; i < nFrames; ++i) {
    // Drawn once per frame, outside the channel loop; drawing it per channel would speed up the
    // ramp and give the channels different gains.
    const double g = NextGain();
    for (int c = 0; c < nChannels; ++c) {
      if (channels[c]) channels[c][i] *= g;
    }
  }
}

// Leaves `request` alone, so a word posted earlier still takes effect at the next ConsumeRequest.
void TransitionGain::Mute() {
  gain = 0.0;
  state = kTransitionMuted;
  rampSamples = 0;
  rampPosition = 0;
  holdUntilReleased = true;
}

void TransitionGain::StartFadeIn(std::uint64_t samples) {
  // The gain drops to 0 whatever it was, so this suits an output that is already silent.
  gain = 0.0;
  holdUntilReleased = false;
  rampSamples = samples;
  rampPosition = 0;
  state = kTransitionFadeIn;
  if (samples == 0) {
    state = kTransitionSteady;
    gain = 1.0;
  }
}

}  // namespace vorlex
