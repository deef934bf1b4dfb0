#pragma once

#include <cstdint>

#include "bitmap/bitmap_operation.h"

// Cuts a rectangle out of an 8- or 32-bit picture: columns left .. right - 1 and rows
// top .. bottom - 1 (row 0 at the top). An 8-bit result keeps the source's colour table.
class CCropOperation : public CBitmapOperation {
 public:
  // Note the order: both horizontal edges, then both vertical ones. Only stores them.
  CCropOperation(int32_t left, int32_t right, int32_t top, int32_t bottom)
      : m_left(left), m_right(right), m_top(top), m_bottom(bottom) {}

  // Makes destination the rectangle of source; source and destination may be the same bitmap.
  // Fails with a CTextException, before the destination is touched, for: a rectangle that is not
  // 0 <= left < right <= width and 0 <= top < bottom <= height (code 7), a source that is neither
  // 8 nor 32 bits per pixel (code 6). RunInPlace leaves the picture as it was on any failure.
  void RunInto(CImageBitmap& source, CImageBitmap& destination) override;

 private:
  int32_t m_left;
  int32_t m_right;
  int32_t m_top;
  int32_t m_bottom;
};
