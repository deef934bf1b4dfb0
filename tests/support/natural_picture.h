#pragma once

// A procedural stand-in for a photograph: smooth colour gradients, a fine texture and mild noise,
// so that JPEG works on it the way it works on real pictures (neither flat nor pure noise).

#include <cmath>
#include <cstdint>
#include <vector>

#include "bitmap/image_bitmap.h"

namespace fwtest {

// Interleaved red, green, blue, rows top-down. The same seed gives the same picture.
inline std::vector<uint8_t> NaturalPictureRgb(int width, int height, uint32_t seed = 1) {
  // Separable parts are tabulated once, so that large pictures are made quickly.
  std::vector<float> waveX(static_cast<size_t>(width)), waveY(static_cast<size_t>(height));
  std::vector<float> grainX(static_cast<size_t>(width)), grainY(static_cast<size_t>(height));
  for (int x = 0; x < width; ++x) {
    waveX[x] = std::sin(float(x) / (width / 3.1f + 1));
    grainX[x] = std::sin(float(x) * 0.9f);
  }
  for (int y = 0; y < height; ++y) {
    waveY[y] = std::cos(float(y) / (height / 2.3f + 1));
    grainY[y] = std::sin(float(y) * 0.7f);
  }
  auto clamp = [](float v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5f); };
  uint32_t state = seed * 2654435761u + 1;
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  uint8_t* out = rgb.data();
  for (int y = 0; y < height; ++y) {
    const float fy = float(y) / float(height);
    for (int x = 0; x < width; ++x) {
      const float fx = float(x) / float(width);
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const float noise = float(int(state & 7) - 4);  // -4 ... 3
      const float texture = 14.0f * grainX[x] * grainY[y];
      const float light = 40.0f * waveX[x] * waveY[y] + texture + noise;
      *out++ = clamp(60.0f + 150.0f * fx + light);
      *out++ = clamp(90.0f + 100.0f * fy + light);
      *out++ = clamp(200.0f - 120.0f * fx * fy + light);
    }
  }
  return rgb;
}

// Puts an RGB picture into a 32-bit bitmap (blue, green, red, alpha).
inline void FillBitmap(CImageBitmap& bitmap, const std::vector<uint8_t>& rgb, int width, int height,
                       uint8_t alpha = 255) {
  bitmap.Create(width, height, 32, false);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.Row(y);
    const uint8_t* in = rgb.data() + size_t(y) * size_t(width) * 3;
    for (int x = 0; x < width; ++x) {
      row[4 * x] = in[3 * x + 2];
      row[4 * x + 1] = in[3 * x + 1];
      row[4 * x + 2] = in[3 * x];
      row[4 * x + 3] = alpha;
    }
  }
}

}  // namespace fwtest
