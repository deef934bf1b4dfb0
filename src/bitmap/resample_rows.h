#pragma once

#include <cstdint>

namespace fw {

// The two inner loops of resampling, for 4-byte pixels (blue, green, red, alpha; each byte is
// filtered alike and on its own). Every output byte is the weighted sum of its inputs, taken in
// tap order in double precision from zero, plus 0.5, truncated toward zero and stored as its low
// 8 bits (a sum whose truncation does not fit 32 bits gives 0, as the processor's conversion
// does). Each set of loops gives the same bytes; the plain one is the reference.
struct ResampleRows {
  const char* name;
  // out[x] = sum over t < taps of weights[x * taps + t] * in[first[x] + t], for x < count.
  void (*horizontal)(const uint8_t* in, uint8_t* out, int32_t count, const int32_t* first,
                     const double* weights, int32_t taps);
  // out[x] = sum over t < taps of weights[t] * rows[t][x], for x < width.
  void (*vertical)(const uint8_t* const* rows, uint8_t* out, int32_t width, const double* weights,
                   int32_t taps);
};

// Plain C++; runs everywhere.
const ResampleRows& PlainResampleRows();
// AVX2 (without FMA, which would round differently); null when the processor lacks it.
const ResampleRows* Avx2ResampleRows();
// The fastest set this processor runs, chosen once.
const ResampleRows& SelectedResampleRows();

}  // namespace fw
