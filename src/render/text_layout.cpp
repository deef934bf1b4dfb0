#include "render/text_layout.h"

#include <cairo-ft.h>
#include <fontconfig/fcfreetype.h>

#include <algorithm>
#include <cmath>

#include "core/utf.h"

namespace fw {
namespace {

// How many times smaller than the font its measuring font is: 1 unless the font is larger than
// kLargestScaledEm.
double MeasuringShrink(const ResolvedFont& font) {
  const cairo_matrix_t m = font.FontMatrix();
  const double em = std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
  return em > kLargestScaledEm ? em / kLargestScaledEm : 1.0;
}

cairo_scaled_font_t* MeasuringFont(const ResolvedFont& font, double shrink) {
  cairo_matrix_t fontMatrix = font.FontMatrix();
  cairo_matrix_scale(&fontMatrix, 1 / shrink, 1 / shrink);
  cairo_matrix_t identity;
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  // Whole-unit advances, the way a rasteriser's character widths are integers.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_scaled_font_t* scaled =
      cairo_scaled_font_create(font.FontFace(), &fontMatrix, &identity, options);
  cairo_font_options_destroy(options);
  return scaled;
}

// Glyph indices through the face's own character map (what cairo itself would use).
std::vector<unsigned long> GlyphIndices(cairo_scaled_font_t* scaled,
                                        const std::vector<char32_t>& characters) {
  std::vector<unsigned long> indices(characters.size(), 0);
  FT_Face face = cairo_ft_scaled_font_lock_face(scaled);
  if (face == nullptr) return indices;
  for (size_t i = 0; i < characters.size(); ++i)
    indices[i] = FcFreeTypeCharIndex(face, characters[i]);
  cairo_ft_scaled_font_unlock_face(scaled);
  return indices;
}

}  // namespace

TextLayout LayOutText(const ResolvedFont& font, std::string_view utf8, const TextStyle& style) {
  TextLayout layout;
  // Damaged text still draws, one U+FFFD for each byte that does not start a character.
  const std::vector<char32_t> characters = DecodeUtf8(utf8, Utf8Repair::kPerByte);
  if (characters.empty()) return layout;
  const double shrink = MeasuringShrink(font);
  cairo_scaled_font_t* scaled = MeasuringFont(font, shrink);
  if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(scaled);
    return layout;
  }
  const std::vector<unsigned long> indices = GlyphIndices(scaled, characters);
  layout.glyphs.resize(indices.size());
  double pen = 0;
  for (size_t i = 0; i < indices.size(); ++i) {
    cairo_glyph_t& glyph = layout.glyphs[i];
    glyph.index = indices[i];
    glyph.x = pen;
    glyph.y = 0;
    double advance;
    if (style.advances != nullptr && i < style.advanceCount) {
      advance = style.advances[i];
    } else {
      cairo_text_extents_t extents;
      cairo_scaled_font_glyph_extents(scaled, &glyph, 1, &extents);
      advance = extents.x_advance * shrink;
    }
    // Spacing that is no number would carry into every later glyph's place.
    const double step = advance + style.characterExtra;
    if (std::isfinite(pen + step)) pen += step;
  }
  layout.width = pen;
  cairo_scaled_font_destroy(scaled);
  return layout;
}

}  // namespace fw
