// The thumbnail resampler: its Lanczos-3 weights, its pixels against Pillow's LANCZOS resize
// (Pillow 9.4, Debian's python3-pil, run once; the values are below), alpha, the vector loops
// against the plain ones, and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bitmap/box_shrink.h"
#include "bitmap/lanczos_weights.h"
#include "bitmap/mem_bitmap.h"
#include "bitmap/thumbnail_resampler.h"
#include "core/error_codes.h"
#include "core/text_exception.h"
#include "reference_operations.h"

namespace bitmap_test {
namespace {

using fw::LanczosWeights;
using fw::SourceStretch;

// A picture of one row (or one column) whose four bytes are all `values[i]`.
Picture GreyLine(const std::vector<int>& values, bool column) {
  const int n = int(values.size());
  Picture picture = column ? Blank(1, n) : Blank(n, 1);
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 4; ++c) picture.At(column ? 0 : i, column ? i : 0, c) = uint8_t(values[i]);
  }
  return picture;
}

Picture Resampled(const Picture& source, int width, int height, bool alpha = false,
                  const fw::ThumbnailRows& rows = fw::SelectedThumbnailRows()) {
  CMemBitmap in;
  PutPicture(source, in, alpha);
  CMemBitmap out;
  fw::ResampleThumbnail(in, out, width, height, fw::WholeSourceBox(in), rows);
  EXPECT_EQ(out.HasAlpha(), alpha);
  return PictureOf(out);
}

// Every byte of a picture against `expected`, the first channel of each pixel in row order.
int LargestDifference(const Picture& picture, const std::vector<int>& expected) {
  int largest = 0;
  size_t i = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x, ++i) {
      if (i >= expected.size()) return 256;
      for (int c = 0; c < 4; ++c) {
        largest = std::max(largest, std::abs(int(picture.At(x, y, c)) - expected[i]));
      }
    }
  }
  return i == expected.size() ? largest : 256;
}

TEST(Lanczos3, IsTheWindowedSincOfSupportThree) {
  EXPECT_EQ(fw::Lanczos3(0), 1.0);
  for (const double whole : {-3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 3.5, -3.5}) {
    EXPECT_EQ(fw::Lanczos3(whole), 0.0) << whole;
  }
  // sinc(1/2) sinc(1/6) = (2 / pi) (sin(pi / 6) / (pi / 6)) = (2 / pi) (3 / pi)
  EXPECT_NEAR(fw::Lanczos3(0.5), 6 / (M_PI * M_PI), 1e-12);
  EXPECT_NEAR(fw::Lanczos3(-0.5), 6 / (M_PI * M_PI), 1e-12);
  // sinc(3/2) sinc(1/2) = (-2 / (3 pi)) (2 / pi): the first negative lobe.
  EXPECT_NEAR(fw::Lanczos3(1.5), -4 / (3 * M_PI * M_PI), 1e-12);
}

// Reductions and enlargements, whole and partial stretches (a JPEG decoded at 1/8 whose last
// block is partly padding covers 125.125 of its 126 pixels): the integer weights of every position
// sum to exactly 2^precision, each is its exact weight rounded down or up, and the windows stay
// inside the line.
TEST(LanczosWeights, EveryPositionsWeightsSumToOne) {
  struct Case {
    int32_t destination, source;
    SourceStretch stretch;
  } cases[] = {
      {600, 1500, {0, 1500}},  {600, 6000, {0, 6000}},  {7, 48, {0, 48}},  {17, 48, {0, 48}},
      {1, 1000, {0, 1000}},    {3, 3, {0, 3}},          {67, 48, {0, 48}}, {300, 1, {0, 1}},
      {40, 126, {0, 125.125}}, {40, 126, {0.875, 126}}, {9, 2, {0, 2}},    {1, 16384, {0, 16384}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " to " + std::to_string(c.destination));
    const LanczosWeights weights(c.destination, c.source, c.stretch);
    ASSERT_EQ(weights.Count(), c.destination);
    ASSERT_GE(weights.Precision(), 14);
    const int64_t one = int64_t{1} << weights.Precision();
    for (int32_t i = 0; i < c.destination; ++i) {
      ASSERT_GE(weights.First(i), 0);
      ASSERT_LE(weights.First(i) + weights.Taps(), c.source);
      int64_t sum = 0;
      int64_t absolute = 0;
      for (int32_t t = 0; t < weights.Taps(); ++t) {
        sum += weights.Weights(i)[t];
        absolute += std::abs(int64_t{weights.Weights(i)[t]});
      }
      ASSERT_EQ(sum, one) << "position " << i;
      // The loops sum 8-bit samples in 32 bits.
      ASSERT_LT(255 * absolute + one / 2, int64_t{1} << 31) << "position " << i;

      int32_t first = 0;
      const std::vector<double> exact = weights.ExactWeights(i, first);
      double exactSum = 0;
      for (size_t k = 0; k < exact.size(); ++k) {
        exactSum += exact[k];
        const int32_t tap = first + int32_t(k) - weights.First(i);
        ASSERT_GE(tap, 0);
        ASSERT_LT(tap, weights.Taps());
        ASSERT_LE(std::fabs(weights.Weights(i)[tap] - exact[k] * double(one)), 1.0);
      }
      ASSERT_NEAR(exactSum, 1.0, 1e-12);
    }
  }
}

