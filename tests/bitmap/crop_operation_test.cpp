/*
 * Tests CCropOperation on every bitmap kind. A valid rectangle must match the Cropped reference
 * result, both when written into a separate destination and when applied in place. Rectangles that
 * are empty, reversed or out of bounds, as well as 1-bit and 4-bit pictures, must be refused with
 * the listed error code.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "bitmap/crop_operation.h"
#include "bitmap_test_util.h"
#include "core/error_codes.h"
#include "core/text_exception.h"
#include "reference_operations.h"

namespace bitmap_test {
namespace {

TEST(CropOperationTest, CopiesTheRectangle) {
  struct Case {
    const char* name;
    int width, height, bpp;
    // right and bottom are exclusive: the whole 7 x 5 picture is 0, 7, 0, 5, and the single pixel
    // at (10, 10) is 10, 11, 10, 11.
    int left, right, top, bottom;
  };
  const Case cases[] = {
      {"whole picture", 7, 5, 32, 0, 7, 0, 5},
      {"one pixel", 12, 12, 32, 10, 11, 10, 11},
      {"inner rectangle", 9, 8, 32, 2, 7, 1, 4},
      {"bottom-right corner", 9, 8, 32, 5, 9, 6, 8},
      {"8-bit whole picture", 6, 3, 8, 0, 6, 0, 3},
      {"8-bit inner rectangle", 11, 6, 8, 3, 10, 2, 5},
  };
  for (const Kind kind : kAllKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << KindName(kind) << ", " << c.name);
      const auto picture = MakeBitmap(kind, c.width, c.height, c.bpp, true);
      FillPattern(*picture, c.left + c.top);
      const Picture source = PictureOf(*picture);
      const Snapshot before = TakeSnapshot(*picture);
      const Picture expected = Cropped(source, c.left, c.right, c.top, c.bottom);

      const auto destination = MakeBitmap(kind);
      // RunInto runs before RunInPlace, since RunInPlace replaces the picture, and both must
      // produce the same expected result from the unmodified source.
      CCropOperation(c.left, c.right, c.top, c.bottom).RunInto(*picture, *destination);
      EXPECT_EQ(PictureOf(*destination), expected);
      EXPECT_TRUE(destination->HasAlpha());
      // An 8-bit result keeps the colour table its indexes refer to.
      EXPECT_EQ(TakeSnapshot(*destination).palette, before.palette);

      CCropOperation(c.left, c.right, c.top, c.bottom).RunInPlace(*picture);
      EXPECT_EQ(PictureOf(*picture), expected);
      EXPECT_EQ(TakeSnapshot(*picture).palette, before.palette);
    }
  }
}

TEST(CropOperationTest, RefusesRectanglesOutsideThePicture) {
  struct Case {
    const char* name;
    int bpp;
    int left, right, top, bottom;
    int32_t code;
  };
  // The picture is 10 x 8.
  const Case cases[] = {
      {"empty width", 32, 5, 5, 0, 8, ERR_INTERNAL},
      {"empty height", 32, 0, 10, 3, 3, ERR_INTERNAL},
      {"reversed", 32, 6, 2, 0, 8, ERR_INTERNAL},
      {"one column too wide", 32, 0, 11, 0, 8, ERR_INTERNAL},
      {"one row too high", 32, 0, 10, 0, 9, ERR_INTERNAL},
      {"negative left", 32, -1, 4, 0, 8, ERR_INTERNAL},
      {"negative top", 32, 0, 4, -3, 2, ERR_INTERNAL},
      {"1-bit picture", 1, 0, 4, 0, 4, ERR_UNSUPPORTED_FORMAT},
      {"4-bit picture", 4, 0, 4, 0, 4, ERR_UNSUPPORTED_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMemBitmap picture;
    // The rectangles are judged against this 10 x 8 picture; the 1-bit and 4-bit cases use a
    // rectangle that fits, so their refusal comes from the depth alone.
    picture.Create(10, 8, c.bpp, false);
    FillPattern(picture, 2);
    ExpectRefusedInPlace(CCropOperation(c.left, c.right, c.top, c.bottom), picture, c.code);
  }
}

}  // namespace
}  // namespace bitmap_test
