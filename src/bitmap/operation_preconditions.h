#pragma once

#include <cstdint>
#include <new>

#include "bitmap/image_bitmap.h"
#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/report.h"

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

// What a two-pass resize of `source` to width x height needs: fails with code 7 for a width or
// height below 1 ("Cannot resize to W x H pixels.") or an empty source, code 6 for a source that
// is not 32 bits per pixel, and code 9 when the destination or the intermediate picture (source
// height x width) would exceed the pixel limit.
void RequireResizable(const CImageBitmap& source, int32_t width, int32_t height);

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

// Runs run(source), or run(copy) when the source is also the destination (RanFromCopy), with a
// shortage of memory reported as code 10, "Out of memory.".
template <typename Run>
void RunReadingSource(const CImageBitmap& source, const CImageBitmap& destination, Run&& run) {
  try {
    if (!RanFromCopy(source, destination, run)) run(source);
  } catch (const std::bad_alloc&) {
    ReportFailure(ERR_NO_MEMORY, "Out of memory.");
  }
}

}  // namespace fw