// A window of nine million pixels would overflow the loops' 32-bit sums at any precision: it is
// refused as too large (the thumbnail resampler never asks for one, see below).
TEST(LanczosWeights, AWindowTooWideForItsSumsIsRefused) {
  try {
    LanczosWeights(1, 9000000, {0, 9000000});
    ADD_FAILURE() << "no exception";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_IMAGE_TOO_LARGE);
  }
}

TEST(LanczosWeights, ScaleOneIsACopy) {
  EXPECT_TRUE(LanczosWeights(37, 37, {0, 37}).IsIdentity());
  EXPECT_FALSE(LanczosWeights(36, 37, {0, 37}).IsIdentity());
  EXPECT_FALSE(LanczosWeights(37, 37, {0.5, 37}).IsIdentity());
}

// A step edge and stripes of two pixels, 48 wide, reduced and enlarged, along rows and along
// columns, against Pillow 9.4's Image.resize(..., LANCZOS) of the same values in mode L. The
// difference allowed is one level: Pillow rounds its weights to 22 bits, we to 14 or more.
TEST(ThumbnailResampler, AStepEdgeAndStripesMatchPillowsLanczos) {
  std::vector<int> step, stripes;
  for (int x = 0; x < 48; ++x) {
    step.push_back(x < 19 ? 20 : 230);
    stripes.push_back((x / 2) % 2 == 0 ? 255 : 0);
  }
  struct Case {
    const char* name;
    const std::vector<int>* source;
    std::vector<int> pillow;
  } cases[] = {
      {"step", &step, {20,  20,  20,  20,  20,  20,  20,  24,  3,   125, 247, 226,
                       230, 230, 230, 230, 230, 230, 230, 230, 230, 230, 230, 230}},
      {"step",
       &step,
       {20, 20, 20, 20, 23, 8, 77, 241, 228, 230, 230, 230, 230, 230, 230, 230, 230}},
      {"step", &step, {20, 21, 15, 39, 221, 232, 229, 230, 230, 230}},
      {"step", &step, {15, 37, 219, 233, 229}},
      {"step", &step, {20,  20,  20,  20,  20,  20,  20,  20,  20,  20,  20,  20,  20,  20,
                       20,  20,  20,  20,  20,  20,  20,  20,  20,  23,  18,  0,   121, 249,
                       234, 227, 230, 230, 230, 230, 230, 230, 230, 230, 230, 230, 230, 230,
                       230, 230, 230, 230, 230, 230, 230, 230, 230, 230, 230, 230, 230, 230,
                       230, 230, 230, 230, 230, 230, 230, 230, 230, 230, 230}},
      {"stripes", &stripes, {235, 36, 219, 37, 218, 37, 218, 37, 218, 37, 218, 37,
                             218, 37, 218, 37, 218, 37, 218, 37, 218, 36, 219, 20}},
      {"stripes",
       &stripes,
       {158, 123, 126, 128, 129, 126, 127, 129, 128, 126, 128, 129, 126, 127, 129, 132, 97}},
      {"stripes", &stripes, {145, 123, 128, 128, 128, 127, 127, 127, 132, 110}},
      {"stripes", &stripes, {136, 126, 128, 129, 119}},
      {"stripes", &stripes, {249, 255, 191, 0,   0,   111, 255, 255, 103, 0,   5,   193, 255, 215,
                             25,  0,   78,  255, 255, 136, 0,   0,   161, 255, 244, 55,  0,   47,
                             237, 255, 169, 0,   0,   128, 255, 255, 86,  0,   18,  208, 255, 200,
                             11,  0,   94,  255, 255, 119, 0,   0,   177, 255, 230, 40,  0,   62,
                             250, 255, 152, 0,   0,   144, 255, 255, 64,  0,   6}},
  };
  for (const Case& c : cases) {
    const int n = int(c.pillow.size());
    SCOPED_TRACE(std::string(c.name) + " to " + std::to_string(n));
    EXPECT_LE(LargestDifference(Resampled(GreyLine(*c.source, false), n, 1), c.pillow), 1);
    EXPECT_LE(LargestDifference(Resampled(GreyLine(*c.source, true), 1, n), c.pillow), 1);
  }
}

