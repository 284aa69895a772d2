/*
 * Measures how deep brackets nest in JSON text by a byte scan with one counter and two string
 * flags instead of recursion, so its own stack use does not grow with the input. A text is scanned
 * in one call; a stream is fed through the same scanner in 64 KiB pieces.
 */
#include "common/json_nesting.h"

#include <vector>

namespace common {

namespace {

// Follows strings and brackets across pieces of one text.
struct NestingScanner {
  std::size_t maxDepth;
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;

  // False as soon as the depth passes the limit.
  bool Scan(std::string_view piece) {
    for (char c : piece) {
      if (inString) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          inString = false;
        }
      } else if (c == '"') {
        inString = true;
      } else if (c == '[' || c == '{') {
        // With maxDepth 2, "[[]]" passes and "[[[" fails at its third bracket.
        if (++depth > maxDepth) return false;
      } else if ((c == ']' || c == '}') && depth > 0) {
        // The depth > 0 test keeps a stray closing bracket from wrapping the unsigned counter.
        --depth;
      }
    }
    return true;
  }
};

}  // namespace

bool JsonTextNestingWithin(std::string_view text, std::size_t maxDepth) {
  NestingScanner scanner{maxDepth};
  return scanner.Scan(text);
}

bool JsonStreamNestingWithin(std::istream& stream, std::size_t maxDepth) {
  const std::istream::pos_type start = stream.tellg();
  if (start == std::istream::pos_type(-1)) return false;
  // One scanner serves all pieces, so a string or escape cut by a buffer end carries on in the
  // next piece.
  NestingScanner scanner{maxDepth};
  std::vector<char> buffer(1 << 16);
  bool within = true;
  while (within && stream) {
    stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize got = stream.gcount();
    if (got <= 0) break;
    within = scanner.Scan(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  const bool readFailed = stream.bad();
  // Reaching the end sets failbit, which would make seekg fail; bad() is saved first because
  // clear() wipes it too.
  stream.clear();
  stream.seekg(start);
  return within && !readFailed && static_cast<bool>(stream);
}

}  // namespace common
