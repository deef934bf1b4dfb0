/*
 * Resizes through the shared resampler with a triangle kernel of support 1, unless
 * RanThroughTemporary has already handled the call.
 */
#include "bitmap/resize_operation.h"

#include "bitmap/resampler.h"

void CResizeOperation::RunInto(CImageBitmap& source, CImageBitmap& destination) {
  if (RanThroughTemporary(source, destination)) return;
  fw::ResampleInto(source, destination, TargetWidth(), TargetHeight(),
                   {fw::ResampleFilter::Shape::kTriangle, 1.0});
}
