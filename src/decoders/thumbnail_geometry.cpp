#include "decoders/thumbnail_geometry.h"

#include <initializer_list>

namespace fw {
namespace {

// a * b / c rounded to nearest (halves up), for positive values whose products fit 63 bits:
// every side is below 2^31, so a * b stays below 2^62.
int64_t RoundedQuotient(int64_t a, int64_t b, int64_t c) {
  return (2 * a * b + c) / (2 * c);
}

int64_t CeilQuotient(int64_t a, int64_t b) {
  return (a + b - 1) / b;
}

}  // namespace

bool SwapsSides(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

PictureSize UprightSize(PictureSize stored, int orientation) {
  return SwapsSides(orientation) ? PictureSize{stored.height, stored.width} : stored;
}

PictureSize FitInside(PictureSize picture, PictureSize box) {
  const int64_t w = picture.width > 0 ? picture.width : 1;
  const int64_t h = picture.height > 0 ? picture.height : 1;
  const int64_t W = box.width > 0 ? box.width : 1;
  const int64_t H = box.height > 0 ? box.height : 1;
  // The width binds when the picture is at least as wide as the box in proportion, w / h >= W / H,
  // compared as w * H >= h * W so that no rounding decides it. Then
  //   fitted = W x max(1, round(h * W / w)),  else  fitted = max(1, round(w * H / h)) x H.
  // The rounded side never exceeds its bound: h * W / w <= H exactly when the width binds.
  if (w * H >= h * W) {
    const int64_t fittedHeight = RoundedQuotient(h, W, w);
    return {static_cast<int32_t>(W), static_cast<int32_t>(fittedHeight > 0 ? fittedHeight : 1)};
  }
  const int64_t fittedWidth = RoundedQuotient(w, H, h);
  return {static_cast<int32_t>(fittedWidth > 0 ? fittedWidth : 1), static_cast<int32_t>(H)};
}

PictureSize FittedStoredSize(PictureSize stored, int orientation, PictureSize box) {
  return UprightSize(FitInside(UprightSize(stored, orientation), box), orientation);
}

int DctReduction(PictureSize stored, int orientation, PictureSize box) {
  if (stored.width < 1 || stored.height < 1) return 1;
  // What the stored picture must still cover: twice the fitted size, so that the resampler has
  // pixels to filter and the block averages of the reduced decode do not show through.
  const PictureSize needed = FittedStoredSize(stored, orientation, box);
  for (const int reduction : {8, 4, 2}) {
    // The library's reduced size: each side divided and rounded up.
    const int64_t width = CeilQuotient(stored.width, reduction);
    const int64_t height = CeilQuotient(stored.height, reduction);
    if (width <= 1 && height <= 1) continue;
    if (width >= 2 * int64_t{needed.width} && height >= 2 * int64_t{needed.height}) {
      return reduction;
    }
  }
  return 1;
}

}  // namespace fw
