/*
 * Checks the binary wrapping of a state document: a 12-byte header of magic, version and document
 * length, each a little-endian 32-bit word, followed by JSON text. Writing is compared byte for
 * byte. Reading takes a buffer, its size and a signed start, and gives the document's span or
 * nothing for a table of good and damaged chunks.
 */
#include "plugin/state_chunk_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vorlex {

namespace {

// Takes the length field and the real number of document bytes separately so that they can
// disagree. The filler need not be valid JSON, since reading the header does not parse the
// document.
std::vector<std::uint8_t> Chunk(std::int32_t magic, std::int32_t version, std::int32_t length,
                                std::size_t documentBytes, std::size_t prefix = 0) {
  std::vector<std::uint8_t> bytes(prefix, 0xEE);
  AppendLittleEndian32(bytes, static_cast<std::uint32_t>(magic));
  AppendLittleEndian32(bytes, static_cast<std::uint32_t>(version));
  AppendLittleEndian32(bytes, static_cast<std::uint32_t>(length));
  bytes.insert(bytes.end(), documentBytes, '{');
  return bytes;
}

TEST(StateChunkLayoutTest, HeaderBytesAreAtsvVersionAndLength) {
  const auto header = MakeStateChunkHeader(0x1234);
  ASSERT_TRUE(header);
  const std::vector<std::uint8_t> expected = {'A', 'T', 'S', 'V', 1, 0, 0, 0, 0x34, 0x12, 0, 0};
  EXPECT_EQ(*header, expected);
}

TEST(StateChunkLayoutTest, DocumentTooLargeForTheLengthFieldIsRefused) {
  // The length is read back as a signed number, so 0x7FFFFFFF is the largest that fits; 0x80000000
  // would come back negative.
  EXPECT_FALSE(MakeStateChunkHeader(std::size_t{0x80000000}));
  EXPECT_TRUE(MakeStateChunkHeader(std::size_t{0x7FFFFFFF}));
}

TEST(StateChunkLayoutTest, HeaderReadingByTable) {
  const std::int32_t magic = static_cast<std::int32_t>(kStateChunkMagic);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::int64_t start;
    bool valid;
    std::int64_t end;
  };
  // The end is start + 12 + length: 0 + 12 + 5 = 17 and 7 + 12 + 5 = 24. In the second row 8 bytes
  // follow the document and stay outside the span. The extreme starts and lengths would overflow a
  // careless sum.
  const std::vector<Case> cases = {
      {"valid at 0", Chunk(magic, 1, 5, 5), 0, true, 17},
      {"valid at 7 with parameter bytes", Chunk(magic, 1, 5, 13, 7), 7, true, 24},
      {"wrong magic", Chunk(0x41545356, 1, 5, 5), 0, false, 0},
      {"version 2", Chunk(magic, 2, 5, 5), 0, false, 0},
      {"length 0", Chunk(magic, 1, 0, 0), 0, false, 0},
      {"negative length", Chunk(magic, 1, -12, 0), 0, false, 0},
      {"most negative length", Chunk(magic, 1, INT32_MIN, 0), 0, false, 0},
      {"length past the end", Chunk(magic, 1, 0x7FFFFFFF, 5), 0, false, 0},
      {"truncated document", Chunk(magic, 1, 6, 5), 0, false, 0},
      {"short header", std::vector<std::uint8_t>{'A', 'T', 'S', 'V', 1, 0, 0, 0, 5}, 0, false, 0},
      {"negative start", Chunk(magic, 1, 5, 5), -1, false, 0},
      {"start past the end", Chunk(magic, 1, 5, 5), 1 << 30, false, 0},
      {"huge start", Chunk(magic, 1, 5, 5), INT64_MAX, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto span = ReadStateChunkHeader(c.bytes.data(), c.bytes.size(), c.start);
    ASSERT_EQ(span.has_value(), c.valid);
    if (span) {
      EXPECT_EQ(span->end, c.end);
      EXPECT_EQ(span->documentBegin, c.start + 12);
    }
  }
}

TEST(StateChunkLayoutTest, InvalidUtf8IsReplacedNotThrown) {
  nlohmann::json doc;
  // A lone E9 byte is not valid UTF-8, and the JSON library's default dump throws on it. The text
  // must carry the replacement character, EF BF BD, instead.
  doc["currentDesignPath"] = std::string("/home/u/caf\xE9.vrx");
  std::string text;
  ASSERT_NO_THROW(text = CompactStateDocumentText(doc));
  EXPECT_EQ(text, "{\"currentDesignPath\":\"/home/u/caf\xEF\xBF\xBD.vrx\"}");
  EXPECT_TRUE(nlohmann::json::accept(text));
}

}  // namespace

}  // namespace vorlex
