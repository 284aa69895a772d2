#pragma once
// Value types of the drawing layer: rectangles, colours, mouse modifiers, key presses and
// cursors. All coordinates are in pixels of the canvas, y downwards.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kit {

// A rectangle by its edges. Nothing here asserts: a rectangle may be empty (zero width or
// height) or inverted (R < L or B < T) when layouts shrink below their minimum; such a
// rectangle contains no point and the drawing operations draw nothing for it.
struct IRECT {
  float L = 0.f;
  float T = 0.f;
  float R = 0.f;
  float B = 0.f;

  constexpr IRECT() = default;
  constexpr IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}

  static IRECT MakeXYWH(float x, float y, float w, float h) { return IRECT(x, y, x + w, y + h); }

  float W() const { return R - L; }
  float H() const { return B - T; }
  float MW() const { return 0.5f * (L + R); }
  float MH() const { return 0.5f * (T + B); }

  // All four coordinates zero: the "no rectangle" value (removes a clip, holds nothing).
  bool IsZero() const { return L == 0.f && T == 0.f && R == 0.f && B == 0.f; }
  // No area: empty, inverted or not finite.
  bool Empty() const { return !(R > L && B > T) || !std::isfinite(L + T + R + B); }

  // Half-open: L <= x < R and T <= y < B.
  bool Contains(float x, float y) const { return x >= L && x < R && y >= T && y < B; }
  bool Contains(const IRECT& r) const { return r.L >= L && r.R <= R && r.T >= T && r.B <= B; }

  IRECT Intersect(const IRECT& r) const {
    IRECT out(std::max(L, r.L), std::max(T, r.T), std::min(R, r.R), std::min(B, r.B));
    if (out.Empty()) return IRECT();
    return out;
  }
  IRECT GetPadded(float p) const { return IRECT(L - p, T - p, R + p, B + p); }
  IRECT GetTranslated(float dx, float dy) const { return IRECT(L + dx, T + dy, R + dx, B + dy); }

  bool operator==(const IRECT& o) const { return L == o.L && T == o.T && R == o.R && B == o.B; }
  bool operator!=(const IRECT& o) const { return !(*this == o); }
};

// A colour as alpha, red, green, blue bytes (0..255). Blending is source-over.
struct IColor {
  int A = 255;
  int R = 0;
  int G = 0;
  int B = 0;

  constexpr IColor() = default;
  constexpr IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}

  bool operator==(const IColor& o) const { return A == o.A && R == o.R && G == o.G && B == o.B; }
  bool operator!=(const IColor& o) const { return !(*this == o); }
};

inline constexpr IColor COLOR_BLACK{255, 0, 0, 0};
inline constexpr IColor COLOR_WHITE{255, 255, 255, 255};
inline constexpr IColor COLOR_TRANSPARENT{0, 0, 0, 0};

// Buttons and modifier keys held during a mouse event.
struct IMouseMod {
  bool L = false;  // left button
  bool R = false;  // right button
  bool S = false;  // Shift
  bool C = false;  // Ctrl
  bool A = false;  // Alt (Mod1; AltGr is not reported as Alt or Ctrl)
};

// Key codes of IKeyPress::VK. The values are the kit's own; letters and digits are their
// upper-case ASCII codes ('A'..'Z', '0'..'9').
enum EVirtualKey : int {
  kVK_NONE = 0,
  kVK_BACK = 0x08,
  kVK_TAB = 0x09,
  kVK_RETURN = 0x0D,
  kVK_ESCAPE = 0x1B,
  kVK_SPACE = 0x20,
  kVK_PRIOR = 0x21,  // Page Up
  kVK_NEXT = 0x22,   // Page Down
  kVK_END = 0x23,
  kVK_HOME = 0x24,
  kVK_LEFT = 0x25,
  kVK_UP = 0x26,
  kVK_RIGHT = 0x27,
  kVK_DOWN = 0x28,
  kVK_INSERT = 0x2D,
  kVK_DELETE = 0x2E,
  kVK_A = 'A',
  kVK_C = 'C',
  kVK_V = 'V',
  kVK_X = 'X',
  kVK_F1 = 0x70,       // F1..F12 are consecutive
  kVK_OTHER = 0x7FFF,  // a key with text but no code of its own
};

// One key press: the code (within 15 bits), the text it types as UTF-8 (empty for keys that
// type nothing, never a control character such as 0x7F) and the modifiers.
struct IKeyPress {
  int VK = kVK_NONE;
  char utf8[5] = {0, 0, 0, 0, 0};
  bool S = false;
  bool C = false;
  bool A = false;

  IKeyPress() = default;
  IKeyPress(const char* text, int vk, bool shift = false, bool ctrl = false, bool alt = false)
      : VK(vk & 0x7FFF), S(shift), C(ctrl), A(alt) {
    for (int i = 0; text && i < 4 && text[i]; ++i) utf8[i] = text[i];
  }
};

enum class ECursor { ARROW, HAND, IBEAM };

}  // namespace kit
