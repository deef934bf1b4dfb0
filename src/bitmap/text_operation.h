#pragma once

#include <cstdint>

#include "bitmap/bitmap_operation.h"

// Draws one line of text onto a picture with a font made from the text settings. The result is
// always 32 bits per pixel; the alpha bytes of the picture are kept.
class CTextOperation : public CBitmapOperation {
 public:
  // Only stores its arguments; the font takes its defaults until SetFont. text is UTF-8 and not
  // owned: it must outlive the operation. alignment: 1 centre, 2 right, anything else left; the
  // reference point (x, y) is the top of the text cell at its left end, middle or right end.
  // Colours are COLORREF values (red in the low byte).
  CTextOperation(const char* text, int32_t x, int32_t y, int32_t length, int32_t alignment,
                 uint32_t textColor, bool opaque, uint32_t backgroundColor);

  // The font: the text line turns by escapement, each glyph by escapement + orientationOffset
  // (tenths of a degree). face is not owned; null means the default face.
  void SetFont(int32_t width, int32_t height, int32_t escapement, int32_t orientationOffset,
               int32_t weight, const char* face, int32_t italic, int32_t underline,
               int32_t strikeout);

  // Makes destination a 32-bit copy of source with the text drawn on it. A font that cannot be
  // made leaves the copy without text, as does a null text or a length of 0 or less; at most
  // length bytes are drawn, never beyond the text's terminating zero and never half a character.
  void RunInto(CImageBitmap& source, CImageBitmap& destination) override;
  // Draws straight onto a 32-bit heap bitmap; other bitmaps go through RunInto.
  void RunInPlace(CImageBitmap& bitmap) override;

 private:
  void DrawOnto(CImageBitmap& bitmap) const;

  int32_t m_height = 0;
  int32_t m_width = 0;
  int32_t m_escapement = 0;
  int32_t m_orientation = 0;
  int32_t m_weight = 400;
  const char* m_faceName = "MS Sans Serif";
  int32_t m_italic = 0;
  int32_t m_underline = 0;
  int32_t m_strikeout = 0;
  int32_t m_alignment;
  uint32_t m_textColor;
  int32_t m_length;
  int32_t m_y;
  int32_t m_x;
  bool m_opaque;
  uint32_t m_backgroundColor;
  const char* m_text;
};
