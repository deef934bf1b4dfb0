#pragma once

#include "bitmap/mem_bitmap.h"
#include "decoders/thumbnail_geometry.h"

namespace fw {

// What a decode left for a thumbnail: the picture's stored size before any reduction while
// decoding, the reduction taken and the orientation that turns the decoded bitmap upright.
struct DecodedShape {
  PictureSize storedSize;
  int reduction = 1;
  int orientation = 1;
  // Whether each decoded pixel stands for a block of reduction x reduction stored pixels from
  // the top-left corner on (a JPEG picture decoded at a reduced DCT scale: the last block of a
  // side may be partly padding), rather than the decoded pixels spreading evenly over the whole
  // stored picture (a picture scaled by its library as it decodes, or not reduced at all).
  bool wholeBlocks = false;
};

// Turns the decoded 32-bit picture upright and resamples it with the thumbnail resampler
// (Lanczos-3, ResampleThumbnail) to its size fitted inside box. The fitted size comes from the
// stored size, not from a reduced decode, so it is the same whichever reduction the decoder took,
// and the resampler is told where the stored picture lies on the decoded one, so that the
// thumbnail's pixels sit where the full-size path would put them. Fails like ResampleThumbnail.
void MakeThumbnail(CMemBitmap& picture, const DecodedShape& shape, PictureSize box);

}  // namespace fw
