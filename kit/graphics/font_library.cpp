#include "kit/graphics/font_library.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <mutex>

#include "kit/graphics/text.h"

namespace kit {

namespace {

// One FreeType library for the process. It is never freed: Cairo may keep a face alive in
// its own caches after the last drawing context is gone, and the face needs its library.
std::mutex& FreeTypeMutex() {
  static std::mutex mutex;
  return mutex;
}

FT_Library SharedFreeType() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    return lib;
  }();
  return library;
}

const cairo_user_data_key_t kFaceKey{};

void DoneFace(void* face) {
  std::lock_guard<std::mutex> lock(FreeTypeMutex());
  FT_Done_Face(static_cast<FT_Face>(face));
}

constexpr size_t kMaxScaledFonts = 96;

}  // namespace

FontLibrary::FontLibrary() = default;

FontLibrary::~FontLibrary() {
  for (auto& [key, scaled] : scaled_) cairo_scaled_font_destroy(scaled);
  for (auto& [name, face] : faces_) cairo_font_face_destroy(face);
}

bool FontLibrary::Load(const std::string& name, const std::string& path, std::string* error) {
  FT_Face face = nullptr;
  {
    std::lock_guard<std::mutex> lock(FreeTypeMutex());
    FT_Library lib = SharedFreeType();
    if (!lib) {
      if (error) *error = "FreeType could not be initialised";
      return false;
    }
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0 || !face) {
      if (error) *error = "cannot read the font file \"" + path + "\"";
      return false;
    }
  }
  cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
  if (cairo_font_face_status(cairoFace) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(cairoFace, &kFaceKey, face, DoneFace) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cairoFace);
    DoneFace(face);
    if (error) *error = "cannot use the font file \"" + path + "\"";
    return false;
  }
  auto it = faces_.find(name);
  if (it != faces_.end()) {
    for (auto s = scaled_.begin(); s != scaled_.end();) {
      if (s->first.first == it->second) {
        cairo_scaled_font_destroy(s->second);
        s = scaled_.erase(s);
      } else {
        ++s;
      }
    }
    cairo_font_face_destroy(it->second);
    it->second = cairoFace;
  } else {
    faces_.emplace(name, cairoFace);
  }
  return true;
}

cairo_font_face_t* FontLibrary::Face(const std::string& name) {
  auto it = faces_.find(name);
  if (it == faces_.end()) it = faces_.find(kDefaultFontName);
  if (it == faces_.end()) it = faces_.begin();
  // No font at all: no text. (A system font through fontconfig would make the look depend
  // on the machine; the program always loads its own fonts.)
  return it != faces_.end() ? it->second : nullptr;
}

cairo_scaled_font_t* FontLibrary::Scaled(const std::string& name, float sizePx) {
  if (!(sizePx > 0.f) || !std::isfinite(sizePx)) return nullptr;
  cairo_font_face_t* face = Face(name);
  if (!face) return nullptr;
  const auto key = std::make_pair(face, sizePx);
  auto it = scaled_.find(key);
  if (it != scaled_.end()) return it->second;
  if (scaled_.size() >= kMaxScaledFonts) {
    for (auto& [k, s] : scaled_) cairo_scaled_font_destroy(s);
    scaled_.clear();
  }
  cairo_matrix_t fontMatrix, ctm;
  cairo_matrix_init_scale(&fontMatrix, sizePx, sizePx);
  cairo_matrix_init_identity(&ctm);
  cairo_font_options_t* options = cairo_font_options_create();
  // Unhinted metrics keep advances proportional to the size, so a width measured once can
  // be trusted for column arithmetic.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &fontMatrix, &ctm, options);
  cairo_font_options_destroy(options);
  if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(scaled);
    return nullptr;
  }
  scaled_.emplace(key, scaled);
  return scaled;
}

bool FontLibrary::HasGlyph(const std::string& name, char32_t codePoint) {
  cairo_scaled_font_t* scaled = Scaled(name, 16.f);
  if (!scaled || cairo_scaled_font_get_type(scaled) != CAIRO_FONT_TYPE_FT) return false;
  FT_Face face = cairo_ft_scaled_font_lock_face(scaled);
  if (!face) return false;
  const bool has = FT_Get_Char_Index(face, codePoint) != 0;
  cairo_ft_scaled_font_unlock_face(scaled);
  return has;
}

}  // namespace kit
