#pragma once

// Builds small BMP files byte by byte for tests, so each case shows exactly what the file holds.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace fwtest {

struct BmpFields {
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  uint32_t headerSize = 40;
  // Data offset; 0 means "right after headers, masks and palette".
  uint32_t dataOffset = 0;
};

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// File header, info header (padded with zeros to headerSize), extra bytes (bit-field masks),
// palette entries (blue, green, red, 0) and pixel data as given.
inline std::vector<uint8_t> MakeBmp(const BmpFields& f, const std::vector<uint8_t>& extra,
                                    const std::vector<uint32_t>& palette,
                                    const std::vector<uint8_t>& pixels) {
  const uint32_t headerBytes = f.headerSize > 40 ? f.headerSize : 40;
  const uint32_t extraOutside = f.headerSize >= 40 + extra.size() ? 0 : uint32_t(extra.size());
  const uint32_t offset = f.dataOffset != 0
                              ? f.dataOffset
                              : 14 + headerBytes + extraOutside + 4 * uint32_t(palette.size());
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, offset + uint32_t(pixels.size()));
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, f.headerSize);
  Put32(out, static_cast<uint32_t>(f.width));
  Put32(out, static_cast<uint32_t>(f.height));
  Put16(out, 1);
  Put16(out, f.bitCount);
  Put32(out, f.compression);
  Put32(out, uint32_t(pixels.size()));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, f.colorsUsed);
  Put32(out, 0);
  // Masks sit right after the first 40 bytes, inside a longer header or outside a short one.
  out.insert(out.end(), extra.begin(), extra.end());
  while (out.size() < 14 + headerBytes) out.push_back(0);
  for (const uint32_t bgr : palette) Put32(out, bgr & 0xFFFFFF);
  while (out.size() < offset) out.push_back(0xEE);  // gap bytes the decoder must skip
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// A file with the 12-byte core header of OS/2 1.x: 16-bit sizes and palette entries of 3 bytes
// (blue, green, red). The pixel data follows the palette directly.
inline std::vector<uint8_t> MakeCoreBmp(uint16_t width, uint16_t height, uint16_t bitCount,
                                        const std::vector<uint32_t>& palette,
                                        const std::vector<uint8_t>& pixels) {
  const uint32_t offset = 14 + 12 + 3 * uint32_t(palette.size());
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, offset + uint32_t(pixels.size()));
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 12);
  Put16(out, width);
  Put16(out, height);
  Put16(out, 1);
  Put16(out, bitCount);
  for (const uint32_t bgr : palette) {
    for (int i = 0; i < 3; ++i) out.push_back(static_cast<uint8_t>(bgr >> (8 * i)));
  }
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// A colour as the 32-bit value of a BMP palette entry: blue in the low byte.
constexpr uint32_t Bgr(uint8_t blue, uint8_t green, uint8_t red) {
  return uint32_t{blue} | uint32_t{green} << 8 | uint32_t{red} << 16;
}

}  // namespace fwtest
