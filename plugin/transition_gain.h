#pragma once
// The output gain ramp that makes edits click-free. Any thread posts a TransitionRequest
// word; the audio thread takes it at the start of a block and applies the gain per sample.
// Only the request word is shared; everything else belongs to the audio thread.

#include <atomic>
#include <cstdint>

namespace vorlex {

// Bits 0-20 fade-out ms, 21-41 hold ms (all ones: hold until a later request), 42-62
// fade-in ms, 63 pending.
using TransitionRequest = std::uint64_t;

constexpr std::uint64_t kTransitionFieldMask = 0x1FFFFF;
constexpr std::uint64_t kTransitionHoldUntilReleased = kTransitionFieldMask;
constexpr TransitionRequest kTransitionPendingBit = std::uint64_t{1} << 63;

constexpr TransitionRequest MakeTransitionRequest(std::uint64_t fadeOutMs, std::uint64_t holdMs,
                                                  std::uint64_t fadeInMs) {
  return kTransitionPendingBit | (fadeOutMs & kTransitionFieldMask) |
         ((holdMs & kTransitionFieldMask) << 21) | ((fadeInMs & kTransitionFieldMask) << 42);
}

// What editor actions post: cut at once, 50 ms of silence, 50 ms linear fade-in.
constexpr TransitionRequest kEditTransitionRequest = MakeTransitionRequest(0, 50, 50);
static_assert(kEditTransitionRequest == 0x8000C80006400000ull);

enum TransitionState : std::int32_t {
  kTransitionSteady = 0,
  kTransitionFadeOut = 1,
  kTransitionHold = 2,
  kTransitionFadeIn = 3,
  kTransitionMuted = 4,
};

struct TransitionGain {
  std::atomic<std::uint64_t> request{0};  // any thread stores, the audio thread takes
  std::int32_t state = kTransitionSteady;
  double gain = 1.0;
  double fadeStartGain = 1.0;
  std::uint64_t rampSamples = 0;
  std::uint64_t rampPosition = 0;
  std::uint64_t holdRemaining = 0;
  std::uint64_t holdSamples = 0;
  std::uint64_t fadeInSamples = 0;
  bool holdUntilReleased = false;

  // Any thread: replaces a request the audio thread has not taken yet.
  void Post(TransitionRequest word) { request.store(word, std::memory_order_release); }

  // Audio thread: takes a pending request and starts its sequence. A sample rate of 0 or
  // below counts as 48000.
  void ConsumeRequest(double sampleRate);

  // Audio thread: multiplies sample i of every channel by the gain of sample i.
  void Process(double** channels, int nChannels, int nFrames);

  // Audio thread: the gain of the next sample, advancing the state machine by one sample.
  double NextGain();

  // Where a fade-out or an instant cut leads: muted, hold, fade-in or (nothing follows)
  // steady at full gain.
  void EnterStateAfterFadeOut();

  // Audio thread: output silent until a request or StartFadeIn changes it.
  void Mute();

  // Audio thread: a linear fade from silence over `samples` (0: full level at once).
  void StartFadeIn(std::uint64_t samples);
};

}  // namespace vorlex
