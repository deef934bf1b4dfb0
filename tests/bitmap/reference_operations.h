/*
 * Reference versions of the bitmap operations for the tests to compare with, working on Picture, a
 * plain grid of bytes that PictureOf and PutPicture copy out of and into a CImageBitmap. Resampled
 * filters in two passes: first across each row into an intermediate of the new width and old
 * height, then down each column, rounding to bytes after each pass through SumToByte. Both passes
 * take their windows and normalised weights from Contributions, which samples KernelValue. Rotated
 * maps each destination pixel back to its nearest source pixel and fills with the background
 * colour outside the source, while Cropped and Flipped copy bytes to new positions.
 */
#pragma once

// The formulas of resizing, rotation, crop and flip written out plainly, with no shortcut: the
// reference that the operations must match byte for byte. Pictures are 32-bit pixels unless said.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "bitmap/image_bitmap.h"

namespace bitmap_test {

// Rows of 4-byte pixels (or of 1-byte pixels for the 8-bit crop), top row first.
struct Picture {
  int width = 0;
  int height = 0;
  int bpp = 32;
  std::vector<std::vector<uint8_t>> rows;

  // Addresses byte 4x + channel, so it assumes four bytes per pixel whatever bpp says.
  uint8_t& At(int x, int y, int channel) { return rows[size_t(y)][4 * size_t(x) + channel]; }
  uint8_t At(int x, int y, int channel) const { return rows[size_t(y)][4 * size_t(x) + channel]; }
  uint32_t Pixel(int x, int y) const {
    uint32_t value = 0;
    // Byte 3 becomes the top byte and byte 0 the lowest, so bytes {1, 2, 3, 4} read as 0x04030201.
    for (int c = 3; c >= 0; --c) value = value << 8 | At(x, y, c);
    return value;
  }
  // Compares size, depth and every byte, so a depth mismatch alone makes two pictures unequal.
  bool operator==(const Picture&) const = default;
};

inline Picture Blank(int width, int height, int bpp = 32) {
  Picture picture{width, height, bpp, {}};
  // Each row holds width times bpp / 8 zero bytes.
  picture.rows.assign(size_t(height), std::vector<uint8_t>(size_t(width) * size_t(bpp / 8)));
  return picture;
}

inline Picture PictureOf(const CImageBitmap& bitmap) {
  Picture picture = Blank(bitmap.Width(), bitmap.Height(), bitmap.BitsPerPixel());
  // Only as many bytes of each bitmap row as the picture row holds are copied.
  for (int y = 0; y < picture.height; ++y)
    std::copy_n(bitmap.Row(y), picture.rows[size_t(y)].size(), picture.rows[size_t(y)].begin());
  return picture;
}

inline void PutPicture(const Picture& picture, CImageBitmap& bitmap, bool alpha) {
  // The alpha flag is passed in because Picture has no field for it.
  bitmap.Create(picture.width, picture.height, picture.bpp, alpha);
  for (int y = 0; y < picture.height; ++y)
    std::copy(picture.rows[size_t(y)].begin(), picture.rows[size_t(y)].end(), bitmap.Row(y));
}

enum class Kernel { kTriangle, kHammingSinc };

inline double KernelValue(Kernel kernel, double support, double x) {
  if (kernel == Kernel::kTriangle) {
    // The tent peaks at support rather than 1 and is zero at exactly plus or minus support; the
    // weights are normalised later, so only its shape matters.
    if (std::fabs(x) < support) return support - std::fabs(x);
    return 0;
  }
  // Unlike the tent, this kernel is still evaluated at exactly plus or minus support, and at 0 it
  // returns 1.
  if (std::fabs(x) > support) return 0;
  const double pi = std::numbers::pi;
  double s = 1;
  if (x != 0) s = std::sin(pi * x) / (pi * x);
  return (0.54 + 0.46 * std::cos(2 * pi * x)) * s;
}

struct Contribution {
  int left = 0;
  int right = 0;
  std::vector<double> weights;  // g entries, 0 .. right - left used
};

inline std::vector<Contribution> Contributions(int destinationSize, int sourceSize, Kernel kernel,
                                               double support) {
  const double scale = double(destinationSize) / double(sourceSize);
  double width = support;
  double fscale = 1;
  // When shrinking, the window widens by 1 / scale and the kernel is stretched by the same factor:
  // for 4 -> 2, a scale of 0.5 gives width 2 and 5 weight slots.
  if (scale < 1) {
    width = support / scale;
    fscale = scale;
  }
  const int g = 2 * int(std::ceil(width)) + 1;
  std::vector<Contribution> list(static_cast<size_t>(destinationSize));
  for (int i = 0; i < destinationSize; ++i) {
    Contribution& contribution = list[size_t(i)];
    // Destination i reads source position i / scale, with no half-pixel offset.
    const double center = i / scale;
    int left = int(std::floor(center - width));
    if (left < 0) left = 0;
    int right = int(std::ceil(center + width));
    if (right >= sourceSize - 1) right = sourceSize - 1;
    // After clamping, a window one longer than g loses its leftmost tap.
    if (right - left + 1 > g) left = left + 1;
    contribution.left = left;
    contribution.right = right;
    contribution.weights.assign(size_t(g), 0.0);
    double sum = 0;
    // For 4 -> 2 at i = 1 the centre is 2 and the window 0..3, with weights 0, 0.25, 0.5 and 0.25
    // summing to 1.
    for (int k = left; k <= right; ++k) {
      contribution.weights[size_t(k - left)] =
          fscale * KernelValue(kernel, support, fscale * (center - k));
      sum += contribution.weights[size_t(k - left)];
    }
    // A window whose weights are all zero keeps them and yields 0: for 2 -> 8 with sinc 0.5,
    // position 1.75 sees only source 1, at distance 0.75, outside the support.
    if (sum > 0) {
      for (int k = left; k <= right; ++k) contribution.weights[size_t(k - left)] /= sum;
    }
  }
  return list;
}

// The weighted sum + 0.5, truncated toward zero, stored as a byte.
inline uint8_t SumToByte(double sum) {
  // Conversion to uint8_t keeps the low 8 bits, so -3.2 gives int -2 and byte 254, and 300 gives
  // 44.
  return static_cast<uint8_t>(static_cast<int>(sum + 0.5));
}

inline Picture Resampled(const Picture& source, int width, int height, Kernel kernel,
                         double support) {
  // All four bytes, alpha included, are filtered alike.
  Picture intermediate = Blank(width, source.height);
  const auto across = Contributions(width, source.width, kernel, support);
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Contribution& contribution = across[size_t(x)];
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (int k = contribution.left; k <= contribution.right; ++k)
          sum += contribution.weights[size_t(k - contribution.left)] * source.At(k, y, c);
        intermediate.At(x, y, c) = SumToByte(sum);
      }
    }
  }
  Picture destination = Blank(width, height);
  // The vertical pass reads the rounded intermediate bytes, so its result depends on the
  // horizontal rounding.
  const auto down = Contributions(height, source.height, kernel, support);
  for (int x = 0; x < width; ++x) {
    for (int j = 0; j < height; ++j) {
      const Contribution& contribution = down[size_t(j)];
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (int k = contribution.left; k <= contribution.right; ++k)
          sum += contribution.weights[size_t(k - contribution.left)] * intermediate.At(x, k, c);
        destination.At(x, j, c) = SumToByte(sum);
      }
    }
  }
  return destination;
}

