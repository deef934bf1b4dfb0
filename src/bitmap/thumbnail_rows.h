#pragma once

#include <cstdint>

namespace fw {

// The two inner loops of the thumbnail resampler, for 4-byte pixels (blue, green, red, alpha;
// each byte is filtered alike and on its own), with 16-bit integer weights in units of
// 2^-precision whose sums may leave the byte range (the kernel has negative lobes). Every output
// byte is its integer sum plus half a unit, shifted right by the precision (rounding down), held
// to 0..255. The sums are exact integers, so every set of loops gives the same bytes; the plain
// one is the reference. Callers keep the sums inside 32 bits (LanczosWeights does).
struct ThumbnailRows {
  const char* name;
  // out[x] = sum over t < taps of weights[x * taps + t] * in[first[x] + t], for x < count.
  void (*horizontal)(const uint8_t* in, uint8_t* out, int32_t count, const int32_t* first,
                     const int16_t* weights, int32_t taps, int precision);
  // out[x] = sum over t < taps of weights[t] * rows[t][x], for x < width.
  void (*vertical)(const uint8_t* const* rows, uint8_t* out, int32_t width, const int16_t* weights,
                   int32_t taps, int precision);
};

// Plain C++; runs everywhere.
const ThumbnailRows& PlainThumbnailRows();
// AVX2; null when the processor lacks it.
const ThumbnailRows* Avx2ThumbnailRows();
// The fastest set this processor runs, chosen once.
const ThumbnailRows& SelectedThumbnailRows();

// The byte a sum in units of 2^-precision stands for: rounded to nearest, halves up, held to
// 0..255.
inline uint8_t RoundedByte(int32_t sum, int precision) {
  const int32_t value = (sum + (int32_t{1} << (precision - 1))) >> precision;
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace fw
