/*
 * Checks the byte layout that IByteChunk writes and how its getters move through it. A Put appends
 * to the chunk; a Get takes a start position and returns the position after the value, or -1 on
 * failure, so reads chain in the order of the writes. The tests also expect a failed integer or
 * string read to leave its output variable unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kit/core/byte_chunk.h"

namespace kit {

namespace {

std::vector<int> Bytes(const IByteChunk& chunk) {
  return std::vector<int>(chunk.GetData(), chunk.GetData() + chunk.Size());
}

TEST(IByteChunk, StoresIntegersAndDoublesLittleEndian) {
  IByteChunk chunk;
  chunk.PutInt32(0x56535441);
  chunk.PutDouble(1.0);
  chunk.PutInt32(-2);
  EXPECT_EQ(Bytes(chunk), (std::vector<int>{0x41, 0x54, 0x53, 0x56, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
                                            0xFE, 0xFF, 0xFF, 0xFF}));
  std::int32_t magic = 0;
  double one = 0;
  std::int32_t minusTwo = 0;
  int pos = chunk.GetInt32(magic, 0);
  pos = chunk.GetDouble(one, pos);
  pos = chunk.GetInt32(minusTwo, pos);
  EXPECT_EQ(pos, 16);
  EXPECT_EQ(magic, 0x56535441);
  EXPECT_EQ(one, 1.0);
  EXPECT_EQ(minusTwo, -2);
}

TEST(IByteChunk, StringsAreLengthPrefixedWithoutTerminator) {
  IByteChunk chunk;
  chunk.PutStr("{\"a\":1}");
  ASSERT_EQ(chunk.Size(), 4 + 7);
  EXPECT_EQ(chunk.GetData()[0], 7);
  std::string text;
  EXPECT_EQ(chunk.GetStr(text, 0), 11);
  EXPECT_EQ(text, "{\"a\":1}");
}

TEST(IByteChunk, ShortOrBadReadsFailWithoutReading) {
  IByteChunk chunk;
  chunk.PutInt32(100);  // a string length that runs past the end
  chunk.PutBytes("abc", 3);
  struct Case {
    const char* what;
    int pos;
  };
  // The chunk holds 4 + 3 = 7 bytes, so position 6 is inside it but leaves one of the four bytes
  // an int32 needs.
  for (const Case c :
       {Case{"negative position", -1}, Case{"past the end", 8}, Case{"last byte", 6}}) {
    SCOPED_TRACE(c.what);
    std::int32_t value = 7;
    EXPECT_EQ(chunk.GetInt32(value, c.pos), -1);
    EXPECT_EQ(value, 7);
  }
  std::string text = "kept";
  EXPECT_EQ(chunk.GetStr(text, 0), -1);
  EXPECT_EQ(text, "kept");
  IByteChunk negative;
  negative.PutInt32(-5);
  EXPECT_EQ(negative.GetStr(text, 0), -1);
  double d = 0;
  // Adding the 8 bytes of a double to this position exceeds the int range.
  EXPECT_EQ(chunk.GetDouble(d, std::numeric_limits<int>::max() - 2), -1);
}

}  // namespace

}  // namespace kit
