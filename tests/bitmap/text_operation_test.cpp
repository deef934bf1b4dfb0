// Text drawn through the bitmap operation. Liberation Sans ("Arial") at an em of 30 pixels has
// a cell of 27 + 6 = 33 rows and hinted advances "H" 22, "HHHH" 88 (FreeType through PIL, see
// tests/fixtures/fonts/face_units.py), so an opaque run's box is known exactly.
#include "bitmap/text_operation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bitmap_test_util.h"
#include "support/box.h"

namespace bitmap_test {
namespace {

using fwtest::Box;

constexpr uint32_t kWhite = 0xFFFFFFFF;

std::unique_ptr<CImageBitmap> White(Kind kind, int32_t width, int32_t height,
                                    uint32_t pixel = kWhite) {
  auto bitmap = MakeBitmap(kind, width, height, 32, true);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) bitmap->SetPixel(x, y, pixel);
  return bitmap;
}

// The pixels that are no longer `fill`.
Box Changed(const CImageBitmap& bitmap, uint32_t fill = kWhite) {
  Box box{bitmap.Width(), bitmap.Height(), 0, 0};
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      if (bitmap.GetPixel(x, y) == fill) continue;
      box.left = std::min(box.left, x), box.right = std::max(box.right, x + 1);
      box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y + 1);
    }
  }
  return box.right == 0 ? Box{} : box;
}

// Arial at an em of 30, opaque on green, as the component's highlighted text would draw it.
CTextOperation Highlighted(const char* text, int32_t x, int32_t y, int32_t length,
                           int32_t alignment) {
  CTextOperation operation(text, x, y, length, alignment, 0x0000FF, true, 0x00FF00);
  operation.SetFont(0, -30, 0, 0, 400, "Arial", 0, 0, 0);
  return operation;
}

TEST(TextOperationTest, AlignmentPutsTheReferencePointAtTheTop) {
  struct Case {
    int32_t alignment;
    Box box;
  };
  for (const Kind kind : kAllKinds) {
    for (const Case& c : {Case{0, {150, 10, 238, 43}}, Case{1, {106, 10, 194, 43}},
                          Case{2, {62, 10, 150, 43}}, Case{7, {150, 10, 238, 43}}}) {
      SCOPED_TRACE(testing::Message() << KindName(kind) << ", alignment " << c.alignment);
      const auto picture = White(kind, 300, 60);
      Highlighted("HHHH", 150, 10, 4, c.alignment).RunInPlace(*picture);
      EXPECT_EQ(picture->BitsPerPixel(), 32);
      EXPECT_EQ(Changed(*picture), c.box);
      EXPECT_EQ(picture->GetPixel(c.box.left, 10) & 0xFFFFFF, 0x00FF00u);  // green, as a pixel
    }
  }
}

TEST(TextOperationTest, LengthCountsBytesAndNeverSplitsACharacter) {
  struct Case {
    const char* text;
    int32_t length;
    int32_t right;  // of the box, from x = 10; 10 means nothing drawn
  };
  for (const Case& c :
       {Case{"HHHHHHHH", 4, 10 + 88}, Case{"H\xC3\xA9", 2, 10 + 22}, Case{"HH", 100, 10 + 44},
        Case{"HH", 0, 10}, Case{"HH", -3, 10}, Case{nullptr, 4, 10}}) {
    SCOPED_TRACE(testing::Message() << (c.text ? c.text : "(null)") << ", " << c.length);
    const auto picture = White(Kind::kMem, 150, 50);
    Highlighted(c.text, 10, 10, c.length, 0).RunInPlace(*picture);
    if (c.right == 10) {
      EXPECT_EQ(Changed(*picture), Box{});
    } else {
      EXPECT_EQ(Changed(*picture), (Box{10, 10, c.right, 43}));
    }
  }
}

TEST(TextOperationTest, RunIntoLeavesTheSourceAndConvertsToThirtyTwoBits) {
  auto grey = MakeBitmap(Kind::kMem, 150, 50, 8, false);
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 150; ++x) grey->Row(y)[x] = 255;  // white in the grey ramp
  const auto destination = MakeBitmap(Kind::kDib);
  Highlighted("HHHH", 10, 5, 4, 0).RunInto(*grey, *destination);
  EXPECT_EQ(destination->BitsPerPixel(), 32);
  EXPECT_EQ(Changed(*destination, destination->GetPixel(0, 0)), (Box{10, 5, 98, 38}));
  EXPECT_EQ(grey->BitsPerPixel(), 8);
  EXPECT_EQ(grey->Row(10)[20], 255);
}

TEST(TextOperationTest, EscapementTurnsTheLineAndOrientationIsAddedToIt) {
  const auto picture = White(Kind::kMem, 120, 200);
  CTextOperation operation("HHHH", 50, 150, 4, 0, 0, true, 0x00FF00);
  // Escapement 90 degrees, glyphs turned 0 degrees further: a vertical run of upright cells.
  operation.SetFont(0, -30, 900, 0, 400, "Arial", 0, 0, 0);
  operation.RunInPlace(*picture);
  const Box box = Changed(*picture);
  EXPECT_NEAR(box.left, 50, 1);
  EXPECT_NEAR(box.right, 50 + 33, 1);
  EXPECT_NEAR(box.top, 150 - 88, 1);
  EXPECT_NEAR(box.bottom, 150, 1);
}

TEST(TextOperationTest, KeepsAlphaAndDrawsWithANullFace) {
  const auto picture = White(Kind::kMem, 150, 50, 0x40FFFFFF);
  CTextOperation operation("HHHH", 10, 10, 4, 0, 0x000000, false, 0);
  operation.SetFont(0, -30, 0, 0, 700, nullptr, 1, 1, 0);
  operation.RunInPlace(*picture);
  const Box box = Changed(*picture, 0x40FFFFFF);
  EXPECT_GT(box.right, box.left);
  EXPECT_GE(box.top, 10);
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 150; ++x) ASSERT_EQ(picture->GetPixel(x, y) >> 24, 0x40u);
}

}  // namespace
}  // namespace bitmap_test
