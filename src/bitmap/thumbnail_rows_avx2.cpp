// The inner loops of the thumbnail resampler with AVX2, on 16-bit weights with pmaddwd: it
// multiplies pairs of 16-bit values by pairs of weights and adds each pair, so the bytes of two
// taps are interleaved channel by channel first. Horizontally, four neighbouring source pixels
// (sixteen bytes) make one register of two tap pairs; vertically, sixteen bytes of two rows do.
// The sums are exact 32-bit integers, the same whatever order they are taken in.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bitmap/thumbnail_rows.h"

namespace fw {
namespace {

// The bytes of pixels p and p + 1 paired channel by channel: B0 B1 G0 G1 R0 R1 A0 A1, and the
// same for pixels 2 and 3 in the high half.
inline __m128i PairChannels(__m128i pixels) {
  const __m128i order = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  return _mm_shuffle_epi8(pixels, order);
}

// Two weights as one 32-bit lane: the first in the low 16 bits.
inline int32_t WeightPair(int16_t first, int16_t second) {
  return int32_t(uint16_t(first)) | int32_t(uint32_t(uint16_t(second)) << 16);
}

inline __m128i Load32(const void* from) {
  int32_t bytes;
  std::memcpy(&bytes, from, 4);
  return _mm_cvtsi32_si128(bytes);
}

// Sums in units of 2^-precision to bytes: rounded, shifted, held to 0..255 by the saturating
// packs (a sum never reaches 2^15 after the shift).
inline __m128i Rounded(__m128i sums, int precision) {
  const __m128i half = _mm_set1_epi32(int32_t{1} << (precision - 1));
  return _mm_sra_epi32(_mm_add_epi32(sums, half), _mm_cvtsi32_si128(precision));
}

inline __m256i Rounded(__m256i sums, int precision) {
  const __m256i half = _mm256_set1_epi32(int32_t{1} << (precision - 1));
  return _mm256_sra_epi32(_mm256_add_epi32(sums, half), _mm_cvtsi32_si128(precision));
}

// One output pixel from its taps: four at a time, then a pair, then one.
inline __m128i HorizontalSum(const uint8_t* pixel, const int16_t* w, int32_t taps) {
  __m256i fours = _mm256_setzero_si256();
  int32_t t = 0;
  for (; t + 4 <= taps; t += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + 4 * t));
    const __m256i values = _mm256_cvtepu8_epi16(PairChannels(pixels));
    // Weights t, t + 1 in the low four lanes, t + 2, t + 3 in the high four.
    const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + t));
    const __m256i weights = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(four),
                                                        _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
    fours = _mm256_add_epi32(fours, _mm256_madd_epi16(values, weights));
  }
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(fours), _mm256_extracti128_si256(fours, 1));
  for (; t + 2 <= taps; t += 2) {
    const __m128i pixels = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel + 4 * t));
    const __m128i values = _mm_cvtepu8_epi16(PairChannels(pixels));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(values, _mm_set1_epi32(WeightPair(w[t], w[t + 1]))));
  }
  if (t < taps) {
    const __m128i values = _mm_cvtepu8_epi32(Load32(pixel + 4 * t));
    sum = _mm_add_epi32(sum, _mm_mullo_epi32(values, _mm_set1_epi32(w[t])));
  }
  return sum;
}

void Horizontal(const uint8_t* in, uint8_t* out, int32_t count, const int32_t* first,
                const int16_t* weights, int32_t taps, int precision) {
  for (int32_t x = 0; x < count; ++x) {
    const __m128i sum =
        HorizontalSum(in + 4 * size_t(first[x]), weights + size_t(x) * size_t(taps), taps);
    const __m128i words = _mm_packus_epi32(Rounded(sum, precision), _mm_setzero_si128());
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out + 4 * size_t(x), &bytes, 4);
  }
}

// Sixteen bytes of rows a and b interleaved (a0 b0 a1 b1 ...), as 16-bit values, times the
// weight pair, into the sums of bytes 0-7 and 8-15.
inline void AddRowPair(__m256i& low, __m256i& high, __m128i a, __m128i b, __m256i weights) {
  const __m256i first = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a, b));
  const __m256i second = _mm256_cvtepu8_epi16(_mm_unpackhi_epi8(a, b));
  low = _mm256_add_epi32(low, _mm256_madd_epi16(first, weights));
  high = _mm256_add_epi32(high, _mm256_madd_epi16(second, weights));
}

void Vertical(const uint8_t* const* rows, uint8_t* out, int32_t width, const int16_t* weights,
              int32_t taps, int precision) {
  const size_t bytes = 4 * size_t(width);
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    int32_t t = 0;
    for (; t + 2 <= taps; t += 2) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t + 1] + i));
      AddRowPair(low, high, a, b, _mm256_set1_epi32(WeightPair(weights[t], weights[t + 1])));
    }
    if (t < taps) {
      // The last row paired with nothing: a zero row and a zero weight.
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + i));
      AddRowPair(low, high, a, _mm_setzero_si128(), _mm256_set1_epi32(WeightPair(weights[t], 0)));
    }
    // Sixteen sums to sixteen bytes; the packs interleave 128-bit lanes, which the permutation
    // puts back in order.
    const __m256i words = _mm256_packus_epi32(Rounded(low, precision), Rounded(high, precision));
    const __m256i ordered = _mm256_permute4x64_epi64(words, 0xD8);
    const __m128i packed =
        _mm_packus_epi16(_mm256_castsi256_si128(ordered), _mm256_extracti128_si256(ordered, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
  }
  for (; i < bytes; ++i) {
    int32_t sum = 0;
    for (int32_t t = 0; t < taps; ++t) sum += weights[t] * rows[t][i];
    out[i] = RoundedByte(sum, precision);
  }
}

}  // namespace

const ThumbnailRows& Avx2ThumbnailRowsUnchecked() {
  static const ThumbnailRows rows{"avx2", Horizontal, Vertical};
  return rows;
}

}  // namespace fw
