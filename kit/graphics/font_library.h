#pragma once
// The fonts of one drawing context: FreeType faces loaded from files and registered under
// names, each wrapped as a Cairo font face, with a small cache of sized fonts for measuring.
// GUI thread only.

#include <map>
#include <string>
#include <utility>

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace kit {

class FontLibrary {
 public:
  FontLibrary();
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  // Loads the font file at `path` under `name` (replacing an earlier font of that name).
  // False with a message when the file cannot be read as a font.
  bool Load(const std::string& name, const std::string& path, std::string* error);
  bool Has(const std::string& name) const { return faces_.count(name) != 0; }

  // The face for a name: the named font, else the default font, else the first loaded one;
  // null when no font is loaded.
  cairo_font_face_t* Face(const std::string& name);
  // The face at a size in pixels with linear (unhinted) metrics, cached. Null when there is
  // no face or the size is not positive and finite.
  cairo_scaled_font_t* Scaled(const std::string& name, float sizePx);
  // True when the named font (after the fallbacks above) maps the code point to a glyph.
  bool HasGlyph(const std::string& name, char32_t codePoint);

 private:
  std::map<std::string, cairo_font_face_t*> faces_;
  std::map<std::pair<cairo_font_face_t*, float>, cairo_scaled_font_t*> scaled_;
};

}  // namespace kit
