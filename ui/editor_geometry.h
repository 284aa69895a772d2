#pragma once
// The geometry every view of the editor shares: the reference canvas, the scale and the
// header's unit frame (2072 x 102 units stretched over the full width).

#include <algorithm>

#include "kit/graphics/geometry.h"

namespace vorlex {

inline constexpr float kEditorReferenceWidth = 1392.f;
inline constexpr float kEditorReferenceHeight = 783.f;
inline constexpr int kEditorDefaultWidth = 1392;
inline constexpr int kEditorDefaultHeight = 783;
inline constexpr int kEditorMinWidth = 464;
inline constexpr int kEditorMinHeight = 261;
inline constexpr int kEditorMaxWidth = 4176;
inline constexpr int kEditorMaxHeight = 2349;

// max(0.1, min(W / 1392, H / 783)).
inline float EditorScale(const kit::IRECT& bounds) {
  return std::max(
      0.1f, std::min(bounds.W() / kEditorReferenceWidth, bounds.H() / kEditorReferenceHeight));
}

// The header's frame for editor bounds: its height in pixels, the unit sizes and the line
// width of its borders. X(x) and Y(y) turn header units into pixels.
struct HeaderFrame {
  kit::IRECT bounds;
  float height = 0.f;  // min(0.0492278 W, 0.2 H)
  float sx = 0.f;      // W / 2072
  float sy = 0.f;      // height / 102
  float lw = 0.f;      // max(sy, 0.7)

  explicit HeaderFrame(const kit::IRECT& editorBounds)
      : bounds(editorBounds),
        height(std::min(editorBounds.W() * 0.0492278f, editorBounds.H() * 0.2f)),
        sx(editorBounds.W() / 2072.f),
        sy(height / 102.f),
        lw(std::max(height / 102.f, 0.7f)) {}

  float X(float x) const { return bounds.L + x * sx; }
  float Y(float y) const { return bounds.T + y * sy; }
  // A rectangle given in header units.
  kit::IRECT Rect(float l, float t, float r, float b) const {
    return kit::IRECT(X(l), Y(t), X(r), Y(b));
  }
};

// The footer band below every view: 16 times the scale high.
inline float FooterHeight(const kit::IRECT& bounds) {
  return 16.f * EditorScale(bounds);
}

}  // namespace vorlex
