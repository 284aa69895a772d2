/*
 * Steps through UTF-8 text by byte offset and converts decimals independently of the process
 * locale. The steps only ask whether a byte is a continuation byte and look at no more than four
 * bytes per character, so malformed text cannot stall them. Counting and advancing both go through
 * Utf8NextBoundary and so agree on what one character is.
 */
#include "ui/text_entry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace vorlex {

namespace {

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

// ---- helpers -----------------------------------------------------------------------------------

std::size_t Utf8CutPoint(std::string_view text, std::size_t maxBytes) {
  // For the bytes 61 E2 82 AC and maxBytes 3, cut moves from 3 back to 1, which drops the partial
  // character.
  const std::size_t n = std::min(maxBytes, text.size());
  std::size_t cut = n;
  // A character is at most four bytes; stray continuation bytes beyond that are cut as bytes
  // (the renderer shows them as replacement characters anyway).
  while (cut > 0 && cut < text.size() && IsContinuation(static_cast<unsigned char>(text[cut])) &&
         n - cut < 3)
    --cut;
  // Still on a continuation byte after three steps: no lead byte owns it, so the byte limit itself
  // is the cut.
  if (cut > 0 && cut < text.size() && IsContinuation(static_cast<unsigned char>(text[cut])))
    return n;
  return cut;
}

std::size_t Utf8NextBoundary(std::string_view text, std::size_t i) {
  if (i >= text.size()) return text.size();
  std::size_t j = i + 1;
  while (j < text.size() && IsContinuation(static_cast<unsigned char>(text[j])) && j - i < 4) ++j;
  return j;
}

std::size_t Utf8PreviousBoundary(std::string_view text, std::size_t i) {
  i = std::min(i, text.size());
  if (i == 0) return 0;
  std::size_t j = i - 1;
  while (j > 0 && IsContinuation(static_cast<unsigned char>(text[j])) && i - j < 4) --j;
  return j;
}

std::size_t Utf8Characters(std::string_view text, std::size_t from, std::size_t to) {
  to = std::min(to, text.size());
  std::size_t n = 0;
  // A character that starts before `to` counts even if it ends past it.
  for (std::size_t i = from; i < to; i = Utf8NextBoundary(text, i)) ++n;
  return n;
}

std::size_t Utf8Advance(std::string_view text, std::size_t from, std::size_t count,
                        std::size_t limit) {
  limit = std::min(limit, text.size());
  std::size_t i = std::min(from, limit);
  // The clamp to limit can end the walk inside a character.
  for (; count > 0 && i < limit; --count) i = std::min(Utf8NextBoundary(text, i), limit);
  return i;
}

std::size_t Utf8Floor(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  if (offset == text.size()) return offset;
  std::size_t i = offset;
  while (i > 0 && offset - i < 3 && IsContinuation(static_cast<unsigned char>(text[i]))) --i;
  // With no start found within three bytes, the offset stays unchanged.
  return IsContinuation(static_cast<unsigned char>(text[i])) ? offset : i;
}

std::optional<double> ParseDecimal(std::string_view text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const bool plus = first < last && *first == '+';
  if (plus) ++first;  // from_chars takes no leading plus
  // from_chars takes a minus itself, so "+-5" has to be refused here.
  if (first == last || *first == '+' || (plus && *first == '-')) return std::nullopt;
  // Only plain decimals: from_chars would also take "inf", "nan" and exponents.
  for (const char* p = first; p < last; ++p) {
    if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || (p == first && *p == '-')))
      return std::nullopt;
  }
  double v = 0.0;
  const auto parsed = std::from_chars(first, last, v, std::chars_format::fixed);
  // "1.2.3" passes the character check, but parsing stops at the second point, short of last.
  if (parsed.ec != std::errc() || parsed.ptr != last || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string FormatFixed(double value, int digits) {
  char buffer[64];
  const auto r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
  // A result longer than the buffer's 64 bytes ends here.
  if (r.ec != std::errc()) return "0";
  return std::string(buffer, r.ptr);
}

}  // namespace vorlex
