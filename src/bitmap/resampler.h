#pragma once

#include <cstdint>

#include "bitmap/image_bitmap.h"
#include "bitmap/resample_filter.h"
#include "bitmap/resample_rows.h"

namespace fw {

// The resampling engine shared by CResizeOperation and CFastResizeOperation: resizes a 32-bit
// source into `destination` (created at width x height with the source's alpha flag) by a
// horizontal pass into an intermediate picture of source height x width, then a vertical pass.
//
// Fails with a CTextException, before the destination is touched: code 7 for a width or height
// below 1, an empty source or a support that is not a finite number >= 0; code 6 for a source
// that is not 32 bits per pixel; code 9 when the destination or the intermediate picture exceeds
// the pixel limit or the weights would outgrow it. Memory running out gives code 10.
void ResampleInto(const CImageBitmap& source, CImageBitmap& destination, int32_t width,
                  int32_t height, const ResampleFilter& filter,
                  const ResampleRows& rows = SelectedResampleRows());

}  // namespace fw
