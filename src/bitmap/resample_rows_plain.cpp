// The plain inner loops of resampling: the reference for the vector versions.
#include <cstddef>
#include <cstdint>

#include "bitmap/resample_rows.h"

namespace fw {
namespace {

// sum + 0.5, truncated toward zero, low 8 bits. Outside the 32-bit range the processor's
// truncating conversion gives 0x80000000, whose low byte is 0; the vector loops rely on that, so
// this does the same instead of leaving the conversion undefined.
inline uint8_t ToByte(double sum) {
  const double value = sum + 0.5;
  if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
  return static_cast<uint8_t>(static_cast<int32_t>(value));
}

void Horizontal(const uint8_t* in, uint8_t* out, int32_t count, const int32_t* first,
                const double* weights, int32_t taps) {
  for (int32_t x = 0; x < count; ++x) {
    const uint8_t* pixel = in + 4 * size_t(first[x]);
    const double* w = weights + size_t(x) * size_t(taps);
    double sum[4] = {0, 0, 0, 0};
    for (int32_t t = 0; t < taps; ++t, pixel += 4) {
      for (int c = 0; c < 4; ++c) sum[c] += w[t] * pixel[c];
    }
    for (int c = 0; c < 4; ++c) out[4 * size_t(x) + c] = ToByte(sum[c]);
  }
}

void Vertical(const uint8_t* const* rows, uint8_t* out, int32_t width, const double* weights,
              int32_t taps) {
  const size_t bytes = 4 * size_t(width);
  for (size_t i = 0; i < bytes; ++i) {
    double sum = 0;
    for (int32_t t = 0; t < taps; ++t) sum += weights[t] * rows[t][i];
    out[i] = ToByte(sum);
  }
}

}  // namespace

const ResampleRows& PlainResampleRows() {
  static const ResampleRows rows{"plain", Horizontal, Vertical};
  return rows;
}

}  // namespace fw