// A reduction by 128 first averages blocks of 4 pixels, then filters by 32: a step edge in 6400
// pixels to 50 still matches Pillow's LANCZOS over the whole width (which Pillow's own
// reduce(4) followed by LANCZOS matches exactly here). A flat white line of 30000 pixels stays
// white: its sums are the largest the loops see.
TEST(ThumbnailResampler, VeryLargeReductionsShrinkFirstAndStillMatchPillow) {
  std::vector<int> step;
  for (int x = 0; x < 6400; ++x) step.push_back(x < 2500 ? 10 : 240);
  std::vector<int> pillow(17, 10);
  for (const int value : {14, 0, 118, 255, 236}) pillow.push_back(value);
  pillow.resize(50, 240);
  EXPECT_LE(LargestDifference(Resampled(GreyLine(step, false), 50, 1), pillow), 1);
  EXPECT_LE(LargestDifference(Resampled(GreyLine(step, true), 1, 50), pillow), 1);

  const std::vector<int> white(30000, 255);
  for (const int n : {1, 2, 7}) {
    EXPECT_LE(LargestDifference(Resampled(GreyLine(white, false), n, 1), std::vector<int>(n, 255)),
              0)
        << n;
  }
}

// Both passes at once: a 40 x 30 checkerboard of 5-pixel squares (30 and 200) to 17 x 13, against
// Pillow's resize of the same picture.
TEST(ThumbnailResampler, ACheckerboardMatchesPillowsLanczosInBothDirections) {
  Picture checker = Blank(40, 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      for (int c = 0; c < 4; ++c) checker.At(x, y, c) = ((x / 5) + (y / 5)) % 2 ? 200 : 30;
    }
  }
  const std::vector<int> pillow = {
      31,  30,  173, 214, 74,  9,   136, 225, 115, 5,   94,  221, 156, 16,  57,  200, 199, 26,  25,
      177, 220, 72,  3,   137, 232, 115, 0,   93,  227, 158, 10,  53,  205, 204, 168, 168, 79,  53,
      140, 181, 102, 46,  115, 184, 128, 49,  90,  177, 151, 62,  62,  219, 220, 43,  0,   165, 246,
      89,  0,   115, 251, 141, 0,   65,  237, 187, 10,  11,  88,  87,  134, 147, 102, 81,  122, 151,
      115, 79,  108, 149, 128, 83,  96,  143, 142, 5,   4,   191, 244, 62,  0,   142, 255, 115, 0,
      88,  253, 168, 0,   39,  226, 225, 115, 115, 115, 115, 115, 115, 115, 115, 115, 115, 115, 115,
      115, 115, 115, 115, 115, 225, 226, 39,  0,   168, 253, 88,  0,   115, 255, 142, 0,   62,  244,
      191, 4,   5,   142, 143, 96,  83,  128, 149, 108, 79,  115, 151, 122, 81,  102, 147, 134, 87,
      88,  11,  10,  187, 237, 65,  0,   141, 251, 115, 0,   89,  246, 165, 0,   43,  220, 219, 62,
      62,  151, 177, 90,  49,  128, 184, 115, 46,  102, 181, 140, 53,  79,  168, 168, 204, 205, 53,
      10,  158, 227, 93,  0,   115, 232, 137, 3,   72,  220, 177, 25,  26,  199, 200, 57,  16,  156,
      221, 94,  5,   115, 225, 136, 9,   74,  214, 173, 30,  31};
  EXPECT_LE(LargestDifference(Resampled(checker, 17, 13), pillow), 1);
}

