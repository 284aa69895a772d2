#pragma once
// Text helpers of the editor's in-canvas text editors: UTF-8 character steps, and
// numbers read and written with a decimal point whatever locale the host process set.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorlex {

// The largest script that typing and pasting produce, in bytes.
inline constexpr std::size_t ScriptCharacterLimit = 16384;

// The largest n <= maxBytes (and <= text size) at which a UTF-8 character starts, so that
// text[0, n) holds whole characters only.
std::size_t Utf8CutPoint(std::string_view text, std::size_t maxBytes);
// The byte just past the character that starts at `i` (continuation bytes follow it).
std::size_t Utf8NextBoundary(std::string_view text, std::size_t i);
// The start of the character before `i`.
std::size_t Utf8PreviousBoundary(std::string_view text, std::size_t i);

// (Validation and repair of UTF-8 are common::IsValidUtf8 and common::MakeValidUtf8.)
// The number of characters in text[from, to).
std::size_t Utf8Characters(std::string_view text, std::size_t from, std::size_t to);
// The offset `count` characters after `from`, not past `limit`.
std::size_t Utf8Advance(std::string_view text, std::size_t from, std::size_t count,
                        std::size_t limit);
// `offset` moved back onto the start of the character that holds it.
std::size_t Utf8Floor(std::string_view text, std::size_t offset);

// A decimal number that fills the whole text (an optional sign, digits, at most one '.'),
// finite; read with '.' as the separator in every locale.
std::optional<double> ParseDecimal(std::string_view text);
// printf's "%.<digits>f" with '.' in every locale.
std::string FormatFixed(double value, int digits);

}  // namespace vorlex
