#pragma once

#include <cstdint>

#include "bitmap/bitmap_operation.h"

// Mixes one 32-bit picture into another with an opacity, the source's column 0 and row 0 landing
// on the destination's column left and row top.
class CBlendOperation : public CBitmapOperation {
 public:
  CBlendOperation(int32_t left, int32_t top, uint8_t opacity)
      : m_left(left), m_top(top), m_opacity(opacity) {}

  // The blend takes two pictures, so running on one does nothing (and leaves it as it was).
  void RunInto(CImageBitmap& source, CImageBitmap& destination) override;
  void RunInPlace(CImageBitmap& bitmap) override;

  // Where the two overlap, each of blue, green and red of the destination becomes
  // trunc(a * source) + trunc((1 - a) * destination) with a = opacity / 255 in single precision,
  // each product truncated on its own; alpha bytes are not changed. Pixels of the source outside
  // the destination are skipped. Fails with a CTextException (code 6), changing nothing, unless
  // both pictures have 32 bits per pixel.
  void Blend(const CImageBitmap& source, CImageBitmap& destination) const;

 private:
  int32_t m_left;
  int32_t m_top;
  uint8_t m_opacity;
};
