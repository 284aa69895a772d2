/*
 * Checks the packed controller word: the low byte holds a 7-bit value and the bits above it count
 * messages, so a repeated value still gives a different word. Single-threaded cases cover the
 * packing, the wrap and the filter on status bytes; the last test lets two threads record into one
 * atomic word.
 */
#include "plugin/midi_cc_word.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vorlex {

namespace {

TEST(MIDICCWordTest, EveryMessageChangesTheWord) {
  MIDICCWord w = 0;
  w = NextMIDICCWord(w, 64);
  EXPECT_EQ(w, 256u + 64);
  const MIDICCWord again = NextMIDICCWord(w, 64);
  EXPECT_NE(again, w);
  EXPECT_EQ(MIDICCWordValue(again), 64);
  EXPECT_EQ(again >> 8, 2u);
  EXPECT_EQ(MIDICCWordValue(NextMIDICCWord(again, 0xFF)), 127);  // bit 7 stays clear
  EXPECT_FALSE(MIDICCWordHasMessage(0));
  EXPECT_TRUE(MIDICCWordHasMessage(w));
}

TEST(MIDICCWordTest, CountWrapsModulo2To56) {
  // The count is all ones here, so one more message carries it to 0 and leaves only the new value,
  // 9.
  const MIDICCWord last = ~MIDICCWord{0xFF} | 5;
  EXPECT_EQ(NextMIDICCWord(last, 9), 9u);
}

TEST(MIDICCWordTest, OnlyControlChangesWithAValidNumberCount) {
  EXPECT_EQ(ControlChangeNumber(0xB0, 7), 7);
  EXPECT_EQ(ControlChangeNumber(0xBF, 127), 127);
  EXPECT_EQ(ControlChangeNumber(0xB3, 128), -1);
  EXPECT_EQ(ControlChangeNumber(0xC0, 7), -1);  // program change
  EXPECT_EQ(ControlChangeNumber(0x90, 7), -1);  // note on
}

TEST(MIDICCWordConcurrencyTest, TwoWritersLoseNoMessage) {
  std::atomic<MIDICCWord> word{0};
  constexpr int kPerThread = 200000;
  auto writer = [&word](int value) {
    for (int i = 0; i < kPerThread; ++i) RecordMIDICC(word, value);
  };
  std::thread a(writer, 1), b(writer, 2);
  a.join();
  b.join();
  // If an update were a separate load and store, one writer could overwrite the other's count and
  // the total would end below 400000.
  EXPECT_EQ(word.load() >> 8, 2u * kPerThread);
  const int last = MIDICCWordValue(word.load());
  EXPECT_TRUE(last == 1 || last == 2);
}

}  // namespace

}  // namespace vorlex
