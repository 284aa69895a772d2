#pragma once
// MidiQueue: the hand-off of MIDI messages from the MIDI input's thread (one producer) to the
// audio thread (one consumer). A fixed ring of atomics indexes: neither side allocates, locks
// or waits. A full ring drops the newest message.

#include <array>
#include <atomic>
#include <cstddef>

#include "kit/core/midi_msg.h"

namespace kit {

class MidiQueue {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // MIDI thread. False when the ring is full (the message is dropped).
  bool Push(const IMidiMsg& msg) {
    const std::size_t w = write_.load(std::memory_order_relaxed);
    if (w - read_.load(std::memory_order_acquire) >= kCapacity) return false;
    slots_[w % kCapacity] = msg;
    write_.store(w + 1, std::memory_order_release);
    return true;
  }

  // Audio thread. False when empty.
  bool Pop(IMidiMsg& msg) {
    const std::size_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    msg = slots_[r % kCapacity];
    read_.store(r + 1, std::memory_order_release);
    return true;
  }

 private:
  std::array<IMidiMsg, kCapacity> slots_{};
  alignas(64) std::atomic<std::size_t> write_{0};
  alignas(64) std::atomic<std::size_t> read_{0};
};

}  // namespace kit
