#include "render/text_layout.h"

#include <cairo-ft.h>
#include <fontconfig/fcfreetype.h>

#include <cmath>

namespace fw {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Length of the well-formed sequence at text[i], or 0. Rejects overlong forms, surrogates and
// values above U+10FFFF, as a strict decoder must.
size_t SequenceAt(std::string_view text, size_t i, uint32_t& value) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  if (lead < 0x80) {
    value = lead;
    return 1;
  }
  size_t length;
  uint32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

cairo_scaled_font_t* MeasuringFont(const ResolvedFont& font) {
  const cairo_matrix_t fontMatrix = font.FontMatrix();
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
                                        const std::vector<uint32_t>& characters) {
  std::vector<unsigned long> indices(characters.size(), 0);
  FT_Face face = cairo_ft_scaled_font_lock_face(scaled);
  if (face == nullptr) return indices;
  for (size_t i = 0; i < characters.size(); ++i)
    indices[i] = FcFreeTypeCharIndex(face, characters[i]);
  cairo_ft_scaled_font_unlock_face(scaled);
  return indices;
}

}  // namespace

std::vector<uint32_t> DecodeUtf8(std::string_view text) {
  std::vector<uint32_t> characters;
  characters.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint32_t value = 0;
    const size_t length = SequenceAt(text, i, value);
    characters.push_back(length == 0 ? kReplacement : value);
    i += length == 0 ? 1 : length;
  }
  return characters;
}

TextLayout LayOutText(const ResolvedFont& font, std::string_view utf8, const TextStyle& style) {
  TextLayout layout;
  const std::vector<uint32_t> characters = DecodeUtf8(utf8);
  if (characters.empty()) return layout;
  cairo_scaled_font_t* scaled = MeasuringFont(font);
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
      advance = extents.x_advance;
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
