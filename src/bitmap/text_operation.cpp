/*
 * Keeps the text and font settings and draws one line of text onto a picture's pixels. SetFont may
 * follow construction to replace the font defaults. DrawOnto builds a font request from the
 * settings, resolves it, turns the alignment code into a style and draws at (x, y). RunInto draws
 * on a 32-bit heap copy, then swaps that storage into a heap destination or copies it back.
 * RunInPlace skips the copy when the bitmap already is a 32-bit CMemBitmap.
 */
#include "bitmap/text_operation.h"

#include <cstring>
#include <string_view>
#include <typeinfo>

#include "bitmap/mem_bitmap.h"
#include "render/font_selection.h"
#include "render/text_drawing.h"

CTextOperation::CTextOperation(const char* text, int32_t x, int32_t y, int32_t length,
                               int32_t alignment, uint32_t textColor, bool opaque,
                               uint32_t backgroundColor)
    : m_alignment(alignment),
      m_textColor(textColor),
      m_length(length),
      m_y(y),
      m_x(x),
      m_opaque(opaque),
      m_backgroundColor(backgroundColor),
      m_text(text) {}

void CTextOperation::SetFont(int32_t width, int32_t height, int32_t escapement,
                             int32_t orientationOffset, int32_t weight, const char* face,
                             int32_t italic, int32_t underline, int32_t strikeout) {
  m_width = width;
  m_height = height;
  m_escapement = escapement;
  // Wraps like the 32-bit sum it is rather than overflowing.
  m_orientation = static_cast<int32_t>(static_cast<uint32_t>(escapement) +
                                       static_cast<uint32_t>(orientationOffset));
  m_weight = weight;
  m_faceName = face;
  m_italic = italic;
  m_underline = underline;
  m_strikeout = strikeout;
}

void CTextOperation::RunInto(CImageBitmap& source, CImageBitmap& destination) {
  CMemBitmap work;
  work.CopyFrom(source, 32);
  DrawOnto(work);
  // typeid compares the exact dynamic type, so a class derived from CMemBitmap takes the copying
  // branch.
  if (typeid(destination) == typeid(CMemBitmap)) {
    // Swapping hands over the drawn pixels without a second copy; the destination's old storage
    // ends up in work.
    static_cast<CMemBitmap&>(destination).SwapStorage(work);
  } else {
    destination.CopyFrom(work, 32);
  }
}

void CTextOperation::RunInPlace(CImageBitmap& bitmap) {
  // DrawOnto expects a 32-bit heap bitmap with top-down rows. Any other bitmap goes through
  // RunInto, which copies into work before it writes, so passing the same bitmap as source and
  // destination is fine.
  if (typeid(bitmap) == typeid(CMemBitmap) && bitmap.BitsPerPixel() == 32) {
    DrawOnto(bitmap);
  } else {
    RunInto(bitmap, bitmap);
  }
}

// bitmap is a 32-bit CMemBitmap: its rows lie top-down, RowStride bytes apart.
void CTextOperation::DrawOnto(CImageBitmap& bitmap) const {
  if (m_text == nullptr || m_length <= 0 || bitmap.Width() <= 0 || bitmap.Height() <= 0) return;
  // The length may claim more than the text holds; the terminator ends it first.
  const std::string_view whole(m_text, strnlen(m_text, static_cast<size_t>(m_length)));
  // Cuts back to whole UTF-8 characters within length bytes, so a multi-byte character that would
  // straddle the limit is dropped whole.
  const std::string_view text = fw::Utf8Prefix(whole, static_cast<size_t>(m_length));

  fw::LogicalFont request;
  request.height = m_height;
  request.width = m_width;
  request.escapement = m_escapement;
  request.orientation = m_orientation;
  request.weight = m_weight;
  request.italic = m_italic != 0;
  request.underline = m_underline != 0;
  request.strikeout = m_strikeout != 0;
  // With a null face, the request keeps its own default face name.
  if (m_faceName != nullptr) request.faceName = m_faceName;
  const std::unique_ptr<fw::ResolvedFont> font = fw::SelectFont(request);
  if (!font) return;  // no face at all: the picture comes back without text

  fw::TextStyle style;
  // Any code other than 1 or 2, including 0 and negatives, falls to left alignment.
  style.horizontal = m_alignment == 1   ? fw::TextHorizontalAlign::kCenter
                     : m_alignment == 2 ? fw::TextHorizontalAlign::kRight
                                        : fw::TextHorizontalAlign::kLeft;
  // Top alignment makes y the top of the text cell.
  style.vertical = fw::TextVerticalAlign::kTop;
  style.textColor = m_textColor;
  style.opaque = m_opaque;
  style.backgroundColor = m_backgroundColor;

  const fw::BitmapLock lock(bitmap, true, true);
  // Row(0) and RowStride describe the top-down rows to the drawer while the lock is held.
  const fw::PixelBuffer pixels{bitmap.Row(0), bitmap.Width(), bitmap.Height(), bitmap.RowStride()};
  fw::DrawTextOnPixels(pixels, *font, m_x, m_y, text, style);
}
