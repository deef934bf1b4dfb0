// The inner loops of resampling with AVX2: one pixel's four channels are four doubles in one
// register, so each tap is one multiply and one add per pixel, in the same order as the plain
// loops. The sums are chains of dependent additions whose order must not change (that would change
// the bytes), so several pixels are summed side by side to keep the adder busy. Compiled with
// -mavx2 but not -mfma: a fused multiply-add rounds once instead of twice.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bitmap/resample_rows.h"

namespace fw {
namespace {

inline __m256d LoadPixel(const uint8_t* pixel) {
  int32_t bytes;
  std::memcpy(&bytes, pixel, 4);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
}

// sum + 0.5 truncated toward zero, as four 32-bit integers (0x80000000 when out of range).
inline __m128i Truncate(__m256d sum) {
  return _mm256_cvttpd_epi32(_mm256_add_pd(sum, _mm256_set1_pd(0.5)));
}

// The low bytes of four 32-bit integers into one 4-byte pixel.
inline void StorePixel(uint8_t* out, __m256d sum) {
  const __m128i lowBytes =
      _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const int32_t bytes = _mm_cvtsi128_si32(_mm_shuffle_epi8(Truncate(sum), lowBytes));
  std::memcpy(out, &bytes, 4);
}

// The low bytes of sixteen 32-bit integers (four pixels) into 16 bytes, in order. Masking first
// keeps the unsigned packs from saturating, so the bytes are the low bits as in the plain loops.
inline void StoreFourPixels(uint8_t* out, __m256d s0, __m256d s1, __m256d s2, __m256d s3) {
  const __m128i mask = _mm_set1_epi32(0xFF);
  const __m128i p0 = _mm_and_si128(Truncate(s0), mask);
  const __m128i p1 = _mm_and_si128(Truncate(s1), mask);
  const __m128i p2 = _mm_and_si128(Truncate(s2), mask);
  const __m128i p3 = _mm_and_si128(Truncate(s3), mask);
  const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(p0, p1), _mm_packus_epi32(p2, p3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

inline __m256d MultiplyAdd(__m256d sum, __m256d pixel, __m256d weight) {
  return _mm256_add_pd(sum, _mm256_mul_pd(pixel, weight));
}

void Horizontal(const uint8_t* in, uint8_t* out, int32_t count, const int32_t* first,
                const double* weights, int32_t taps) {
  const size_t stride = size_t(taps);
  int32_t x = 0;
  for (; x + 4 <= count; x += 4) {
    const uint8_t* p0 = in + 4 * size_t(first[x]);
    const uint8_t* p1 = in + 4 * size_t(first[x + 1]);
    const uint8_t* p2 = in + 4 * size_t(first[x + 2]);
    const uint8_t* p3 = in + 4 * size_t(first[x + 3]);
    const double* w0 = weights + size_t(x) * stride;
    const double* w1 = w0 + stride;
    const double* w2 = w1 + stride;
    const double* w3 = w2 + stride;
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    for (size_t t = 0; t < stride; ++t) {
      s0 = MultiplyAdd(s0, LoadPixel(p0 + 4 * t), _mm256_broadcast_sd(w0 + t));
      s1 = MultiplyAdd(s1, LoadPixel(p1 + 4 * t), _mm256_broadcast_sd(w1 + t));
      s2 = MultiplyAdd(s2, LoadPixel(p2 + 4 * t), _mm256_broadcast_sd(w2 + t));
      s3 = MultiplyAdd(s3, LoadPixel(p3 + 4 * t), _mm256_broadcast_sd(w3 + t));
    }
    StoreFourPixels(out + 4 * size_t(x), s0, s1, s2, s3);
  }
  for (; x < count; ++x) {
    const uint8_t* p = in + 4 * size_t(first[x]);
    const double* w = weights + size_t(x) * stride;
    __m256d sum = _mm256_setzero_pd();
    for (size_t t = 0; t < stride; ++t)
      sum = MultiplyAdd(sum, LoadPixel(p + 4 * t), _mm256_broadcast_sd(w + t));
    StorePixel(out + 4 * size_t(x), sum);
  }
}

void Vertical(const uint8_t* const* rows, uint8_t* out, int32_t width, const double* weights,
              int32_t taps) {
  const size_t count = size_t(width);
  size_t x = 0;
  for (; x + 4 <= count; x += 4) {
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    for (int32_t t = 0; t < taps; ++t) {
      const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + 4 * x));
      const __m256d weight = _mm256_broadcast_sd(weights + t);
      s0 = MultiplyAdd(s0, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(pixels)), weight);
      s1 =
          MultiplyAdd(s1, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(pixels, 4))), weight);
      s2 =
          MultiplyAdd(s2, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(pixels, 8))), weight);
      s3 = MultiplyAdd(s3, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(pixels, 12))),
                       weight);
    }
    StoreFourPixels(out + 4 * x, s0, s1, s2, s3);
  }
  for (; x < count; ++x) {
    __m256d sum = _mm256_setzero_pd();
    for (int32_t t = 0; t < taps; ++t)
      sum = MultiplyAdd(sum, LoadPixel(rows[t] + 4 * x), _mm256_broadcast_sd(weights + t));
    StorePixel(out + 4 * x, sum);
  }
}

}  // namespace

const ResampleRows& Avx2ResampleRowsUnchecked() {
  static const ResampleRows rows{"avx2", Horizontal, Vertical};
  return rows;
}

}  // namespace fw
