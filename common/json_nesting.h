#pragma once
// Nesting limits for JSON that comes from outside (design files, host state, the settings
// file, a server's reply). The JSON library copies, compares and prints values
// recursively, so a document nested a few hundred thousand levels deep would overflow the
// stack; every reader refuses such documents before anything recursive touches them.
// These look at the text alone; design/json_nesting.h adds the check of a parsed value.

#include <cstddef>
#include <istream>
#include <string_view>

namespace common {

// The deepest nesting of arrays and objects a document may have; real documents use 5.
constexpr std::size_t kMaxJsonNestingDepth = 512;

inline constexpr const char* kJsonTooDeepMessage =
    "the document is nested more than 512 levels deep";

// True when the arrays and objects of `text` nest at most maxDepth deep. Brackets inside
// strings do not count; the text need not be valid JSON (the parser judges that).
bool JsonTextNestingWithin(std::string_view text, std::size_t maxDepth = kMaxJsonNestingDepth);

// The same for a stream, read from its current position to the end; the position is
// restored afterwards. False also when the stream cannot be read or positioned.
bool JsonStreamNestingWithin(std::istream& stream, std::size_t maxDepth = kMaxJsonNestingDepth);

}  // namespace common