// A flat picture stays exactly flat, edges included, at every scale; the same size is a copy.
TEST(ThumbnailResampler, FlatPicturesStayFlatAndTheSameSizeIsACopy) {
  Picture flat = Blank(50, 37);
  for (auto& row : flat.rows) std::fill(row.begin(), row.end(), uint8_t(201));
  for (const auto& [width, height] : {std::pair{7, 5}, {50, 11}, {1, 1}, {123, 77}, {49, 37}}) {
    const Picture out = Resampled(flat, width, height);
    for (const auto& row : out.rows) {
      for (const uint8_t value : row) ASSERT_EQ(value, 201) << width << " x " << height;
    }
  }
  std::mt19937 random(5);
  Picture noise = Blank(23, 19);
  for (auto& row : noise.rows)
    for (uint8_t& value : row) value = uint8_t(random());
  EXPECT_EQ(Resampled(noise, 23, 19), noise);
}

// 16 pixels: 8 transparent red, 4 opaque blue, 4 half-transparent green-blue, against Pillow's
// RGBA resize (which filters premultiplied too). The transparent red lends no colour: every pixel
// that is not fully transparent has no red, and a fully transparent one is 0 in all four bytes.
// Alpha is within one level of Pillow; colours are compared where alpha is at least 64, as the
// division by a small alpha magnifies a level of rounding into many.
TEST(ThumbnailResampler, TransparentPixelsLendNoColour) {
  Picture picture = Blank(16, 1);
  const auto put = [&](int x, int b, int g, int r, int a) {
    picture.At(x, 0, 0) = uint8_t(b);
    picture.At(x, 0, 1) = uint8_t(g);
    picture.At(x, 0, 2) = uint8_t(r);
    picture.At(x, 0, 3) = uint8_t(a);
  };
  for (int x = 0; x < 16; ++x) {
    if (x < 8)
      put(x, 0, 0, 255, 0);
    else if (x < 12)
      put(x, 255, 0, 0, 255);
    else
      put(x, 100, 200, 0, 128);
  }
  struct Rgba {
    int r, g, b, a;
  };
  const std::vector<std::vector<Rgba>> pillow = {
      {{0, 0, 255, 5}, {0, 1, 0, 0}, {0, 0, 255, 135}, {0, 28, 232, 240}, {0, 228, 76, 117}},
      {{0, 0, 0, 0},
       {0, 0, 255, 5},
       {0, 0, 0, 0},
       {0, 2, 252, 126},
       {0, 0, 255, 255},
       {0, 123, 157, 155},
       {0, 223, 80, 121}}};
  for (const auto& expected : pillow) {
    const int n = int(expected.size());
    SCOPED_TRACE(n);
    for (const fw::ThumbnailRows* rows : {&fw::PlainThumbnailRows(), fw::Avx2ThumbnailRows()}) {
      if (rows == nullptr) continue;
      const Picture out = Resampled(picture, n, 1, true, *rows);
      for (int x = 0; x < n; ++x) {
        const int alpha = out.At(x, 0, 3);
        EXPECT_LE(std::abs(alpha - expected[size_t(x)].a), 1) << x;
        if (alpha == 0) {
          EXPECT_EQ(out.Pixel(x, 0), 0u) << x;
          continue;
        }
        EXPECT_EQ(out.At(x, 0, 2), 0) << x;
        if (alpha >= 64) {
          EXPECT_LE(std::abs(out.At(x, 0, 1) - expected[size_t(x)].g), 1) << x;
          EXPECT_LE(std::abs(out.At(x, 0, 0) - expected[size_t(x)].b), 1) << x;
        }
      }
    }
  }
}

