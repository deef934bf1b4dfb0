#pragma once

// Reading pictures back in tests.

#include <zlib.h>

#include <algorithm>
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

// crc32 of the first bytesPerPixel * width bytes of every row, rows from the top: index rows of
// an 8-bit bitmap with 1, the whole pixels of a 32-bit one with 4.
inline uint32_t RowsChecksum(const CImageBitmap& bitmap, int bytesPerPixel) {
  uLong crc = crc32(0, nullptr, 0);
  const auto rowBytes = static_cast<uInt>(bitmap.Width() * bytesPerPixel);
  for (int32_t y = 0; y < bitmap.Height(); ++y) crc = crc32(crc, bitmap.Row(y), rowBytes);
  return static_cast<uint32_t>(crc);
}

// BgrChecksum of the colours of a bitmap of 32 bits or of 1, 2, 4 or 8 bits with a colour table,
// where each pixel's index (leftmost pixel in the high bits) is looked up in the table. Other
// depths give 0, which no recorded checksum is.
inline uint32_t ColourChecksum(const CImageBitmap& bitmap) {
  const int bpp = bitmap.BitsPerPixel();
  if (bpp == 32) return BgrChecksum(bitmap);
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8) return 0;
  const int perByte = 8 / bpp;
  const unsigned mask = (1u << bpp) - 1;
  uLong crc = crc32(0, nullptr, 0);
  std::vector<uint8_t> row(3 * static_cast<size_t>(bitmap.Width()));
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* in = bitmap.Row(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      const int shift = bpp * (perByte - 1 - x % perByte);
      const unsigned index = (in[x / perByte] >> shift) & mask;
      const uint8_t* entry = bitmap.Palette() + 4 * index;
      std::copy(entry, entry + 3, row.begin() + 3 * x);
    }
    crc = crc32(crc, row.data(), static_cast<uInt>(row.size()));
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace fwtest
