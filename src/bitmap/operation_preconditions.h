#pragma once

#include "bitmap/image_bitmap.h"
#include "bitmap/mem_bitmap.h"

// Checks shared by the bitmap operations. The failure texts name the operation, as callers
// have always seen them.
namespace fw {

// Fails with code 6, "<operation> needs 32 bits per pixel, not <depth>.", unless the bitmap has
// 32 bits per pixel.
void RequireBitsPerPixel32(const CImageBitmap& bitmap, const char* operation);

// The same for an operation on two bitmaps: "<operation> needs 32 bits per pixel, not <source
// depth> and <destination depth>.".
void RequireBitsPerPixel32(const CImageBitmap& source, const CImageBitmap& destination,
                           const char* operation);

// Creating a destination releases the pixels it held, so a source that is also the destination
// has to be read from a copy. When source and destination are the same bitmap, runs run(copy)
// on a copy of the source and returns true; otherwise returns false and leaves the work to the
// caller.
template <typename Run>
bool RanFromCopy(const CImageBitmap& source, const CImageBitmap& destination, Run&& run) {
  if (&source != &destination) return false;
  CMemBitmap copy;
  copy.CopyFrom(source, 0);
  run(copy);
  return true;
}

}  // namespace fw
