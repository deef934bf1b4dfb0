#pragma once

#include <cstdint>

#include "bitmap/image_bitmap.h"

namespace fw {

// The first, cheap step of a very large reduction, as libvips' shrink and Pillow's reduce take
// it: each block of factorX x factorY pixels of a 32-bit source becomes one pixel, their mean,
// rounded to nearest (the blocks at the right and bottom edges may be smaller and average what
// they hold). The destination is created at ceil(width / factorX) x ceil(height / factorY) with
// the source's alpha flag; where the source has alpha, colours are weighted by it, so that a
// transparent pixel lends its block no colour.
//
// Fails with code 7 for a factor below 1 or an empty source, code 6 for a source that is not 32
// bits per pixel.
void BoxShrink(const CImageBitmap& source, CImageBitmap& destination, int32_t factorX,
               int32_t factorY);

}  // namespace fw
