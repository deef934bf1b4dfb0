#pragma once

#include <cstdint>

#include "core/byte_order.h"

namespace fw {

inline constexpr int kInfoHeaderSize = 40;  // BITMAPINFOHEADER
inline constexpr int kFileHeaderSize = 14;  // BITMAPFILEHEADER

// Writes a 40-byte info header for an uncompressed bottom-up DIB; every field not given is 0.
inline void PutInfoHeader(uint8_t* out, int32_t width, int32_t height, int bitCount) {
  for (int i = 0; i < kInfoHeaderSize; ++i) out[i] = 0;
  PutLE32(out, kInfoHeaderSize);
  PutLE32(out + 4, static_cast<uint32_t>(width));
  PutLE32(out + 8, static_cast<uint32_t>(height));
  PutLE16(out + 12, 1);
  PutLE16(out + 14, static_cast<uint32_t>(bitCount));
}

}  // namespace fw
