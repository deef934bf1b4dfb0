// The plain inner loops of the thumbnail resampler: the reference for the vector versions.
#include <cstddef>
#include <cstdint>

#include "bitmap/thumbnail_rows.h"

namespace fw {
namespace {

// Each output pixel sums taps consecutive source pixels starting at first[x], using row x of the
// taps-wide weight table.
void Horizontal(const uint8_t* in, uint8_t* out, int32_t count, const int32_t* first,
                const int16_t* weights, int32_t taps, int precision) {
  for (int32_t x = 0; x < count; ++x) {
    const uint8_t* pixel = in + 4 * size_t(first[x]);
    const int16_t* w = weights + size_t(x) * size_t(taps);
    int32_t sum[4] = {0, 0, 0, 0};
    for (int32_t t = 0; t < taps; ++t, pixel += 4) {
      // Channels are summed separately and never mix.
      for (int c = 0; c < 4; ++c) sum[c] += w[t] * pixel[c];
    }
    for (int c = 0; c < 4; ++c) out[4 * size_t(x) + c] = RoundedByte(sum[c], precision);
  }
}

// Byte i of the output weighs byte i of every row, so pixel boundaries need no handling.
void Vertical(const uint8_t* const* rows, uint8_t* out, int32_t width, const int16_t* weights,
              int32_t taps, int precision) {
  const size_t bytes = 4 * size_t(width);
  for (size_t i = 0; i < bytes; ++i) {
    int32_t sum = 0;
    for (int32_t t = 0; t < taps; ++t) sum += weights[t] * rows[t][i];
    out[i] = RoundedByte(sum, precision);
  }
}

}  // namespace

// Built once on first use and returned by reference from then on.
const ThumbnailRows& PlainThumbnailRows() {
  static const ThumbnailRows rows{"plain", Horizontal, Vertical};
  return rows;
}

}  // namespace fw
