/*
 * Holds fw::ResampleInto, CContribList and the resize operations to the plain formulas of
 * reference_operations.h, byte for byte. ExpectMatchesReference computes the reference once per
 * filter and compares it with the engine run through every available set of inner loops, with the
 * alpha flag both clear and set. The size table, the random sizes and the hand-worked rows all go
 * through EngineResult, which copies a Picture into a CMemBitmap, resamples it into another and
 * copies it back. Further tests check the contribution list directly, CResizeOperation and
 * CFastResizeOperation on each bitmap kind and in place, and the refusal of bad sizes, depths and
 * supports with both bitmaps left unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "bitmap/contrib_list.h"
#include "bitmap/fast_resize_operation.h"
#include "bitmap/resampler.h"
#include "bitmap/resize_operation.h"
#include "bitmap_test_util.h"
#include "core/error_codes.h"
#include "core/text_exception.h"
#include "reference_operations.h"

namespace bitmap_test {
namespace {

using fw::ResampleFilter;
using Shape = ResampleFilter::Shape;

// Every byte, alpha included, is random; the caller's seeded generator makes the pictures
// repeatable.
Picture RandomPicture(int width, int height, std::mt19937& random) {
  Picture picture = Blank(width, height);
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& row : picture.rows)
    for (uint8_t& value : row) value = static_cast<uint8_t>(byte(random));
  return picture;
}

// One row of pixels whose four bytes are all `values[x]`.
Picture GreyRow(const std::vector<uint8_t>& values) {
  Picture picture = Blank(int(values.size()), 1);
  for (size_t x = 0; x < values.size(); ++x)
    for (int c = 0; c < 4; ++c) picture.At(int(x), 0, c) = values[x];
  return picture;
}

std::vector<uint8_t> FirstChannel(const Picture& picture, int y) {
  std::vector<uint8_t> values;
  for (int x = 0; x < picture.width; ++x) values.push_back(picture.At(x, y, 0));
  return values;
}

struct Filter {
  const char* name;
  Kernel kernel;
  double support;
  ResampleFilter Engine() const {
    // Kernel::kTriangle maps to Shape::kTriangle and the other kernel to Shape::kHammingSinc, with
    // the same support.
    return {kernel == Kernel::kTriangle ? Shape::kTriangle : Shape::kHammingSinc, support};
  }
};

// Resize's triangle, FastResize's sinc as the component uses it, and wider sincs whose negative
// lobes push sums below 0 and above 255 (the bytes then keep the low 8 bits of the truncation).
const Filter kFilters[] = {{"triangle 1", Kernel::kTriangle, 1.0},
                           {"hamming 0.5", Kernel::kHammingSinc, 0.5},
                           {"hamming 1", Kernel::kHammingSinc, 1.0},
                           {"hamming 2.5", Kernel::kHammingSinc, 2.5}};

// Every set of inner loops that this processor runs; each is held to the reference.
std::vector<const fw::ResampleRows*> AllRows() {
  // The plain loops always run; the AVX2 loops are added only when Avx2ResampleRows returns a set.
  std::vector<const fw::ResampleRows*> rows{&fw::PlainResampleRows()};
  if (fw::Avx2ResampleRows() != nullptr) rows.push_back(fw::Avx2ResampleRows());
  return rows;
}

Picture EngineResult(const Picture& source, bool alpha, int width, int height, const Filter& filter,
                     const fw::ResampleRows& rows) {
  CMemBitmap in, out;
  PutPicture(source, in, alpha);
  fw::ResampleInto(in, out, width, height, filter.Engine(), rows);
  // The result stays 32-bit and keeps the alpha flag of the input.
  EXPECT_EQ(out.BitsPerPixel(), 32);
  EXPECT_EQ(out.HasAlpha(), alpha);
  return PictureOf(out);
}

void ExpectMatchesReference(const Picture& source, int width, int height) {
  for (const Filter& filter : kFilters) {
    // The reference has no alpha flag, so both flag settings must give the same bytes.
    const Picture expected = Resampled(source, width, height, filter.kernel, filter.support);
    for (const fw::ResampleRows* rows : AllRows()) {
      SCOPED_TRACE(testing::Message()
                   << source.width << " x " << source.height << " -> " << width << " x " << height
                   << ", " << filter.name << ", " << rows->name);
      for (const bool alpha : {false, true})
        EXPECT_EQ(EngineResult(source, alpha, width, height, filter, *rows), expected);
    }
  }
}

TEST(ResizeOperationTest, MatchesTheFormulaOnATableOfSizes) {
  struct Case {
    const char* name;
    int sourceWidth, sourceHeight, width, height;
  };
  const Case cases[] = {
      {"same size", 5, 4, 5, 4},
      {"width only", 9, 4, 5, 4},
      {"height only", 6, 7, 6, 3},
      {"enlarging 2 -> 4", 2, 2, 4, 4},
      {"enlarging 2 -> 8", 2, 2, 8, 8},
      {"reducing by 2", 8, 6, 4, 3},
      {"reducing by 3", 12, 9, 4, 3},
      {"reducing by 2.5", 10, 15, 4, 6},
      {"reducing one way, enlarging the other", 17, 10, 10, 13},
      {"1-pixel source", 1, 1, 5, 3},
      {"1-pixel-wide source", 1, 7, 3, 2},
      {"1-pixel target", 9, 7, 1, 1},
      {"1-pixel-high target", 9, 7, 6, 1},
      {"long windows", 300, 2, 7, 2},
      {"odd widths for the vector loops", 37, 5, 53, 9},
  };
  // A fixed seed, so that a failure reproduces.
  std::mt19937 random(20240611);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectMatchesReference(RandomPicture(c.sourceWidth, c.sourceHeight, random), c.width, c.height);
  }
}

TEST(ResizeOperationTest, MatchesTheFormulaOnRandomSizes) {
  std::mt19937 random(7);
  // Forty random cases, each side from 1 to 40 pixels, so each direction shrinks or enlarges
  // independently.
  std::uniform_int_distribution<int> size(1, 40);
  for (int i = 0; i < 40; ++i) {
    const int sourceWidth = size(random), sourceHeight = size(random);
    const int width = size(random), height = size(random);
    ExpectMatchesReference(RandomPicture(sourceWidth, sourceHeight, random), width, height);
  }
}

TEST(ResizeOperationTest, KnownRowsAtTheEdges) {
  // Worked by hand from the formula: destination i reads source position i * S / D, edges
  // aligned, no half-pixel offset.
  struct Case {
    const char* name;
    Filter filter;
    std::vector<uint8_t> source;
    std::vector<uint8_t> expected;
  };
  // Triangle 2 -> 4 at 0.5 gives 10 times 0.5 plus 21 times 0.5 = 15.5, and adding 0.5 truncates
  // to 16; for triangle 9 -> 1 the weights sum to 45, and 90 times 9 / 45 = 18.
  const Case cases[] = {
      // Positions 0, 0.5, 1, 1.5; the last is clamped to source 1 alone.
      {"triangle 2 -> 4", kFilters[0], {10, 21}, {10, 16, 21, 21}},
      // Positions 0 ... 1.75 in quarters; 1.75 is 0.75 from source 1, beyond the support.
      {"sinc 2 -> 8", kFilters[1], {10, 21}, {10, 10, 16, 21, 21, 21, 21, 0}},
      // Tents of half-width 2 at positions 0 and 2: weights 2/3, 1/3 and 1/4, 1/2, 1/4.
      {"triangle 4 -> 2", kFilters[0], {0, 30, 60, 90}, {10, 60}},
      // One tent over all nine: weights 9 : 8 : ... : 1.
      {"triangle 9 -> 1", kFilters[0], {90, 0, 0, 0, 0, 0, 0, 0, 0}, {18}},
  };
  for (const Case& c : cases) {
    for (const fw::ResampleRows* rows : AllRows()) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << rows->name);
      // Every byte of a GreyRow pixel holds the same value, so channel 0 stands for all four, and
      // the row length confirms four bytes per pixel.
      const Picture result =
          EngineResult(GreyRow(c.source), true, int(c.expected.size()), 1, c.filter, *rows);
      EXPECT_EQ(FirstChannel(result, 0), c.expected);
      EXPECT_EQ(result.rows[0].size(), 4 * c.expected.size());
    }
  }
}

TEST(ResizeOperationTest, SameSizeAndFourEqualBytesStayAsTheyAre) {
  std::mt19937 random(3);
  const Picture source = RandomPicture(6, 5, random);
  Picture grey = RandomPicture(7, 6, random);
  // Copies each pixel's first byte over its other three.
  for (auto& row : grey.rows)
    for (size_t i = 0; i < row.size(); ++i) row[i] = row[i / 4 * 4];
  for (const Filter& filter : {kFilters[0], kFilters[1]}) {
    for (const fw::ResampleRows* rows : AllRows()) {
      SCOPED_TRACE(testing::Message() << filter.name << ", " << rows->name);
      // At the same size both filters keep one tap of weight 1 per position, so the picture comes
      // back unchanged.
      EXPECT_EQ(EngineResult(source, false, 6, 5, filter, *rows), source);
      // Alpha is filtered like the colour bytes, also with the alpha flag clear.
      const Picture result = EngineResult(grey, false, 4, 9, filter, *rows);
      // Equal inputs in all four channels meet equal weights, so the four bytes of each output
      // pixel stay equal.
      for (const auto& row : result.rows)
        for (size_t i = 0; i < row.size(); ++i) EXPECT_EQ(row[i], row[i / 4 * 4]) << i;
    }
  }
}

TEST(ResizeOperationTest, ContributionsOfEnlarging2To4) {
  // Four destination positions from two source pixels; the window is 2 times ceil(1) + 1 = 3.
  const CContribList list(4, 2, {Shape::kTriangle, 1.0});
  EXPECT_EQ(list.WindowSize(), 3);
  ASSERT_EQ(list.Count(), 4);
  // Source weights of each destination position, zeros dropped or padded.
  const double expected[4][2] = {{1, 0}, {0.5, 0.5}, {0, 1}, {0, 1}};
  for (int32_t i = 0; i < 4; ++i) {
    double weights[2] = {0, 0};
    // Taps from First(i) onward are summed per source index, so padded zero taps and the window's
    // layout do not matter, only that every tap stays inside the source.
    for (int32_t t = 0; t < list.Taps(); ++t) {
      ASSERT_GE(list.First(i) + t, 0);
      ASSERT_LT(list.First(i) + t, 2);
      weights[list.First(i) + t] += list.Weights(i)[t];
    }
    EXPECT_EQ(weights[0], expected[i][0]) << i;
    EXPECT_EQ(weights[1], expected[i][1]) << i;
  }
  EXPECT_FALSE(list.IsIdentity());
  // Equal sizes make the list an identity for either filter.
  EXPECT_TRUE(CContribList(5, 5, {Shape::kTriangle, 1.0}).IsIdentity());
  EXPECT_TRUE(CContribList(5, 5, {Shape::kHammingSinc, 0.5}).IsIdentity());
}

TEST(ResizeOperationTest, OperationsRunInPlaceAndIntoEveryKind) {
  std::mt19937 random(11);
  const Picture source = RandomPicture(23, 17, random);
  // The expected results are the triangle of support 1 for CResizeOperation and the sinc of
  // support 0.5 for CFastResizeOperation.
  const Picture triangle = Resampled(source, 9, 30, Kernel::kTriangle, 1.0);
  const Picture sinc = Resampled(source, 9, 30, Kernel::kHammingSinc, 0.5);
  for (const Kind kind : kAllKinds) {
    SCOPED_TRACE(KindName(kind));
    const auto picture = MakeBitmap(kind);
    PutPicture(source, *picture, true);
    const int32_t locks = picture->LockCount();
    // In place, the picture becomes the resized one and keeps both its alpha flag and its lock
    // count.
    CResizeOperation(9, 30).RunInPlace(*picture);
    EXPECT_EQ(PictureOf(*picture), triangle);
    EXPECT_TRUE(picture->HasAlpha());
    EXPECT_EQ(picture->LockCount(), locks);

    PutPicture(source, *picture, false);
    const auto destination = MakeBitmap(kind);
    CFastResizeOperation(9, 30, 0.5).RunInto(*picture, *destination);
    EXPECT_EQ(PictureOf(*destination), sinc);
    EXPECT_FALSE(destination->HasAlpha());
    // Running into another bitmap leaves the source as it was.
    EXPECT_EQ(PictureOf(*picture), source);

    // With one bitmap as both source and destination, the result matches resizing into another.
    CFastResizeOperation(9, 30, 0.5).RunInto(*picture, *picture);
    EXPECT_EQ(PictureOf(*picture), sinc);
  }
}

TEST(ResizeOperationTest, RefusesSizesItCannotMake) {
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    int sourceWidth, sourceHeight, sourceBpp;
    int32_t width, height;
    double support;
    int32_t code;
  };
  const Case cases[] = {
      {"negative width", 4, 4, 32, -1, 10, 0.5, ERR_INTERNAL},
      {"negative height", 4, 4, 32, 10, -5, 0.5, ERR_INTERNAL},
      {"zero width", 4, 4, 32, 0, 10, 0.5, ERR_INTERNAL},
      {"most negative sizes", 4, 4, 32, std::numeric_limits<int32_t>::min(), -1, 0.5, ERR_INTERNAL},
      {"beyond the pixel limit", 4, 4, 32, 20000, 20000, 0.5, ERR_IMAGE_TOO_LARGE},
      {"largest sizes", 4, 4, 32, kMax, kMax, 0.5, ERR_IMAGE_TOO_LARGE},
      // The destination fits, but source height x target width does not.
      {"intermediate beyond the limit", 1, 20000, 32, 20000, 1, 0.5, ERR_IMAGE_TOO_LARGE},
      {"8-bit source", 4, 4, 8, 2, 2, 0.5, ERR_UNSUPPORTED_FORMAT},
      {"1-bit source", 9, 4, 1, 2, 2, 0.5, ERR_UNSUPPORTED_FORMAT},
      {"empty source", 0, 4, 32, 2, 2, 0.5, ERR_INTERNAL},
      {"negative support", 4, 4, 32, 2, 2, -0.5, ERR_INTERNAL},
      {"support not a number", 4, 4, 32, 2, 2, std::nan(""), ERR_INTERNAL},
      {"infinite support", 4, 4, 32, 2, 2, HUGE_VAL, ERR_INTERNAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMemBitmap picture;
    picture.Create(c.sourceWidth, c.sourceHeight, c.sourceBpp, false);
    FillPattern(picture, 9);
    const Snapshot before = TakeSnapshot(picture);
    // CResizeOperation takes no support, so it runs only for cases whose support is valid; the
    // support cases exercise the fast resize alone.
    const bool triangleToo = std::isfinite(c.support) && c.support >= 0;
    if (triangleToo) {
      try {
        CResizeOperation(c.width, c.height).RunInPlace(picture);
        ADD_FAILURE() << "no exception";
      } catch (const CTextException& e) {
        EXPECT_EQ(e.GetCode(), c.code);
      }
      // A refused in-place resize leaves every byte and setting of the picture as before.
      ExpectSameSnapshot(TakeSnapshot(picture), before);
    }
    CPackedDibBitmap destination;
    // The destination is a different bitmap kind, starts empty and must stay that way when the
    // resize is refused.
    const Snapshot untouched = TakeSnapshot(destination);
    try {
      CFastResizeOperation(c.width, c.height, c.support).RunInto(picture, destination);
      ADD_FAILURE() << "no exception";
    } catch (const CTextException& e) {
      EXPECT_EQ(e.GetCode(), c.code);
    }
    ExpectSameSnapshot(TakeSnapshot(destination), untouched);
    // No lock is left held after the throw.
    EXPECT_EQ(picture.LockCount(), 0);
  }
}

TEST(ResizeOperationTest, RefusesWeightsBeyondTheLimit) {
  // 2^28 positions, each with a weight and a first index, would take 3 GiB: refused before
  // anything is allocated.
  try {
    // A one-pixel source with 2^28 destination positions.
    CContribList(1 << 28, 1, {Shape::kTriangle, 1.0});
    ADD_FAILURE() << "no exception";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_IMAGE_TOO_LARGE);
  }
}

}  // namespace
}  // namespace bitmap_test
