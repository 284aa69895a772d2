#pragma once
// MIDI controller words: one 64-bit atomic word per controller 0..127. Bits 0-6 hold the
// last value, bit 7 is 0 and bits 8-63 count the messages (from 1, wrapping modulo 2^56), so
// every message changes the word, even one that repeats the last value. Written by the
// thread that receives MIDI, read by the audio thread, the rebuild and the state save.

#include <array>
#include <atomic>
#include <cstdint>

namespace vorlex {

using MIDICCWord = std::uint64_t;

constexpr int kMIDICCCount = 128;
constexpr MIDICCWord kMIDICCValueMask = 0x7F;
constexpr MIDICCWord kMIDICCCountUnit = 256;  // a word at or above this saw a message

using MIDICCWords = std::array<std::atomic<MIDICCWord>, kMIDICCCount>;

// The word after one more message with `value` (only its low 7 bits count).
constexpr MIDICCWord NextMIDICCWord(MIDICCWord old, int value) {
  return ((old & ~MIDICCWord{0xFF}) + kMIDICCCountUnit) |
         (static_cast<MIDICCWord>(value) & kMIDICCValueMask);
}

constexpr bool MIDICCWordHasMessage(MIDICCWord word) {
  return word >= kMIDICCCountUnit;
}
constexpr int MIDICCWordValue(MIDICCWord word) {
  return static_cast<int>(word & kMIDICCValueMask);
}

// Records one control-change message; safe against concurrent writers (compare-exchange).
inline void RecordMIDICC(std::atomic<MIDICCWord>& word, int value) {
  MIDICCWord old = word.load(std::memory_order_relaxed);
  while (!word.compare_exchange_weak(old, NextMIDICCWord(old, value), std::memory_order_acq_rel,
                                     std::memory_order_relaxed)) {
  }
}

// The controller number of a control-change message (status 0xBn, any channel, first data
// byte 0..127), or -1 for every other message.
constexpr int ControlChangeNumber(std::uint8_t status, std::uint8_t data1) {
  if ((status & 0xF0) != 0xB0) return -1;
  if (data1 > 127) return -1;
  return data1;
}

}  // namespace vorlex