// round(v) of the rotation: v + 0.5, truncated toward zero.
inline int RoundHalfUpTruncated(double v) {
  // Below zero this is not true rounding: -1.2 becomes -0.7 and truncates to 0.
  return int(v + 0.5);
}

inline Picture Rotated(const Picture& source, double angle, uint32_t background) {
  const int w = source.width;
  const int h = source.height;
  // The corners are rotated by -angle to find the bounding box that sizes the destination.
  const double c = std::cos(-angle);
  const double s = std::sin(-angle);
  const int cornerX[4] = {0, w - 1, 0, w - 1};
  const int cornerY[4] = {0, 0, h - 1, h - 1};
  int minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    const int x = RoundHalfUpTruncated(cornerX[i] * c - cornerY[i] * s);
    const int y = RoundHalfUpTruncated(cornerX[i] * s + cornerY[i] * c);
    if (i == 0 || x < minX) minX = x;
    if (i == 0 || x > maxX) maxX = x;
    if (i == 0 || y < minY) minY = y;
    if (i == 0 || y > maxY) maxY = y;
  }
  Picture destination = Blank(maxX - minX + 1, maxY - minY + 1);
  for (int i = 0; i <= maxY - minY; ++i) {
    for (int j = 0; j <= maxX - minX; ++j) {
      const double xp = minX + j;
      const double yp = minY + i;
      // The inverse of the corner mapping, rounded to the nearest source pixel.
      const int column = RoundHalfUpTruncated(c * xp + s * yp);
      const int row = RoundHalfUpTruncated(c * yp - s * xp);
      for (int k = 0; k < 4; ++k) {
        // Outside the source, byte k of the pixel is taken from bits 8k to 8k+7 of the background.
        if (column < 0 || column > w - 1 || row < 0 || row > h - 1)
          destination.At(j, i, k) = uint8_t(background >> (8 * k));
        else
          destination.At(j, i, k) = source.At(column, row, k);
      }
    }
  }
  return destination;
}

inline Picture Cropped(const Picture& source, int left, int right, int top, int bottom) {
  // 8-bit pictures copy one byte per pixel and others four; right and bottom are exclusive.
  const int bytes = source.bpp == 8 ? 1 : 4;
  Picture destination = Blank(right - left, bottom - top, source.bpp);
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      for (int b = 0; b < bytes; ++b)
        destination.rows[size_t(y - top)][size_t((x - left) * bytes + b)] =
            source.rows[size_t(y)][size_t(x * bytes + b)];
    }
  }
  return destination;
}

inline Picture Flipped(const Picture& source, bool horizontally, bool vertically) {
  // Always 32-bit; each source pixel is written to its mirrored position.
  Picture destination = Blank(source.width, source.height);
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      const int x2 = horizontally ? source.width - 1 - x : x;
      const int y2 = vertically ? source.height - 1 - y : y;
      for (int c = 0; c < 4; ++c) destination.At(x2, y2, c) = source.At(x, y, c);
    }
  }
  return destination;
}

}  // namespace bitmap_test
