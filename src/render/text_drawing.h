#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "render/font_selection.h"

namespace fw {

// Where the reference point sits on the text's line (along the escapement).
enum class TextHorizontalAlign { kLeft, kCenter, kRight };
// Where the reference point sits across the line: top of the cell, baseline, bottom of the cell.
enum class TextVerticalAlign { kTop, kBaseline, kBottom };

// The drawing state a text run is drawn with, besides its font.
struct TextStyle {
  TextHorizontalAlign horizontal = TextHorizontalAlign::kLeft;
  TextVerticalAlign vertical = TextVerticalAlign::kTop;
  uint32_t textColor = 0x000000;  // COLORREF: red in bits 0-7, green 8-15, blue 16-23
  // Opaque fills the text cell (advance width x cell height, turned with the escapement) with
  // backgroundColor before the glyphs; transparent leaves the pixels between glyphs alone.
  bool opaque = false;
  uint32_t backgroundColor = 0xFFFFFF;  // COLORREF
  // Added to every character's advance, in the run's units (may be negative).
  double characterExtra = 0;
  // Optional advances, one per character (code point) of the run, replacing the font's own;
  // characters beyond advanceCount keep the font's advance.
  const double* advances = nullptr;
  size_t advanceCount = 0;
};

// How far a run moves the pen: width along the line, and the same as a vector in the units of
// the space it was drawn in (turned with the escapement; y grows downwards).
struct TextAdvance {
  double width = 0;
  double dx = 0;
  double dy = 0;
};

// The first byteLength bytes of text (all of it when shorter), less a character they would cut
// in two. Bytes past byteLength are never read.
std::string_view Utf8Prefix(std::string_view text, size_t byteLength);

// Measures a run of UTF-8 text (malformed bytes count as U+FFFD) as DrawTextRun would draw it.
TextAdvance MeasureTextRun(const ResolvedFont& font, std::string_view utf8, const TextStyle& style);

// Draws one run of UTF-8 text with font and style onto cr, the reference point (x, y) given in
// cr's current user coordinates; angles count counter-clockwise on a y-down space, and the
// caller's transform (any scale, rotation or translation) applies to everything drawn. cr's
// state is left as it was. Returns the run's advance, for a caller that keeps a current position.
TextAdvance DrawTextRun(cairo_t* cr, const ResolvedFont& font, double x, double y,
                        std::string_view utf8, const TextStyle& style);

// A picture in memory: 32-bit pixels, bytes blue, green, red, alpha (cairo's ARGB32 order on
// this machine), top row first, rows stride bytes apart (stride >= 4 * width, a multiple of 4).
struct PixelBuffer {
  uint8_t* firstRow = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
};

// Draws a run onto pixels, the reference point in pixel coordinates. Colour bytes are blended;
// the alpha bytes are left as they were. Only the pixels the text can reach are touched, and
// any picture size works. Returns false, drawing nothing, when the buffer is malformed.
bool DrawTextOnPixels(const PixelBuffer& pixels, const ResolvedFont& font, double x, double y,
                      std::string_view utf8, const TextStyle& style);

}  // namespace fw
