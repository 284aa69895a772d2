// vorlex_draw_logo OUT.png: draws the editor's logo, a badge with the letter V over one period
// of a clipped wave, with Cairo into a 256 x 256 PNG with alpha. The build runs it and ships
// the picture with the editor's other resources. The badge carries its own colours and a
// dark rim, so it reads on the light and on the dark header alike.

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr int kSize = 256;

void SetHex(cairo_t* cr, unsigned rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                        (rgb & 0xFF) / 255.0, alpha);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  const double half = std::numbers::pi / 2.0;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -half, 0.0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0.0, half);
  cairo_arc(cr, x + r, y + h - r, r, half, 2.0 * half);
  cairo_arc(cr, x + r, y + r, r, 2.0 * half, 3.0 * half);
  cairo_close_path(cr);
}

// The badge: amber to copper from top to bottom, a dark rim and a thin light edge inside it.
void DrawBadge(cairo_t* cr) {
  RoundedRect(cr, 14, 14, 228, 228, 46);
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, 14, 0, 242);
  cairo_pattern_add_color_stop_rgb(fill, 0.0, 0xF4 / 255.0, 0xB6 / 255.0, 0x4C / 255.0);
  cairo_pattern_add_color_stop_rgb(fill, 1.0, 0xC2 / 255.0, 0x58 / 255.0, 0x26 / 255.0);
  cairo_set_source(cr, fill);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(fill);
  SetHex(cr, 0x1C1E21);
  cairo_set_line_width(cr, 10);
  cairo_stroke(cr);
  RoundedRect(cr, 24, 24, 208, 208, 37);
  SetHex(cr, 0xFFF1D6, 0.55);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
}

// One period of a sine softly clipped at its peaks, as an overdriven stage shapes it.
void DrawWave(cairo_t* cr) {
  const double left = 34, right = 222, middle = 150, height = 40;
  for (int i = 0; i <= 96; ++i) {
    const double t = i / 96.0;
    const double y =
        middle - height * std::tanh(2.2 * std::sin(2.0 * std::numbers::pi * t)) / std::tanh(2.2);
    const double x = left + (right - left) * t;
    if (i == 0) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  SetHex(cr, 0xFFF4E0, 0.9);
  cairo_set_line_width(cr, 9);
  cairo_stroke(cr);
}

// The letter: two slanted strokes meeting in a flat point, dark with a light outline, so it
// stands out over the wave.
void DrawLetter(cairo_t* cr) {
  cairo_move_to(cr, 52, 56);
  cairo_line_to(cr, 100, 56);
  cairo_line_to(cr, 128, 150);
  cairo_line_to(cr, 156, 56);
  cairo_line_to(cr, 204, 56);
  cairo_line_to(cr, 148, 206);
  cairo_line_to(cr, 108, 206);
  cairo_close_path(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  SetHex(cr, 0xFFF4E0);
  cairo_set_line_width(cr, 10);
  cairo_stroke_preserve(cr);
  SetHex(cr, 0x1C1E21);
  cairo_fill(cr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorlex_draw_logo OUT.png\n");
    return 2;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  DrawBadge(cr);
  DrawWave(cr);
  DrawLetter(cr);
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "vorlex_draw_logo: cannot write %s: %s\n", argv[1],
                 cairo_status_to_string(status));
    return 1;
  }
  return 0;
}
