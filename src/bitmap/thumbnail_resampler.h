#pragma once

#include <cstdint>

#include "bitmap/image_bitmap.h"
#include "bitmap/lanczos_weights.h"
#include "bitmap/thumbnail_rows.h"

namespace fw {

// Where the destination lies on the source, in both directions (see SourceStretch).
struct SourceBox {
  SourceStretch x;
  SourceStretch y;
};

// The whole source: [0, width) x [0, height).
SourceBox WholeSourceBox(const CImageBitmap& source);

// The resampler of thumbnails: resizes a 32-bit source into `destination` (created at width x
// height with the source's alpha flag) with a Lanczos-3 kernel, pixel centres aligned as Pillow
// and libvips align them (LanczosWeights), by a horizontal pass into an intermediate picture of
// 8-bit rows and a vertical pass. Where the source has alpha, colours are weighted by it while
// they are filtered (premultiplied, as Pillow and libvips do), so a transparent pixel lends its
// neighbours no colour; a pixel that comes out fully transparent is 0 in all four bytes. A
// reduction by more than 64 in a direction first averages blocks of pixels (BoxShrink), so that
// the kernel never spans more than 64 source pixels per destination pixel.
//
// Fails with a CTextException, before the destination is touched: code 7 for a width or height
// below 1, an empty source or a box outside it; code 6 for a source that is not 32 bits per pixel;
// code 9 when the destination or the intermediate picture exceeds the pixel limit or the weights
// would outgrow it. Memory running out gives code 10.
void ResampleThumbnail(const CImageBitmap& source, CImageBitmap& destination, int32_t width,
                       int32_t height, const SourceBox& box,
                       const ThumbnailRows& rows = SelectedThumbnailRows());

}  // namespace fw
