#include "decoders/thumbnail.h"

#include <utility>

#include "bitmap/thumbnail_resampler.h"
#include "decoders/upright_operation.h"

namespace fw {
namespace {

// How an orientation (1-8, as EXIF numbers them) lays the stored axes on the upright ones:
// whether the upright x comes from the stored y, and whether each upright axis runs against the
// stored axis it comes from (see CUprightOperation).
struct AxisTurn {
  bool swap;
  bool reverseX;
  bool reverseY;
};

AxisTurn TurnOf(int orientation) {
  switch (orientation) {
    case 2:
      return {false, true, false};
    case 3:
      return {false, true, true};
    case 4:
      return {false, false, true};
    case 5:
      return {true, false, false};
    case 6:
      return {true, true, false};
    case 7:
      return {true, true, true};
    case 8:
      return {true, false, true};
    default:
      return {false, false, false};
  }
}

SourceStretch Reversed(SourceStretch stretch, int32_t length) {
  return {length - stretch.end, length - stretch.start};
}

// Where the stored picture lies on the decoded bitmap, in its stored orientation.
SourceBox StoredBox(const DecodedShape& shape, PictureSize decoded) {
  if (!shape.wholeBlocks || shape.reduction <= 1) {
    return {{0, double(decoded.width)}, {0, double(decoded.height)}};
  }
  return {{0, double(shape.storedSize.width) / shape.reduction},
          {0, double(shape.storedSize.height) / shape.reduction}};
}

// The same box on the bitmap turned upright.
SourceBox UprightBox(SourceBox box, PictureSize decoded, int orientation) {
  const AxisTurn turn = TurnOf(orientation);
  if (turn.swap) {
    std::swap(box.x, box.y);
    std::swap(decoded.width, decoded.height);
  }
  if (turn.reverseX) box.x = Reversed(box.x, decoded.width);
  if (turn.reverseY) box.y = Reversed(box.y, decoded.height);
  return box;
}

}  // namespace

void MakeThumbnail(CMemBitmap& picture, const DecodedShape& shape, PictureSize box) {
  const PictureSize decoded{picture.Width(), picture.Height()};
  const SourceBox source = UprightBox(StoredBox(shape, decoded), decoded, shape.orientation);
  if (shape.orientation != 1) CUprightOperation(shape.orientation).RunInPlace(picture);
  const PictureSize fitted = FitInside(UprightSize(shape.storedSize, shape.orientation), box);
  if (shape.reduction == 1 && fitted.width == picture.Width() && fitted.height == picture.Height())
    return;
  CMemBitmap resized;
  ResampleThumbnail(picture, resized, fitted.width, fitted.height, source);
  picture.SwapStorage(resized);
}

}  // namespace fw
