/*
 * Tests CFlipOperation against the Flipped reference for every combination of horizontal and
 * vertical mirroring, including sizes one pixel wide or one pixel high. Each flip is checked both
 * into a separate destination and in place. A hand-built picture confirms that flipping both ways
 * moves each pixel to the opposite corner without losing or duplicating any. An 8-bit picture must
 * be refused and left untouched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "bitmap/flip_operation.h"
#include "bitmap_test_util.h"
#include "core/error_codes.h"
#include "core/text_exception.h"
#include "reference_operations.h"

namespace bitmap_test {
namespace {

TEST(FlipOperationTest, MirrorsAsAsked) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 1}, {5, 3}, {4, 6}, {1, 7}, {9, 1}};
  for (const Kind kind : kAllKinds) {
    for (const Size size : sizes) {
      for (const bool horizontally : {false, true}) {
        for (const bool vertically : {false, true}) {
          SCOPED_TRACE(testing::Message() << KindName(kind) << ", " << size.width << " x "
                                          << size.height << ", " << horizontally << vertically);
          const auto picture = MakeBitmap(kind, size.width, size.height, 32, false);
          FillPattern(*picture, size.width);
          const Picture source = PictureOf(*picture);
          const Picture expected = Flipped(source, horizontally, vertically);

          const auto destination = MakeBitmap(kind);
          CFlipOperation(horizontally, vertically).RunInto(*picture, *destination);
          EXPECT_EQ(PictureOf(*destination), expected);
          EXPECT_FALSE(destination->HasAlpha());
          CFlipOperation(horizontally, vertically).RunInPlace(*picture);
          EXPECT_EQ(PictureOf(*picture), expected);
        }
      }
    }
  }
}

TEST(FlipOperationTest, BothWaysSwapsOppositeCorners) {
  CMemBitmap picture;
  picture.Create(6, 4, 32, true);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) picture.SetPixel(x, y, uint32_t(0x01000000 * (10 * y + x) + x));
  CFlipOperation(true, true).RunInPlace(picture);
  ASSERT_EQ(picture.Width(), 6);
  ASSERT_EQ(picture.Height(), 4);
  EXPECT_TRUE(picture.HasAlpha());
  // Flipping both ways sends (x, y) to (5 - x, 3 - y), so the two corner values trade places.
  EXPECT_EQ(picture.GetPixel(5, 3), 0x00000000u);
  EXPECT_EQ(picture.GetPixel(0, 0), 0x01000000u * 35 + 5);
  std::set<uint32_t> seen;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) seen.insert(picture.GetPixel(x, y));
  // Finding 24 distinct values across 24 pixels shows the flip is a permutation, with no pixel
  // lost or written twice.
  EXPECT_EQ(seen.size(), 24u);
}

TEST(FlipOperationTest, RefusesPicturesBelow32Bits) {
  CMemBitmap picture;
  picture.Create(5, 5, 8, false);
  FillPattern(picture, 1);
  const Snapshot before = TakeSnapshot(picture);
  try {
    CFlipOperation(true, false).RunInPlace(picture);
    ADD_FAILURE() << "no exception";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_UNSUPPORTED_FORMAT);
  }
  // A refused flip must leave the pixels and colour table as they were.
  ExpectSameSnapshot(TakeSnapshot(picture), before);
}

}  // namespace
}  // namespace bitmap_test
