/*
 * Writes and checks the fixed header before the state document. Integers are put together byte by
 * byte, so the layout depends on neither the machine's byte order nor alignment. The reader proves
 * that the header fits before it reads a field, and that the document fits before it returns a
 * span.
 */
#include "plugin/state_chunk_layout.h"

#include <limits>

namespace vorlex {

// The caller has to ensure four readable bytes. Each byte is widened before its shift, because a
// set top bit shifted by 24 would not fit a signed int.
std::uint32_t ReadLittleEndian32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void AppendLittleEndian32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  // Lowest byte first: 0x56535441 is appended as 41 54 53 56.
  for (int shift = 0; shift < 32; shift += 8) {
    bytes.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
  }
}

std::optional<std::vector<std::uint8_t>> MakeStateChunkHeader(std::size_t documentLength) {
  // The limit is the signed maximum because the reader takes the field as signed; a longer length
  // would come back negative.
  if (documentLength > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> header;
  header.reserve(kStateChunkHeaderSize);
  AppendLittleEndian32(header, kStateChunkMagic);
  AppendLittleEndian32(header, static_cast<std::uint32_t>(kStateChunkVersion));
  AppendLittleEndian32(header, static_cast<std::uint32_t>(documentLength));
  return header;
}

std::optional<StateChunkDocumentSpan> ReadStateChunkHeader(const std::uint8_t* data,
                                                           std::size_t size,
                                                           std::int64_t startPos) {
  if (startPos < 0 || data == nullptr) return std::nullopt;
  const std::uint64_t total = size;
  // The order matters: the unsigned subtraction would wrap if the start lay past the end. With 20
  // bytes and a start of 9, 11 remain and the header does not fit.
  if (static_cast<std::uint64_t>(startPos) > total ||
      total - static_cast<std::uint64_t>(startPos) < kStateChunkHeaderSize) {
    return std::nullopt;
  }
  const std::uint8_t* header = data + startPos;
  if (ReadLittleEndian32(header) != kStateChunkMagic) return std::nullopt;
  if (static_cast<std::int32_t>(ReadLittleEndian32(header + 4)) != kStateChunkVersion) {
    return std::nullopt;
  }
  // Sign-extended from 32 bits, so a stored FFFFFFFF becomes -1 and is refused below.
  const std::int64_t length = static_cast<std::int32_t>(ReadLittleEndian32(header + 8));
  if (length <= 0) return std::nullopt;
  const std::int64_t end = startPos + kStateChunkHeaderSize + length;  // cannot overflow
  // Ending exactly at the chunk's end is allowed: from start 0 a document of 100 bytes ends at
  // 112, so 112 bytes pass and 111 fail.
  if (static_cast<std::uint64_t>(end) > total) return std::nullopt;
  return StateChunkDocumentSpan{startPos + kStateChunkHeaderSize, length, end};
}

std::string CompactStateDocumentText(const nlohmann::json& document) {
  // An indent of -1 puts everything on one line, and false leaves non-ASCII characters as UTF-8
  // instead of escaping them.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vorlex
