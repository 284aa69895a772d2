#pragma once
// The byte layout of the host state chunk, from its start position p (integers
// little-endian):
//   p+0   4  magic: the characters V S T A with V most significant (stored "ATSV")
//   p+4   4  version 1
//   p+8   4  N, the byte length of the document (signed 32-bit)
//   p+12  N  the plug-in state document as compact JSON
//   p+12+N   one little-endian 64-bit float per host parameter
// Positions are computed in 64 bits so that a hostile N or start position cannot overflow.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorlex {

constexpr std::uint32_t kStateChunkMagic = 0x56535441;  // 'V' 'S' 'T' 'A'
constexpr std::int32_t kStateChunkVersion = 1;
constexpr std::int64_t kStateChunkHeaderSize = 12;

// Where the document of a chunk lies. Only made for a chunk whose header is valid and
// whose document is present and not empty.
struct StateChunkDocumentSpan {
  std::int64_t documentBegin = 0;  // startPos + 12
  std::int64_t documentLength = 0;
  std::int64_t end = 0;  // first byte after the document
};

// The header bytes (magic, version, N) for a document of `documentLength` bytes; nullopt
// when the length does not fit the 32-bit field.
std::optional<std::vector<std::uint8_t>> MakeStateChunkHeader(std::size_t documentLength);

// Checks the header at `startPos` of a chunk of `size` bytes: a start position below 0, a
// chunk too short for the header, a wrong magic or version, a length of 0 or below or a
// document running past the chunk's end give nullopt.
std::optional<StateChunkDocumentSpan> ReadStateChunkHeader(const std::uint8_t* data,
                                                           std::size_t size, std::int64_t startPos);

// The compact JSON text of a state document. Strings that are not valid UTF-8 (Linux file
// names are arbitrary bytes) have their bad bytes replaced by U+FFFD instead of failing.
std::string CompactStateDocumentText(const nlohmann::json& document);

std::uint32_t ReadLittleEndian32(const std::uint8_t* bytes);
void AppendLittleEndian32(std::vector<std::uint8_t>& bytes, std::uint32_t value);

}  // namespace vorlex
