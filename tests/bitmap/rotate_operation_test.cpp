/*
 * Checks the rotate operation by turning small pictures whose pixels are numbered or random and
 * comparing the outcome with known boxes and with the reference `Rotated`. The `Rotate` helper
 * loads a picture with alpha into a memory bitmap, turns it in place, checks that alpha is kept
 * and no lock is left open, and reads the result back. Further tests cover every bitmap kind and
 * the inputs that are refused with an error code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include "bitmap/rotate_operation.h"
#include "bitmap_test_util.h"
#include "core/error_codes.h"
#include "core/text_exception.h"
#include "reference_operations.h"

namespace bitmap_test {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr uint32_t kBackground = 0x80112233;  // alpha 0x80, red 0x11, green 0x22, blue 0x33

// Pixel (x, y) holds x, y, 100 + x + y, 200 (blue, green, red, alpha), so each is told apart.
Picture Numbered(int width, int height) {
  Picture picture = Blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Bytes wrap at 256, so pixels stay distinct only for sizes up to 256; the pictures used
      // here are far smaller.
      picture.At(x, y, 0) = uint8_t(x);
      picture.At(x, y, 1) = uint8_t(y);
      picture.At(x, y, 2) = uint8_t(100 + x + y);
      picture.At(x, y, 3) = 200;
    }
  }
  return picture;
}

Picture Rotate(const Picture& source, double angle, uint32_t background = kBackground) {
  CMemBitmap bitmap;
  // The source is stored with alpha, so the check below shows that turning in place keeps the
  // alpha flag.
  PutPicture(source, bitmap, true);
  CRotateOperation(angle, background).RunInPlace(bitmap);
  EXPECT_TRUE(bitmap.HasAlpha());
  // A zero lock count means every lock taken on the bitmap during the run was released.
  EXPECT_EQ(bitmap.LockCount(), 0);
  return PictureOf(bitmap);
}

TEST(RotateOperationTest, KnownTurns) {
  const Picture wide = Numbered(3, 2);
  // A quarter turn counter-clockwise: the 2 x 2 box, because the corner (2, 0) maps to y' = -2,
  // which rounds to -1; source column 2 does not appear.
  const Picture quarter = Rotate(wide, kPi / 2);
  ASSERT_EQ(quarter.width, 2);
  ASSERT_EQ(quarter.height, 2);
  EXPECT_EQ(quarter.Pixel(0, 0), wide.Pixel(1, 0));
  EXPECT_EQ(quarter.Pixel(1, 0), wide.Pixel(1, 1));
  EXPECT_EQ(quarter.Pixel(0, 1), wide.Pixel(0, 0));
  EXPECT_EQ(quarter.Pixel(1, 1), wide.Pixel(0, 1));

  // Turning a 3 x 2 picture by half a turn gives a 2 x 1 box holding only the first row, with its
  // two pixels swapped.
  const Picture half = Rotate(wide, kPi);
  ASSERT_EQ(half.width, 2);
  ASSERT_EQ(half.height, 1);
  EXPECT_EQ(half.Pixel(0, 0), wide.Pixel(1, 0));
  EXPECT_EQ(half.Pixel(1, 0), wide.Pixel(0, 0));

  // Small angles move no pixel by half a pixel or more.
  EXPECT_EQ(Rotate(wide, 0), wide);
  EXPECT_EQ(Rotate(Numbered(4, 4), 0.1), Numbered(4, 4));
  // A single pixel maps onto itself at any angle, including negative ones and 10, which is more
  // than a full turn.
  for (const double angle : {0.3, kPi / 4, kPi / 2, 2.0, kPi, -1.0, 10.0})
    EXPECT_EQ(Rotate(Numbered(1, 1), angle), Numbered(1, 1)) << angle;
}

TEST(RotateOperationTest, UncoveredPixelsTakeTheBackgroundWithItsAlpha) {
  // The 9 x 9 square turned by 45 degrees leaves the corners of its bounding box uncovered, so
  // they must hold the whole background value, alpha 0x80 included.
  const Picture turned = Rotate(Numbered(9, 9), kPi / 4);
  const uint32_t corners[] = {turned.Pixel(0, 0), turned.Pixel(turned.width - 1, 0),
                              turned.Pixel(0, turned.height - 1),
                              turned.Pixel(turned.width - 1, turned.height - 1)};
  for (const uint32_t corner : corners) EXPECT_EQ(corner, kBackground);
  // The centre of the box is the centre of the picture, alpha included.
  EXPECT_EQ(turned.Pixel(turned.width / 2, turned.height / 2) >> 24, 200u);
}

TEST(RotateOperationTest, MatchesTheFormula) {
  struct Case {
    int width, height;
    double angle;
  };
  // The cases cover quarter and half turns in both directions, angles beyond a full turn (7.0), an
  // angle close to zero, and single-row and single-column pictures.
  const Case cases[] = {{3, 2, kPi / 2}, {3, 2, kPi},     {3, 2, -kPi / 2}, {5, 3, 3 * kPi / 2},
                        {7, 4, 0.5},     {6, 6, kPi / 4}, {10, 3, -2.5},    {1, 8, 1.0},
                        {8, 1, 2.0},     {4, 4, 0.1},     {13, 7, 7.0},     {2, 2, 1e-9}};
  // The fixed seed makes the random pictures, sizes and angles repeat on every run.
  std::mt19937 random(5);
  std::uniform_int_distribution<int> byte(0, 255);
  auto randomPicture = [&](int width, int height) {
    Picture picture = Blank(width, height);
    for (auto& row : picture.rows)
      for (uint8_t& value : row) value = uint8_t(byte(random));
    return picture;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " by " << c.angle);
    const Picture source = randomPicture(c.width, c.height);
    EXPECT_EQ(Rotate(source, c.angle), Rotated(source, c.angle, kBackground));
  }
  std::uniform_int_distribution<int> size(1, 30);
  std::uniform_real_distribution<double> angle(-7.0, 7.0);
  // Sixty random sizes from 1 to 30 and angles between -7 and 7, using a second background so that
  // its value is also checked.
  for (int i = 0; i < 60; ++i) {
    const int width = size(random), height = size(random);
    const double a = angle(random);
    SCOPED_TRACE(testing::Message() << width << " x " << height << " by " << a);
    const Picture source = randomPicture(width, height);
    EXPECT_EQ(Rotate(source, a, 0xFF00FF00), Rotated(source, a, 0xFF00FF00));
  }
}

TEST(RotateOperationTest, RunsIntoEveryKind) {
  const Picture source = Numbered(11, 5);
  const Picture expected = Rotated(source, 0.7, kBackground);
  for (const Kind kind : kAllKinds) {
    SCOPED_TRACE(KindName(kind));
    const auto picture = MakeBitmap(kind);
    // The source is stored without alpha, so the destination written by RunInto has no alpha
    // either.
    PutPicture(source, *picture, false);
    const auto destination = MakeBitmap(kind);
    CRotateOperation(0.7, kBackground).RunInto(*picture, *destination);
    EXPECT_EQ(PictureOf(*destination), expected);
    EXPECT_FALSE(destination->HasAlpha());
    // Turning the same picture in place still yields the expected result, which shows that RunInto
    // left its source unchanged.
    CRotateOperation(0.7, kBackground).RunInPlace(*picture);
    EXPECT_EQ(PictureOf(*picture), expected);
  }
}

TEST(RotateOperationTest, RefusesWhatItCannotTurn) {
  struct Case {
    const char* name;
    int width, height, bpp;
    double angle;
    int32_t code;
  };
  const Case cases[] = {
      {"8-bit source", 4, 4, 8, 1.0, ERR_UNSUPPORTED_FORMAT},
      {"angle not a number", 4, 4, 32, std::nan(""), ERR_INTERNAL},
      {"infinite angle", 4, 4, 32, -HUGE_VAL, ERR_INTERNAL},
      {"empty source", 0, 3, 32, 1.0, ERR_INTERNAL},
      // A 30000-pixel line turned by 45 degrees spans a box of 4.5e8 pixels.
      {"bounding box beyond the limit", 30000, 1, 32, kPi / 4, ERR_IMAGE_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMemBitmap picture;
    // The 0 x 3 case creates an empty source, and the 8-bit case uses a format the rotation does
    // not accept.
    picture.Create(c.width, c.height, c.bpp, false);
    FillPattern(picture, 4);
    ExpectRefusedInPlace(CRotateOperation(c.angle, 0), picture, c.code);
  }
}

}  // namespace
}  // namespace bitmap_test
