/*
 * Tests the shape of bitmaps after construction and after Create. It covers the default 16 x 16
 * 8-bit size, zeroed pixels, the grey colour table ramp, and row strides with and without 4-byte
 * padding. It also covers total storage size, the limits Create enforces and the byte order of
 * 32-bit pixels. Each check runs across the bitmap kinds, with IsPadded choosing which expected
 * value applies.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "bitmap_test_util.h"
#include "core/text_exception.h"

namespace bitmap_test {
namespace {

using Entry = std::array<uint8_t, 4>;

Entry PaletteEntry(const CImageBitmap& bitmap, int index) {
  const uint8_t* entry = bitmap.Palette() + 4 * index;
  return {entry[0], entry[1], entry[2], entry[3]};
}

TEST(BitmapGeometryTest, FreshBitmapIsGrey16x16At8Bits) {
  for (const Kind kind : {Kind::kMem, Kind::kPackedDib}) {
    SCOPED_TRACE(KindName(kind));
    const auto bitmap = MakeBitmap(kind);
    EXPECT_EQ(bitmap->Width(), 16);
    EXPECT_EQ(bitmap->Height(), 16);
    EXPECT_EQ(bitmap->BitsPerPixel(), 8);
    EXPECT_FALSE(bitmap->HasAlpha());
    ASSERT_NE(bitmap->Palette(), nullptr);
    for (int i = 0; i < 256; ++i) {
      const auto level = static_cast<uint8_t>(i);
      // Entry i is grey level i with a fourth byte of 255, a ramp from black at 0 to white at 255.
      ASSERT_EQ(PaletteEntry(*bitmap, i), (Entry{level, level, level, 255})) << "entry " << i;
    }
  }
}

TEST(BitmapGeometryTest, CreateGivesZeroPixelsAndGreyRamp) {
  struct Case {
    int bpp;
    int step;  // 255 / (entries - 1)
  };
  const Case cases[] = {{1, 255}, {2, 85}, {4, 17}, {8, 1}};
  for (const Kind kind : kAllKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << KindName(kind) << ", bpp " << c.bpp);
      const auto bitmap = MakeBitmap(kind, 5, 3, c.bpp, false);
      // The pattern is written first, so all-zero rows afterwards show that calling Create on an
      // existing bitmap clears the pixels left from before.
      FillPattern(*bitmap, 9);
      bitmap->Create(5, 3, c.bpp, false);
      for (int32_t y = 0; y < 3; ++y) {
        const std::vector<uint8_t> row(bitmap->Row(y), bitmap->Row(y) + UsedRowBytes(*bitmap));
        EXPECT_EQ(row, std::vector<uint8_t>(UsedRowBytes(*bitmap), 0)) << "row " << y;
      }
      for (int i = 0; i < (1 << c.bpp); ++i) {
        // Level i is step * i, so 2 bits gives 0, 85, 170, 255 and 1 bit gives 0 and 255.
        const auto level = static_cast<uint8_t>(c.step * i);
        ASSERT_EQ(PaletteEntry(*bitmap, i), (Entry{level, level, level, 255})) << "entry " << i;
      }
    }
  }
}

TEST(BitmapGeometryTest, OneBitRampIsBlackAndWhite) {
  for (const Kind kind : kAllKinds) {
    SCOPED_TRACE(KindName(kind));
    const auto bitmap = MakeBitmap(kind, 9, 2, 1, false);
    EXPECT_EQ(PaletteEntry(*bitmap, 0), (Entry{0, 0, 0, 255}));
    EXPECT_EQ(PaletteEntry(*bitmap, 1), (Entry{255, 255, 255, 255}));
  }
}

TEST(BitmapGeometryTest, RowStride) {
  struct Case {
    int32_t width;
    int bpp;
    int32_t unpadded;  // CMemBitmap
    int32_t padded;    // CPackedDibBitmap and CDibBitmap
  };
  // The unpadded stride is width * bpp / 8 rounded up, and the padded stride rounds that up to a
  // multiple of 4: width 9 at 1 bit is 2 bytes padded to 4, and width 5 at 24 bits is 15 padded to
  // 16.
  const Case cases[] = {
      {9, 1, 2, 4}, {8, 1, 1, 4}, {1, 1, 1, 4},    {33, 1, 5, 8},   {3, 4, 2, 4},
      {5, 8, 5, 8}, {4, 8, 4, 4}, {13, 8, 13, 16}, {5, 24, 15, 16}, {3, 32, 12, 12},
  };
  for (const Kind kind : kAllKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << KindName(kind) << ", width " << c.width << ", bpp " << c.bpp);
      const auto bitmap = MakeBitmap(kind, c.width, 2, c.bpp, false);
      EXPECT_EQ(bitmap->RowStride(), IsPadded(kind) ? c.padded : c.unpadded);
    }
  }
}

TEST(BitmapGeometryTest, StorageSize) {
  struct Case {
    int32_t width;
    int32_t height;
    int bpp;
    int64_t mem;  // stride * height + colour table + 88
    int64_t dib;  // stride * height + 40 + colour table + 48
  };
  // For 9 x 3 at 1 bit, mem is 2 * 3 + 8 for two table entries + 88 = 102, and dib is 4 * 3 + 40 +
  // 8 + 48 = 108. The 32-bit cases add no table, so 3 x 4 gives 48 + 88 = 136 either way.
  const Case cases[] = {
      {9, 3, 1, 102, 108},     {9, 5, 4, 177, 192},  {5, 2, 8, 1122, 1128},
      {16, 16, 8, 1368, 1368}, {3, 2, 24, 106, 112}, {3, 4, 32, 136, 136},
  };
  for (const Kind kind : kAllKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << KindName(kind) << ", " << c.width << " x " << c.height << " at " << c.bpp);
      const auto bitmap = MakeBitmap(kind, c.width, c.height, c.bpp, false);
      EXPECT_EQ(bitmap->StorageSize(), IsPadded(kind) ? c.dib : c.mem);
    }
  }
}

TEST(BitmapGeometryTest, CreateRefusesImpossibleGeometry) {
  struct Case {
    int32_t width;
    int32_t height;
    int bpp;
    int32_t code;
  };
  // The first five cases exceed 16384 * 16384 = 268435456 pixels, in one case by a single pixel
  // (268435457 x 1). The rest have a negative side or a depth of 3 or 0, and each carries the code
  // Create is expected to throw.
  const Case cases[] = {
      {16385, 16385, 8, 9}, {16385, 16385, 32, 9},  {16385, 16384, 1, 9},
      {268435457, 1, 1, 9}, {2147483647, 1, 32, 9}, {-1, 4, 8, 1},
      {4, -1, 8, 1},        {4, 4, 3, 7},           {4, 4, 0, 7},
  };
  for (const Kind kind : kAllKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << KindName(kind) << ", " << c.width << " x " << c.height << " at " << c.bpp);
      const auto bitmap = MakeBitmap(kind);
      try {
        bitmap->Create(c.width, c.height, c.bpp, false);
        ADD_FAILURE() << "Create succeeded";
      } catch (const CTextException& error) {
        EXPECT_EQ(error.GetCode(), c.code);
      }
      // A refused Create leaves the bitmap at 0 x 0, and the next Create on it must still succeed.
      EXPECT_EQ(bitmap->Width(), 0);
      EXPECT_EQ(bitmap->Height(), 0);
      bitmap->Create(2, 2, 8, false);
      EXPECT_EQ(bitmap->Width(), 2);
    }
  }
}

TEST(BitmapGeometryTest, CreateAcceptsTheLargestPixelCount) {
  for (const Kind kind : kAllKinds) {
    SCOPED_TRACE(KindName(kind));
    const auto bitmap = MakeBitmap(kind);
    bitmap->Create(16384, 16384, 1, false);  // 268435456 pixels
    EXPECT_EQ(bitmap->Width(), 16384);
    EXPECT_EQ(bitmap->Height(), 16384);
    // At 1 bit a 16384-pixel row is 2048 bytes, so byte 2047 of row 16383 is the final pixel byte.
    bitmap->Row(16383)[2047] = 0xFF;  // the last pixel byte exists
  }
}

TEST(BitmapGeometryTest, PixelsAreBlueGreenRedAlphaBytes) {
  for (const Kind kind : kAllKinds) {
    SCOPED_TRACE(KindName(kind));
    const auto bitmap = MakeBitmap(kind, 3, 2, 32, true);
    bitmap->SetPixel(2, 1, 0x44332211u);
    // x = 2 at four bytes per pixel starts at byte 8 of the row.
    const uint8_t* pixel = bitmap->Row(1) + 8;
    EXPECT_EQ(pixel[0], 0x11);  // blue
    EXPECT_EQ(pixel[1], 0x22);  // green
    EXPECT_EQ(pixel[2], 0x33);  // red
    EXPECT_EQ(pixel[3], 0x44);  // alpha
    // GetPixel reads the same four bytes back as one value, with blue lowest and alpha highest.
    EXPECT_EQ(bitmap->GetPixel(2, 1), 0x44332211u);

    uint8_t* other = bitmap->Row(0) + 4;
    other[0] = 0xA1;
    other[1] = 0xB2;
    other[2] = 0xC3;
    other[3] = 0xD4;
    EXPECT_EQ(bitmap->GetPixel(1, 0), 0xD4C3B2A1u);
    // Pixel (0, 0) was never written, so it still holds the zeros Create gave it.
    EXPECT_EQ(bitmap->GetPixel(0, 0), 0u);
  }
}

}  // namespace
}  // namespace bitmap_test
