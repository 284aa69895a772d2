#pragma once
// The product's version: the text the editor shows and the update check sends, and the kit's
// number of the same version. One place, so the editor (which does not link the plug-in) and
// the plug-in agree.

namespace common {

inline constexpr const char* ProductVersionString = "1.0.11";
inline constexpr unsigned kProductVersion = 0x0001000B;  // major 16 bits, minor 8, patch 8

}  // namespace common
