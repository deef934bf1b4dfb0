/*
 * Mirrors a 32-bit bitmap row by row, picking the destination row for a vertical flip and
 * reversing the pixel order within the row for a horizontal one.
 */
#include "bitmap/flip_operation.h"

#include <cstring>

#include "bitmap/operation_preconditions.h"
#include "core/time_limit.h"

void CFlipOperation::RunInto(CImageBitmap& source, CImageBitmap& destination) {
  if (RanThroughTemporary(source, destination)) return;
  fw::RequireBitsPerPixel32(source, "Mirroring");
  const int32_t width = source.Width();
  const int32_t height = source.Height();
  destination.Create(width, height, 32, source.HasAlpha());
  const fw::BitmapLock readLock(source, true, false);
  const fw::BitmapLock writeLock(destination, false, true);
  for (int32_t y = 0; y < height; ++y) {
    fw::CheckTimeLimit();
    const uint8_t* in = source.Row(y);
    // A vertical flip only changes where source row y lands: with height 5, row 0 goes to row 4.
    uint8_t* out = destination.Row(m_vertically ? height - 1 - y : y);
    if (!m_horizontally) {
      std::memcpy(out, in, 4 * size_t(width));
      continue;
    }
    // The pixel at x goes to width - 1 - x: with width 3, pixels 0 and 2 swap and pixel 1 stays.
    for (int32_t x = 0; x < width; ++x)
      std::memcpy(out + 4 * size_t(width - 1 - x), in + 4 * size_t(x), 4);
  }
}
