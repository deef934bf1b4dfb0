#pragma once

#include "bitmap/bitmap_operation.h"

// Mirrors a 32-bit picture left to right (column x goes to width - 1 - x), top to bottom, both
// or neither (a copy).
class CFlipOperation : public CBitmapOperation {
 public:
  // Only stores the two flags.
  CFlipOperation(bool mirrorHorizontally, bool mirrorVertically)
      : m_horizontally(mirrorHorizontally), m_vertically(mirrorVertically) {}

  // Makes destination the mirrored source; source and destination may be the same bitmap. Fails
  // with a CTextException (code 6), before the destination is touched, for a source that is not
  // 32 bits per pixel. RunInPlace leaves the picture as it was on any failure.
  void RunInto(CImageBitmap& source, CImageBitmap& destination) override;

 private:
  bool m_horizontally;
  bool m_vertically;
};
