#pragma once
// The key tests of the editor's in-canvas text editors (the header's name and description
// fields and the script editor): which keys type and which move, and the source line around
// a caret.

#include <cstddef>
#include <string>

#include "kit/graphics/graphics.h"

namespace vorlex {

// Printable ASCII only (0x20..0x7E): what the name fields type. DEL is a control character.
inline bool IsPrintableAscii(const kit::IKeyPress& key) {
  if (key.utf8[0] == 0) return false;
  for (int i = 0; i < 4 && key.utf8[i]; ++i) {
    const auto c = static_cast<unsigned char>(key.utf8[i]);
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

inline bool IsNavigation(int vk) {
  return vk == kit::kVK_RETURN || vk == kit::kVK_BACK || vk == kit::kVK_DELETE ||
         vk == kit::kVK_LEFT || vk == kit::kVK_RIGHT || vk == kit::kVK_UP || vk == kit::kVK_DOWN ||
         vk == kit::kVK_HOME || vk == kit::kVK_END;
}

inline std::size_t SourceLineStart(const std::string& s, std::size_t caret) {
  if (caret == 0) return 0;
  const std::size_t nl = s.rfind('\n', caret - 1);
  return nl == std::string::npos ? 0 : nl + 1;
}

inline std::size_t SourceLineEnd(const std::string& s, std::size_t caret) {
  const std::size_t nl = s.find('\n', caret);
  return nl == std::string::npos ? s.size() : nl;
}

}  // namespace vorlex
