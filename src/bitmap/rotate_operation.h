#pragma once

#include <cstdint>

#include "bitmap/bitmap_operation.h"

// Turns a 32-bit picture by any angle, nearest neighbour, onto a background: the result is the
// bounding box of the turned corners, and positions that fall outside the source take the
// background pixel (alpha byte included). Nothing is resampled.
class CRotateOperation : public CBitmapOperation {
 public:
  // angle in radians, positive turns counter-clockwise on screen; background as a pixel value
  // (GetPixel's order: blue in the low byte, then green, red, alpha). Only stores them.
  CRotateOperation(double angle, uint32_t background) : m_angle(angle), m_background(background) {}

  double Angle() const { return m_angle; }
  uint32_t Background() const { return m_background; }

  // Makes destination the turned source; source and destination may be the same bitmap. Fails
  // with a CTextException, before the destination is touched, for: an angle that is not finite or
  // an empty source (code 7), a source not at 32 bits per pixel (code 6), a bounding box above the
  // pixel limit (code 9). Memory running out gives code 10. RunInPlace leaves the picture as it
  // was on any failure.
  void RunInto(CImageBitmap& source, CImageBitmap& destination) override;

 private:
  double m_angle;
  uint32_t m_background;
};
