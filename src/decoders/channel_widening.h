#pragma once

// Colour channels narrower than 8 bits (5-5-5 and 5-6-5 pixels, 4-bit and 1-bit bit fields)
// brought to 8 bits so that 0 stays 0 and a full channel becomes 255. Shifting alone would make
// white 248. The two ways below differ by at most 1 for 3, 5, 6 and 7 bits and agree for 1, 2
// and 4; each format uses the one its common readers use, so that pictures match theirs exactly.

#include <array>
#include <cstdint>

namespace fw {

// A value of `width` bits (1 to 8) spread over 8 bits by repeating it from the top: 5-bit v
// becomes v << 3 | v >> 2. ImageMagick and gdk-pixbuf read BMP bit fields this way.
constexpr uint8_t RepeatBitsTo8(unsigned value, int width) {
  unsigned out = 0;
  for (int at = 8 - width; at > -width; at -= width) out |= at >= 0 ? value << at : value >> -at;
  return static_cast<uint8_t>(out);
}

// A value of `width` bits (1 to 8) scaled to 8 bits as v × 255 / (2^width − 1), rounded down.
// Pillow and ImageMagick read 5-bit TGA channels this way.
constexpr uint8_t ScaleTo8(unsigned value, int width) {
  return static_cast<uint8_t>(value * 255 / ((1u << width) - 1));
}

// ScaleTo8 for every 5-bit value.
inline constexpr std::array<uint8_t, 32> kFiveBitsScaled = [] {
  std::array<uint8_t, 32> table{};
  for (unsigned v = 0; v < table.size(); ++v) table[v] = ScaleTo8(v, 5);
  return table;
}();

}  // namespace fw