// Blocks of 2 x 2 of a 5 x 3 picture whose first byte is 10 x + 100 y (the others 7): the edge
// blocks hold what there is, and each pixel is its block's mean, rounded, halves up. With alpha,
// a block of transparent red and opaque blue comes out blue at half the opacity.
TEST(BoxShrink, EachPixelIsItsBlocksMean) {
  Picture ramp = Blank(5, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      ramp.At(x, y, 0) = uint8_t(10 * x + 100 * y);
      for (int c = 1; c < 4; ++c) ramp.At(x, y, c) = 7;
    }
  }
  CMemBitmap in;
  PutPicture(ramp, in, false);
  CMemBitmap out;
  fw::BoxShrink(in, out, 2, 2);
  ASSERT_EQ(out.Width(), 3);
  ASSERT_EQ(out.Height(), 2);
  // (0+10+100+110)/4 = 55, (20+30+120+130)/4 = 75, (40+140)/2 = 90; the last row holds y = 2
  // alone: (200+210)/2 = 205, (220+230)/2 = 225, 240.
  const int expected[2][3] = {{55, 75, 90}, {205, 225, 240}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(out.Row(y)[4 * x], expected[y][x]) << x << "," << y;
      EXPECT_EQ(out.Row(y)[4 * x + 3], 7);
    }
  }

  Picture mixed = Blank(2, 1);
  mixed.At(0, 0, 2) = 255;  // red, alpha 0
  mixed.At(1, 0, 0) = 255;  // blue, alpha 255
  mixed.At(1, 0, 3) = 255;
  PutPicture(mixed, in, true);
  fw::BoxShrink(in, out, 2, 1);
  ASSERT_TRUE(out.HasAlpha());
  EXPECT_EQ(PictureOf(out).Pixel(0, 0), 0x800000FFu);  // alpha 128 (127.5 up), blue 255, no red
}

// The vector loops give the plain loops' bytes, with and without alpha, for reductions and
// enlargements whose tap counts take every path (fours, a pair, one) and lines shorter than four.
TEST(ThumbnailResampler, TheVectorLoopsGiveThePlainLoopsBytes) {
  const fw::ThumbnailRows* avx2 = fw::Avx2ThumbnailRows();
  if (avx2 == nullptr) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(11);
  struct Case {
    int w, h, W, H;
  } cases[] = {{301, 203, 97, 61}, {64, 48, 31, 17}, {3, 2, 17, 9},    {1, 5, 3, 2},
               {2, 3, 1, 1},       {97, 13, 97, 5},  {40, 40, 41, 39}, {1500, 10, 600, 4}};
  for (const Case& c : cases) {
    Picture source = Blank(c.w, c.h);
    for (auto& row : source.rows)
      for (uint8_t& value : row) value = uint8_t(random());
    for (const bool alpha : {false, true}) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.W) +
                   "x" + std::to_string(c.H) + (alpha ? " alpha" : ""));
      EXPECT_EQ(Resampled(source, c.W, c.H, alpha, *avx2),
                Resampled(source, c.W, c.H, alpha, fw::PlainThumbnailRows()));
    }
  }
}

TEST(ThumbnailResampler, RefusesWhatItCannotDo) {
  CMemBitmap source;
  source.Create(8, 8, 32, false);
  const auto code = [&](const CImageBitmap& from, int32_t width, int32_t height,
                        fw::SourceBox box) {
    CMemBitmap out;
    try {
      fw::ResampleThumbnail(from, out, width, height, box);
    } catch (const CTextException& e) {
      return e.GetCode();
    }
    return 0;
  };
  const fw::SourceBox whole = fw::WholeSourceBox(source);
  EXPECT_EQ(code(source, 0, 4, whole), ERR_INTERNAL);
  EXPECT_EQ(code(source, 4, -1, whole), ERR_INTERNAL);
  EXPECT_EQ(code(source, 4, 4, {{0, 9}, {0, 8}}), ERR_INTERNAL);   // beyond the picture
  EXPECT_EQ(code(source, 4, 4, {{2, 2}, {0, 8}}), ERR_INTERNAL);   // empty
  EXPECT_EQ(code(source, 4, 4, {{0, 8}, {-1, 8}}), ERR_INTERNAL);  // before it
  CMemBitmap grey;
  grey.Create(8, 8, 8, false);
  EXPECT_EQ(code(grey, 4, 4, whole), ERR_UNSUPPORTED_FORMAT);
  EXPECT_EQ(code(source, 4, 4, whole), 0);
}

}  // namespace
}  // namespace bitmap_test
