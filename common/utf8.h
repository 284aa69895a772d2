#pragma once
// UTF-8 checks shared by the design documents and the renderer: strings taken from file
// names or hosts may hold any bytes, while JSON documents and Cairo need valid UTF-8.

#include <string>
#include <string_view>

namespace common {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points
// above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The bytes with every byte that is not part of a well-formed sequence replaced by U+FFFD;
// valid input comes back unchanged.
std::string MakeValidUtf8(std::string_view bytes);

}  // namespace common
