#include "decoders/thumbnail.h"

#include "bitmap/resampler.h"
#include "decoders/upright_operation.h"

namespace fw {

void MakeThumbnail(CMemBitmap& picture, const DecodedShape& shape, PictureSize box) {
  if (shape.orientation != 1) CUprightOperation(shape.orientation).RunInPlace(picture);
  const PictureSize fitted = FitInside(UprightSize(shape.storedSize, shape.orientation), box);
  if (shape.reduction == 1 && fitted.width == picture.Width() && fitted.height == picture.Height())
    return;
  // A pixel of a picture reduced by d stands for a block of d x d pixels, centred (d - 1) / 2
  // pixels right of and below the block's first one; the full-size path samples from that first
  // one. Moving the samples back by (d - 1) / 2d reduced pixels puts them where the full-size
  // path takes them (the block is symmetric, so this holds after any turn or mirror as well).
  const double offset = -(shape.reduction - 1) / (2.0 * shape.reduction);
  CMemBitmap resized;
  ResampleInto(picture, resized, fitted.width, fitted.height,
               {ResampleFilter::Shape::kTriangle, 1.0, offset});
  picture.SwapStorage(resized);
}

}  // namespace fw
