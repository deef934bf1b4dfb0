/*
 * Resamples source into destination through the shared resampler, using a Hamming-windowed sinc of
 * the stored support.
 */
#include "bitmap/fast_resize_operation.h"

#include "bitmap/resampler.h"

void CFastResizeOperation::RunInto(CImageBitmap& source, CImageBitmap& destination) {
  if (RanThroughTemporary(source, destination)) return;
  fw::ResampleInto(source, destination, TargetWidth(), TargetHeight(),
                   {fw::ResampleFilter::Shape::kHammingSinc, m_support});
}
