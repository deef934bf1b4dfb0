#pragma once

#include <cstdint>

namespace fw {

inline constexpr int kInfoHeaderSize = 40;  // BITMAPINFOHEADER
inline constexpr int kFileHeaderSize = 14;  // BITMAPFILEHEADER

inline void PutLE16(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutLE32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint16_t GetLE16(const uint8_t* in) {
  return static_cast<uint16_t>(in[0] | in[1] << 8);
}

inline uint32_t GetLE32(const uint8_t* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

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
