#pragma once

#include "bitmap/mem_bitmap.h"
#include "decoders/thumbnail_geometry.h"

namespace fw {

// What a decode left for a thumbnail: the picture's stored size before any DCT reduction, the
// reduction taken (1, 2, 4 or 8) and the orientation that turns the decoded bitmap upright.
struct DecodedShape {
  PictureSize storedSize;
  int reduction = 1;
  int orientation = 1;
};

// Turns the decoded 32-bit picture upright and resizes it with the exact (triangle) filter to its
// size fitted inside box. The fitted size comes from the stored size, not from a reduced decode,
// so it is the same whichever reduction the decoder took. Fails like CResizeOperation.
void MakeThumbnail(CMemBitmap& picture, const DecodedShape& shape, PictureSize box);

}  // namespace fw
