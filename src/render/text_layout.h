#pragma once

#include <cairo.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "render/font_selection.h"
#include "render/text_drawing.h"

namespace fw {

// The largest em, in pixels, that glyphs are scaled to by FreeType here. FreeType takes no size
// from 65536 pixels an em, and the cairo of this platform then loses the scaled font it made for
// the size asked for: a few hundred bytes for every such size, which a file can ask for without
// end. Larger text is measured and outlined at this size and scaled up by us.
inline constexpr double kLargestScaledEm = 16384;

// One run laid out on its own line: glyph origins along x from 0, the baseline at y = 0.
struct TextLayout {
  std::vector<cairo_glyph_t> glyphs;
  double width = 0;  // sum of the advances: where the pen ends
};

// Maps the characters to the font's glyphs (the face's missing-glyph box where it has none) and
// places them by their advances at the font's own size, rounded to whole units as a rasteriser's
// text metrics are, or by the style's advances where it gives them, plus its extra spacing.
TextLayout LayOutText(const ResolvedFont& font, std::string_view utf8, const TextStyle& style);

}  // namespace fw
