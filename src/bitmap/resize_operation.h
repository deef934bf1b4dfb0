#pragma once

#include <cstdint>

#include "bitmap/size_operation.h"

// Resizes a 32-bit picture with the triangle kernel of support 1: linear interpolation between
// neighbours when enlarging, a tent widened by the reduction factor when reducing.
class CResizeOperation : public CSizeOperation {
 public:
  // Only stores the target size; RunInto checks it.
  CResizeOperation(int32_t width, int32_t height) : CSizeOperation(width, height) {}

  // Makes destination the resized source; source and destination may be the same bitmap. Fails
  // with a CTextException, before the destination is touched, for: a target width or height
  // below 1 or an empty source (code 7), a source not at 32 bits per pixel (code 6), a target or
  // intermediate picture (source height x target width) above the pixel limit (code 9). Memory
  // running out gives code 10. RunInPlace leaves the picture as it was on any failure.
  void RunInto(CImageBitmap& source, CImageBitmap& destination) override;
};
