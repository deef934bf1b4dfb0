/*
 * Turns a 32-bit picture upright by walking the destination's pixels and fetching, for each, the
 * stored pixel that StoredPoint maps it back to. As a result each destination pixel is written
 * exactly once.
 */
#include "decoders/upright_operation.h"

#include <cstring>

#include "bitmap/operation_preconditions.h"
#include "core/time_limit.h"
#include "decoders/thumbnail_geometry.h"

namespace {

struct Point {
  int32_t x;
  int32_t y;
};

// The stored pixel that lands at (x, y) of the upright picture; w and h are the stored size.
Point StoredPoint(int orientation, int32_t x, int32_t y, int32_t w, int32_t h) {
  // With orientation 6 and a stored picture 4 wide and 3 high, upright (0, 0) comes from stored
  // (0, 2), the bottom-left pixel.
  switch (orientation) {
    case 2:
      return {w - 1 - x, y};
    case 3:
      return {w - 1 - x, h - 1 - y};
    case 4:
      return {x, h - 1 - y};
    case 5:
      return {y, x};
    case 6:
      return {y, h - 1 - x};
    case 7:
      return {w - 1 - y, h - 1 - x};
    case 8:
      return {w - 1 - y, x};
    default:
      return {x, y};
  }
}

}  // namespace

void CUprightOperation::RunInto(CImageBitmap& source, CImageBitmap& destination) {
  if (RanThroughTemporary(source, destination)) return;
  fw::RequireBitsPerPixel32(source, "Turning upright");
  const int32_t width = source.Width();
  const int32_t height = source.Height();
  const fw::PictureSize upright = fw::UprightSize({width, height}, m_orientation);
  destination.Create(upright.width, upright.height, 32, source.HasAlpha());
  const fw::BitmapLock readLock(source, true, false);
  const fw::BitmapLock writeLock(destination, false, true);
  for (int32_t y = 0; y < upright.height; ++y) {
    // The time limit is looked at once per destination row.
    fw::CheckTimeLimit();
    uint8_t* out = destination.Row(y);
    for (int32_t x = 0; x < upright.width; ++x) {
      const Point from = StoredPoint(m_orientation, x, y, width, height);
      // Reading by source row lets the stored picture be fetched in any order the orientation
      // needs.
      std::memcpy(out + 4 * size_t(x), source.Row(from.y) + 4 * size_t(from.x), 4);
    }
  }
}
