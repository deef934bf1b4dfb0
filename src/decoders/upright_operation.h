#pragma once

#include "bitmap/bitmap_operation.h"

// Turns a 32-bit picture upright as its file's orientation asks (EXIF / TIFF numbering):
// 1 as stored, 2 mirrored left to right, 3 turned by a half, 4 mirrored top to bottom,
// 5 mirrored along the main diagonal, 6 turned a quarter clockwise, 7 mirrored along the other
// diagonal, 8 turned a quarter counter-clockwise. Any other value leaves the picture as stored.
class CUprightOperation : public CBitmapOperation {
 public:
  explicit CUprightOperation(int orientation) : m_orientation(orientation) {}

  // Fails with code 6 for a source that is not 32 bits per pixel.
  void RunInto(CImageBitmap& source, CImageBitmap& destination) override;

 private:
  int m_orientation;
};
