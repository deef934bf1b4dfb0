#include "bitmap/box_shrink.h"

#include <algorithm>
#include <vector>

#include "bitmap/operation_preconditions.h"
#include "core/error_codes.h"
#include "core/report.h"
#include "core/time_limit.h"

namespace fw {
namespace {

// The sums of one row of blocks, four per block (blue, green, red weighted by alpha where the
// picture has it, and alpha), in 64 bits: a block may hold any number of pixels.
void AddRow(const uint8_t* row, int32_t width, int32_t factorX, bool weighted,
            std::vector<uint64_t>& sums) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* pixel = row + 4 * size_t(x);
    uint64_t* sum = sums.data() + 4 * size_t(x / factorX);
    const uint64_t weight = weighted ? pixel[3] : 1;
    for (int c = 0; c < 3; ++c) sum[c] += weight * pixel[c];
    sum[3] += pixel[3];
  }
}

// Rounded to nearest, halves up.
uint8_t Mean(uint64_t sum, uint64_t count) {
  return static_cast<uint8_t>((2 * sum + count) / (2 * count));
}

void StoreRow(const std::vector<uint64_t>& sums, int32_t width, int32_t factorX, int32_t rows,
              bool weighted, uint8_t* out) {
  const int32_t blocks = static_cast<int32_t>(sums.size() / 4);
  for (int32_t b = 0; b < blocks; ++b) {
    const uint64_t columns = uint64_t(std::min(factorX, width - b * factorX));
    const uint64_t pixels = columns * uint64_t(rows);
    const uint64_t* sum = sums.data() + 4 * size_t(b);
    uint8_t* pixel = out + 4 * size_t(b);
    for (int c = 0; c < 3; ++c) {
      // With alpha, the colour is the alpha-weighted mean: the block's sum of colour times alpha
      // over its sum of alpha (nothing where the block is fully transparent).
      if (!weighted) {
        pixel[c] = Mean(sum[c], pixels);
      } else {
        pixel[c] = sum[3] == 0 ? 0 : Mean(sum[c], sum[3]);
      }
    }
    pixel[3] = Mean(sum[3], pixels);
  }
}

}  // namespace

void BoxShrink(const CImageBitmap& source, CImageBitmap& destination, int32_t factorX,
               int32_t factorY) {
  if (factorX < 1 || factorY < 1) {
    ReportFailureF(ERR_INTERNAL, "Cannot shrink by %d x %d.", factorX, factorY);
  }
  RequireBitsPerPixel32(source, "Shrinking");
  if (source.Width() < 1 || source.Height() < 1) {
    ReportFailure(ERR_INTERNAL, "Cannot shrink an empty picture.");
  }
  const int32_t width = source.Width();
  const int32_t height = source.Height();
  const int32_t outWidth = width / factorX + (width % factorX != 0);
  const int32_t outHeight = height / factorY + (height % factorY != 0);
  const bool weighted = source.HasAlpha();
  RunReadingSource(source, destination, [&](const CImageBitmap& from) {
    destination.Create(outWidth, outHeight, 32, weighted);
    const BitmapLock readLock(from, true, false);
    const BitmapLock writeLock(destination, false, true);
    std::vector<uint64_t> sums(4 * size_t(outWidth));
    for (int32_t y = 0; y < outHeight; ++y) {
      CheckTimeLimit();
      std::fill(sums.begin(), sums.end(), 0);
      const int32_t first = y * factorY;
      const int32_t rows = std::min(factorY, height - first);
      for (int32_t r = 0; r < rows; ++r)
        AddRow(from.Row(first + r), width, factorX, weighted, sums);
      StoreRow(sums, width, factorX, rows, weighted, destination.Row(y));
    }
  });
}

}  // namespace fw
