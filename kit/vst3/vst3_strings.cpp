/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. Both Copy functions zero the
 * whole field first and write at most capacity - 1 units, which keeps the terminator and leaves no
 * stale data behind it. UTF-8 input passes through DecodeUtf8, and UTF-8 output is built by
 * AppendUtf8.
 */
#include "kit/vst3/vst3_strings.h"

#include <algorithm>
#include <cstring>

namespace kit {

namespace vst3 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[pos], advancing pos; malformed input gives U+FFFD.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  int length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  // C0 and C1 could only start overlong forms and are left out here, so the later overlong test
  // needs just lengths 3 and 4.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    ++pos;
    return kReplacement;
  }
  if (pos + static_cast<std::size_t>(length) > text.size()) {
    ++pos;
    return kReplacement;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + static_cast<std::size_t>(i));
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += static_cast<std::size_t>(length);
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

void CopyUtf8(char8* out, std::size_t capacity, std::string_view text) {
  if (!out || capacity == 0) return;
  std::memset(out, 0, capacity);
  std::string clean;
  for (std::size_t pos = 0; pos < text.size();) {
    std::string encoded;
    AppendUtf8(encoded, DecodeUtf8(text, pos));
    // Stops at the first character that does not fit whole. With capacity 4, "abé" needs 4 bytes
    // but only 3 are available, so "ab" is kept.
    if (clean.size() + encoded.size() > capacity - 1) break;
    clean += encoded;
  }
  std::memcpy(out, clean.data(), clean.size());
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = DecodeUtf8(utf8, pos);
    if (cp >= 0x10000) {
      // Splits the 20 bits above 0x10000 into two halves of 10: U+1F600 leaves 0xF600, giving D83D
      // and DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

void CopyUtf16(char16* out, std::size_t capacity, std::string_view utf8) {
  if (!out || capacity == 0) return;
  std::memset(out, 0, capacity * sizeof(char16));
  std::u16string text = Utf8ToUtf16(utf8);
  std::size_t length = std::min(text.size(), capacity - 1);
  // Never leave half of a surrogate pair at the cut.
  if (length > 0 && length < text.size() && text[length - 1] >= 0xD800 &&
      text[length - 1] <= 0xDBFF) {
    // With capacity 3, 'a' followed by U+1F600 is cut to 2 units, the second being D83D, so only
    // 'a' stays.
    --length;
  }
  std::memcpy(out, text.data(), length * sizeof(char16));
}

std::string Utf16ToUtf8(const char16* text, std::size_t maxUnits) {
  std::string out;
  if (!text) return out;
  for (std::size_t i = 0; i < maxUnits && text[i] != 0; ++i) {
    char32_t cp = text[i];
    // The bound on i + 1 comes before the read, so a high surrogate in the last permitted unit is
    // not looked past. Unpaired halves fall to the next branch and become U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < maxUnits && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace vst3

}  // namespace kit
