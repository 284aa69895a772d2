#pragma once
// Text at the VST3 boundary: UTF-8 into the fixed char8 and UTF-16 fields of the
// interface's structs (always terminated, cut only between whole characters), and UTF-16
// from the host back into UTF-8. Malformed UTF-8 becomes U+FFFD.

#include <string>
#include <string_view>

#include "kit/vst3/vst3_abi.h"

namespace kit {

namespace vst3 {

void CopyUtf8(char8* out, std::size_t capacity, std::string_view text);
template <std::size_t N>
void CopyUtf8(char8 (&out)[N], std::string_view text) {
  CopyUtf8(out, N, text);
}

void CopyUtf16(char16* out, std::size_t capacity, std::string_view utf8);
template <std::size_t N>
void CopyUtf16(char16 (&out)[N], std::string_view utf8) {
  CopyUtf16(out, N, utf8);
}

std::u16string Utf8ToUtf16(std::string_view utf8);
// Reads up to maxUnits code units or the first 0.
std::string Utf16ToUtf8(const char16* text, std::size_t maxUnits);

}  // namespace vst3

}  // namespace kit
