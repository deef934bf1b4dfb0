#pragma once

// Reading pictures back in tests.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bitmap/image_bitmap.h"

namespace fwtest {

using Bgra = std::array<uint8_t, 4>;

// The 32-bit pixel at (x, y) as blue, green, red, alpha.
inline Bgra PixelAt(const CImageBitmap& bitmap, int32_t x, int32_t y) {
  const uint8_t* p = bitmap.Row(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

// crc32 of the blue, green and red bytes of every pixel, rows from the top.
inline uint32_t BgrChecksum(const CImageBitmap& bitmap) {
  uLong crc = crc32(0, nullptr, 0);
  std::vector<uint8_t> row(3 * static_cast<size_t>(bitmap.Width()));
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* in = bitmap.Row(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      row[3 * x] = in[4 * x];
      row[3 * x + 1] = in[4 * x + 1];
      row[3 * x + 2] = in[4 * x + 2];
    }
    crc = crc32(crc, row.data(), static_cast<uInt>(row.size()));
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace fwtest
