/*
 * Tests CBlendOperation, which mixes a 32-bit source over a 32-bit destination at an offset and
 * opacity. Solid builds uniform pictures, so each case checks every pixel against one expected
 * value. The cases pin the truncating single-precision formula, the separation of blue, green and
 * red, the untouched destination alpha, and the clipping of a source placed partly or wholly off
 * the destination. Other depths are refused with ERR_UNSUPPORTED_FORMAT, and running in place
 * alone changes nothing.
 */
#include "bitmap/blend_operation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bitmap_test_util.h"
#include "core/error_codes.h"
#include "core/text_exception.h"

namespace bitmap_test {
namespace {

// A 32-bit picture whose every pixel is the bytes blue, green, red, alpha.
std::unique_ptr<CImageBitmap> Solid(Kind kind, int32_t width, int32_t height, uint8_t blue,
                                    uint8_t green, uint8_t red, uint8_t alpha) {
  // Created with alpha; each pixel's four bytes are then written in blue, green, red, alpha order.
  auto bitmap = MakeBitmap(kind, width, height, 32, true);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = bitmap->Row(y) + 4 * x;
      p[0] = blue, p[1] = green, p[2] = red, p[3] = alpha;
    }
  }
  return bitmap;
}

// trunc(a * s) + trunc((1 - a) * d) with a = opacity / 255 in single precision, each product
// rounded to single precision and truncated on its own; the values below were computed with
// Python, emulating single precision through struct.pack("f", ...).
struct BlendCase {
  uint8_t opacity, source, destination, expected;
};

TEST(BlendOperationTest, MixesEachChannelByTheFormula) {
  // For opacity 128, a is about 0.50196. 200 times a is 100.39, cut to 100, and 100 times 0.49804
  // is 49.80, cut to 49, giving 149.
  const BlendCase cases[] = {{128, 200, 100, 149},  // not the rounded mix, 150
                             {255, 200, 100, 200}, {0, 200, 100, 100}, {128, 255, 255, 254},
                             {200, 13, 250, 63},   {77, 99, 3, 31},    {254, 0, 255, 0},
                             {1, 255, 0, 1}};
  for (const Kind kind : kAllKinds) {
    for (const BlendCase& c : cases) {
      SCOPED_TRACE(testing::Message() << KindName(kind) << ", opacity " << int(c.opacity) << ", "
                                      << int(c.source) << " over " << int(c.destination));
      // Source and destination carry different alpha bytes, so the check below shows the
      // destination's alpha was kept.
      const auto source = Solid(kind, 3, 2, c.source, c.source, c.source, 0x11);
      const auto destination = Solid(kind, 3, 2, c.destination, c.destination, c.destination, 0x77);
      CBlendOperation(0, 0, c.opacity).Blend(*source, *destination);
      for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
          const uint8_t* p = destination->Row(y) + 4 * x;
          EXPECT_EQ(p[0], c.expected);
          EXPECT_EQ(p[1], c.expected);
          EXPECT_EQ(p[2], c.expected);
          EXPECT_EQ(p[3], 0x77);  // alpha untouched
        }
      }
    }
  }
}

TEST(BlendOperationTest, KeepsTheChannelsApart) {
  const auto source = Solid(Kind::kMem, 1, 1, 1, 2, 3, 4);
  const auto destination = Solid(Kind::kMem, 1, 1, 50, 60, 70, 80);
  // At full opacity the result is the source's colour, so distinct values per channel would expose
  // any swapped channel; alpha stays 80.
  CBlendOperation(0, 0, 255).Blend(*source, *destination);
  const uint8_t* p = destination->Row(0);
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{1, 2, 3, 80}));
}

TEST(BlendOperationTest, PlacesTheSourceAndCutsWhatLiesOutside) {
  struct Placement {
    int32_t left, top;
  };
  // The placements cover partial overlaps on each side, a source wholly to the right (left 9) and
  // one wholly above (top -5 covers rows -5 to -2).
  for (const Placement at :
       {Placement{2, 1}, Placement{-1, -2}, Placement{3, 3}, Placement{9, 0}, Placement{0, -5}}) {
    SCOPED_TRACE(testing::Message() << at.left << ", " << at.top);
    const auto source = Solid(Kind::kMem, 3, 4, 200, 200, 200, 0);
    const auto destination = Solid(Kind::kMem, 5, 4, 10, 10, 10, 0xFF);
    CBlendOperation(at.left, at.top, 255).Blend(*source, *destination);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 5; ++x) {
        // A pixel is covered when it lies in the 3 by 4 source rectangle at left, top. Covered
        // pixels become 200 at full opacity, and the rest keep 10.
        const bool covered = x >= at.left && x < at.left + 3 && y >= at.top && y < at.top + 4;
        EXPECT_EQ(destination->Row(y)[4 * x], covered ? 200 : 10) << x << ", " << y;
        EXPECT_EQ(destination->Row(y)[4 * x + 3], 0xFF);
      }
    }
  }
}

TEST(BlendOperationTest, RefusesOtherDepthsAndRunningOnOnePicture) {
  const auto source = Solid(Kind::kMem, 2, 2, 200, 200, 200, 0);
  const auto grey = MakeBitmap(Kind::kMem, 2, 2, 8, false);
  try {
    CBlendOperation(0, 0, 255).Blend(*source, *grey);
    FAIL() << "an 8-bit destination was blended";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_UNSUPPORTED_FORMAT);
  }
  // With the roles swapped, an 8-bit source is refused too, and the 32-bit picture keeps its first
  // byte.
  EXPECT_THROW(CBlendOperation(0, 0, 255).Blend(*grey, *source), CTextException);
  EXPECT_EQ(source->Row(0)[0], 200);

  // Alone, the operation has nothing to mix in: the picture stays as it is.
  CBlendOperation(0, 0, 255).RunInPlace(*source);
  EXPECT_EQ(source->Width(), 2);
  EXPECT_EQ(source->BitsPerPixel(), 32);
  EXPECT_EQ(source->Row(1)[4], 200);
}

}  // namespace
}  // namespace bitmap_test
