#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "decoders/bmp_decoder.h"
#include "decoders/mem_source.h"
#include "support/bmp_builder.h"
#include "support/body_decoder.h"
#include "support/pixels.h"

namespace {

using fwtest::Bgr;
using fwtest::Bgra;
using fwtest::BmpFields;
using fwtest::MakeBmp;
using fwtest::PixelAt;

using BodyDecoder = fwtest::BodyDecoder<CBMPDecoder>;

constexpr auto Decode32 = fwtest::DecodeNew32<CBMPDecoder>;

constexpr Bgra kRed = {0, 0, 255, 255};
constexpr Bgra kGreen = {0, 255, 0, 255};
constexpr Bgra kBlue = {255, 0, 0, 255};
constexpr Bgra kWhite = {255, 255, 255, 255};
constexpr Bgra kBlack = {0, 0, 0, 255};

const std::vector<uint32_t> kFourColours = {Bgr(0, 0, 255), Bgr(0, 255, 0), Bgr(255, 0, 0),
                                            Bgr(255, 255, 255)};

TEST(BMPDecoder, OneBitTakesItsColoursFromThePalette) {
  // 9 x 2, rows bottom-up, 4 bytes each. Palette white-then-black, as ImageMagick writes it.
  BmpFields f{.width = 9, .height = 2, .bitCount = 1};
  const std::vector<uint8_t> rows = {0b10000000, 0b10000000, 0, 0,   // bottom: x 0 and 8 set
                                     0b01111111, 0b01111111, 0, 0};  // top: x 8 clear
  const auto file = MakeBmp(f, {}, {Bgr(255, 255, 255), Bgr(0, 0, 0)}, rows);
  const auto decoded = Decode32(file);
  const CMemBitmap& bitmap = *decoded;
  ASSERT_EQ(bitmap.Width(), 9);
  ASSERT_EQ(bitmap.Height(), 2);
  EXPECT_EQ(PixelAt(bitmap, 0, 1), kBlack);  // set bit = entry 1
  EXPECT_EQ(PixelAt(bitmap, 1, 1), kWhite);
  EXPECT_EQ(PixelAt(bitmap, 8, 1), kBlack);
  EXPECT_EQ(PixelAt(bitmap, 0, 0), kWhite);
  EXPECT_EQ(PixelAt(bitmap, 7, 0), kBlack);
  EXPECT_EQ(PixelAt(bitmap, 8, 0), kWhite);  // the 9th pixel comes from the second byte, MSB

  // Requested at depth 0, the indices and the file's palette are kept.
  CMemBitmap indexed;
  EXPECT_EQ(BodyDecoder().Decode(file, indexed, 0), 8);
  ASSERT_EQ(indexed.BitsPerPixel(), 8);
  EXPECT_EQ(indexed.Row(1)[0], 1);
  EXPECT_EQ(indexed.Row(1)[1], 0);
  EXPECT_EQ(indexed.Palette()[4], 0);  // entry 1 is black
  EXPECT_EQ(indexed.Palette()[0], 255);
}

TEST(BMPDecoder, FourBitOddWidthUsesTheHighNibbleOfTheLastByte) {
  BmpFields f{.width = 3, .height = 1, .bitCount = 4, .colorsUsed = 4};
  const auto decoded = Decode32(MakeBmp(f, {}, kFourColours, {0x01, 0x2F, 0, 0}));
  const CMemBitmap& bitmap = *decoded;
  EXPECT_EQ(PixelAt(bitmap, 0, 0), kRed);
  EXPECT_EQ(PixelAt(bitmap, 1, 0), kGreen);
  EXPECT_EQ(PixelAt(bitmap, 2, 0), kBlue);  // 0x2F: high nibble 2, the low nibble is not a pixel
}

TEST(BMPDecoder, EightBitWithZeroColoursUsedReadsAllTwoHundredFiftySixEntries) {
  std::vector<uint32_t> palette(256, Bgr(1, 2, 3));
  palette[255] = Bgr(9, 8, 7);
  BmpFields f{.width = 2, .height = 1, .bitCount = 8};  // colours used 0
  const auto file = MakeBmp(f, {}, palette, {255, 0, 0, 0});
  ASSERT_EQ(file.size(), 14u + 40 + 1024 + 4);
  const auto decoded = Decode32(file);
  const CMemBitmap& bitmap = *decoded;
  EXPECT_EQ(PixelAt(bitmap, 0, 0), (Bgra{9, 8, 7, 255}));
  EXPECT_EQ(PixelAt(bitmap, 1, 0), (Bgra{1, 2, 3, 255}));
}

TEST(BMPDecoder, IndicesBeyondTheFileColoursAreOpaqueBlack) {
  BmpFields f{.width = 2, .height = 1, .bitCount = 8, .colorsUsed = 1};
  const auto decoded = Decode32(MakeBmp(f, {}, {Bgr(0, 0, 255)}, {0, 200, 0, 0}));
  const CMemBitmap& bitmap = *decoded;
  EXPECT_EQ(PixelAt(bitmap, 0, 0), kRed);
  EXPECT_EQ(PixelAt(bitmap, 1, 0), kBlack);
}

// Each channel of n bits widens to 8 bits by repeating its bits (round(v * 255 / (2^n - 1)) for
// n = 1 to 4), so that white stays white, and an alpha mask gives the pixel its alpha. Expected
// values: ImageMagick and gdk-pixbuf for 5 and 6-bit channels; gdk-pixbuf for 4-bit colour;
// ImageMagick's alpha and 1, 2 and 3-bit values, which it shifts into the top bits (a set 1-bit
// alpha is 128 there, 4-bit 0x8 is 128), widened the same way. Compression 6, which no reader at
// hand takes, carries the alpha mask after a 40-byte header and gives the V4 case's pixels.
TEST(BMPDecoder, SixteenBitFieldsWidenEachChannelToEightBits) {
  struct Case {
    const char* what;
    uint32_t compression;
    uint32_t headerSize;
    std::vector<uint32_t> masks;  // red, green, blue and, where the header holds it, alpha
    std::vector<uint16_t> pixels;
    std::vector<Bgra> expected;
  } cases[] = {
      {"no compression: 5-5-5",
       0,
       40,
       {},
       {0x7C00, 0x4210, 0x7FFF},
       {{0, 0, 255, 255}, {132, 132, 132, 255}, kWhite}},
      {"5-6-5",
       3,
       40,
       {0xF800, 0x07E0, 0x001F},
       {0x07E0, 0x0400, 0xFFFF},
       {{0, 255, 0, 255}, {0, 130, 0, 255}, kWhite}},
      {"X4R4G4B4",
       3,
       40,
       {0x0F00, 0x00F0, 0x000F},
       {0x0F5A, 0x0FFF},
       {{170, 85, 255, 255}, kWhite}},
      {"A4R4G4B4, V5 header",
       3,
       124,
       {0x0F00, 0x00F0, 0x000F, 0xF000},
       {0x8F5A, 0xFFFF},
       {{170, 85, 255, 136}, {255, 255, 255, 255}}},
      {"A4R4G4B4, 56-byte header",
       3,
       56,
       {0x0F00, 0x00F0, 0x000F, 0xF000},
       {0x8F5A, 0x0FFF},
       {{170, 85, 255, 136}, {255, 255, 255, 0}}},
      {"A1R5G5B5, V4 header",
       3,
       108,
       {0x7C00, 0x03E0, 0x001F, 0x8000},
       {0x8000, 0x7FFF},
       {{0, 0, 0, 255}, {255, 255, 255, 0}}},
      {"A1R5G5B5, compression 6",
       6,
       40,
       {0x7C00, 0x03E0, 0x001F, 0x8000},
       {0x8000, 0x7FFF},
       {{0, 0, 0, 255}, {255, 255, 255, 0}}},
      {"2-3-1", 3, 40, {0x30, 0x0E, 0x01}, {0x3F, 0x15}, {kWhite, {255, 73, 85, 255}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> masks;
    for (const uint32_t m : c.masks) fwtest::Put32(masks, m);
    std::vector<uint8_t> row;
    for (const uint16_t v : c.pixels) fwtest::Put16(row, v);
    row.resize((row.size() + 3) / 4 * 4);
    BmpFields f{.width = int32_t(c.pixels.size()),
                .bitCount = 16,
                .compression = c.compression,
                .headerSize = c.headerSize};
    const auto decoded = Decode32(MakeBmp(f, masks, {}, row));
    for (size_t x = 0; x < c.pixels.size(); ++x) {
      EXPECT_EQ(PixelAt(*decoded, int32_t(x), 0), c.expected[x]) << c.what << ", pixel " << x;
    }
    EXPECT_EQ(decoded->HasAlpha(), c.masks.size() == 4) << c.what;
  }
}

TEST(BMPDecoder, TwentyFourBitWidthOneSkipsOnePaddingByte) {
  BmpFields f{.width = 1, .height = 2, .bitCount = 24};
  const auto decoded = Decode32(MakeBmp(f, {}, {}, {1, 2, 3, 0xAA, 4, 5, 6, 0xBB}));
  const CMemBitmap& bitmap = *decoded;
  EXPECT_EQ(PixelAt(bitmap, 0, 1), (Bgra{1, 2, 3, 255}));  // first stored row is the bottom one
  EXPECT_EQ(PixelAt(bitmap, 0, 0), (Bgra{4, 5, 6, 255}));
  EXPECT_FALSE(bitmap.HasAlpha());
}

TEST(BMPDecoder, ThirtyTwoBitRowsWithoutBitFieldsAreCopiedWithTheirFourthByte) {
  BmpFields f{.width = 2, .height = 1, .bitCount = 32};
  const auto decoded = Decode32(MakeBmp(f, {}, {}, {1, 2, 3, 4, 5, 6, 7, 8}));
  const CMemBitmap& bitmap = *decoded;
  EXPECT_EQ(PixelAt(bitmap, 0, 0), (Bgra{1, 2, 3, 4}));
  EXPECT_EQ(PixelAt(bitmap, 1, 0), (Bgra{5, 6, 7, 8}));
}

TEST(BMPDecoder, ThirtyTwoBitFieldsTakeEachChannelFromItsMask) {
  // One pixel per case. Expected values: ImageMagick, Pillow and gdk-pixbuf where they read the
  // layout, else the one of them that does (named); the 1-bit case is arithmetic: a full field of
  // any width is 255.
  struct Case {
    const char* what;
    uint32_t headerSize;
    std::vector<uint32_t> masks;  // red, green, blue and, in headers of 56 bytes and up, alpha
    uint32_t pixel;
    Bgra expected;
  } cases[] = {
      {"red in the top byte, 40-byte header: opaque",
       40,
       {0xFF000000, 0x00FF0000, 0x0000FF00},
       0x11223344,
       {0x33, 0x22, 0x11, 255}},
      {"red in the low byte (ImageMagick, gdk-pixbuf)",
       40,
       {0x000000FF, 0x0000FF00, 0x00FF0000},
       0x11223344,
       {0x22, 0x33, 0x44, 255}},
      {"V5 header, alpha in the top byte",
       124,
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
       0x80112233,
       {0x33, 0x22, 0x11, 0x80}},
      {"V4 header, alpha in the low byte",
       108,
       {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF},
       0x11223344,
       {0x33, 0x22, 0x11, 0x44}},
      {"56-byte header, alpha mask 0: opaque (ImageMagick, gdk-pixbuf)",
       56,
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0},
       0x80112233,
       {0x33, 0x22, 0x11, 255}},
      {"52-byte header has no alpha mask: opaque (gdk-pixbuf)",
       52,
       {0x00FF0000, 0x0000FF00, 0x000000FF},
       0x80112233,
       {0x33, 0x22, 0x11, 255}},
      {"5-bit fields repeat their bits (gdk-pixbuf)",
       40,
       {0x7C00, 0x03E0, 0x001F},
       0x4210,
       {0x84, 0x84, 0x84, 255}},
      {"5-bit white is white (gdk-pixbuf)",
       40,
       {0x7C00, 0x03E0, 0x001F},
       0x7FFF,
       {255, 255, 255, 255}},
      {"4-bit fields with alpha (gdk-pixbuf)",
       124,
       {0x0F00, 0x00F0, 0x000F, 0xF000},
       0x5A3C,
       {0xCC, 0x33, 0xAA, 0x55}},
      {"11-11-10 fields keep their top 8 bits (gdk-pixbuf)",
       40,
       {0xFFE00000, 0x001FFC00, 0x000003FF},
       0x400u << 21 | 0x7FFu << 10 | 1,
       {0, 255, 0x80, 255}},
      {"overlapping masks, empty blue mask (ImageMagick)",
       40,
       {0x00FF0000, 0x00FFFF00, 0},
       0x123456,
       {0, 0x12, 0x12, 255}},
      {"1-bit fields", 40, {1, 2, 4}, 5, {255, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> masks;
    for (const uint32_t m : c.masks) fwtest::Put32(masks, m);
    BmpFields f{.bitCount = 32, .compression = 3, .headerSize = c.headerSize};
    std::vector<uint8_t> row;
    fwtest::Put32(row, c.pixel);
    const auto decoded = Decode32(MakeBmp(f, masks, {}, row));
    EXPECT_EQ(PixelAt(*decoded, 0, 0), c.expected) << c.what;
    // Alpha counts when the file gives it a mask of its own.
    EXPECT_EQ(decoded->HasAlpha(), c.masks.size() == 4 && c.masks[3] != 0) << c.what;
  }
}

TEST(BMPDecoder, TopDownRowsLoadTheRightWayUp) {
  BmpFields f{.width = 1, .height = -2, .bitCount = 24};
  const auto decoded = Decode32(MakeBmp(f, {}, {}, {1, 2, 3, 0, 4, 5, 6, 0}));
  const CMemBitmap& bitmap = *decoded;
  ASSERT_EQ(bitmap.Height(), 2);
  EXPECT_EQ(PixelAt(bitmap, 0, 0), (Bgra{1, 2, 3, 255}));
  EXPECT_EQ(PixelAt(bitmap, 0, 1), (Bgra{4, 5, 6, 255}));
}

TEST(BMPDecoder, LongerHeadersKeepThePaletteAfterTheWholeHeader) {
  BmpFields f{.width = 4, .height = 1, .bitCount = 8, .colorsUsed = 4, .headerSize = 124};
  const auto decoded = Decode32(MakeBmp(f, {}, kFourColours, {0, 1, 2, 3}));
  const CMemBitmap& bitmap = *decoded;
  EXPECT_EQ(PixelAt(bitmap, 0, 0), kRed);
  EXPECT_EQ(PixelAt(bitmap, 3, 0), kWhite);
}

TEST(BMPDecoder, DataOffsetGapIsSkipped) {
  BmpFields f{.width = 1, .height = 1, .bitCount = 24, .dataOffset = 54 + 30};
  EXPECT_EQ(PixelAt(*Decode32(MakeBmp(f, {}, {}, {7, 8, 9, 0})), 0, 0), (Bgra{7, 8, 9, 255}));
}

TEST(BMPDecoder, RLE8RunsAbsoluteRunsAndEarlyEndOfBitmap) {
  // 4 x 3, stored bottom-up. Pixels the stream passes over are palette entry 0, red here
  // (ImageMagick; gdk-pixbuf makes them transparent, Pillow refuses a stream that ends early).
  BmpFields f{.width = 4, .height = 3, .bitCount = 8, .compression = 1, .colorsUsed = 4};
  const std::vector<uint8_t> stream = {
      2, 1,              // two pixels of index 1
      0, 0,              // end of line (the rest of the row stays untouched)
      0, 3, 3, 2, 0, 0,  // absolute run of 3: indices 3, 2, 0; odd, so one pad byte
      1, 1,              // one more pixel of index 1
      0, 1,              // end of bitmap: the top row is never written
  };
  const auto file = MakeBmp(f, {}, kFourColours, stream);
  const auto decoded = Decode32(file);
  const CMemBitmap& bitmap = *decoded;
  EXPECT_EQ(PixelAt(bitmap, 0, 2), kGreen);
  EXPECT_EQ(PixelAt(bitmap, 1, 2), kGreen);
  EXPECT_EQ(PixelAt(bitmap, 2, 2), kRed);
  EXPECT_EQ(PixelAt(bitmap, 3, 2), kRed);
  EXPECT_EQ(PixelAt(bitmap, 0, 1), kWhite);
  EXPECT_EQ(PixelAt(bitmap, 1, 1), kBlue);
  EXPECT_EQ(PixelAt(bitmap, 2, 1), kRed);
  EXPECT_EQ(PixelAt(bitmap, 3, 1), kGreen);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(bitmap, x, 0), kRed);
  EXPECT_FALSE(bitmap.HasAlpha());

  // Kept at 8 bits, the same pixels are index 0.
  CMemBitmap indexed;
  EXPECT_EQ(BodyDecoder().Decode(file, indexed, 0), 8);
  const uint8_t rows[3][4] = {{0, 0, 0, 0}, {3, 2, 0, 1}, {1, 1, 0, 0}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(indexed.Row(y)[x], rows[y][x]) << x << "," << y;
  }
}

TEST(BMPDecoder, RLE4AlternatesNibblesAndPadsAbsoluteRuns) {
  BmpFields f{.width = 5, .height = 2, .bitCount = 4, .compression = 2, .colorsUsed = 4};
  const std::vector<uint8_t> stream = {
      5, 0x12,                       // 1 2 1 2 1
      0, 0,                          // end of line
      0, 5,    0x30, 0x12, 0x30, 0,  // absolute run of 5 pixels: 3 0 1 2 3; 3 bytes, odd, pad
      0, 1,                          // end of bitmap
  };
  const auto decoded = Decode32(MakeBmp(f, {}, kFourColours, stream));
  const CMemBitmap& bitmap = *decoded;
  const Bgra bottom[] = {kGreen, kBlue, kGreen, kBlue, kGreen};
  const Bgra top[] = {kWhite, kRed, kGreen, kBlue, kWhite};
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(PixelAt(bitmap, x, 1), bottom[x]) << x;
    EXPECT_EQ(PixelAt(bitmap, x, 0), top[x]) << x;
  }
}

TEST(BMPDecoder, RLERunsPastTheRowEndAreCut) {
  // 3 x 3 with runs and absolute runs that go past the end of a row. Expected values: gdk-pixbuf
  // (Pillow and ImageMagick carry the rest of an absolute run over into the next row).
  const std::vector<uint8_t> rle8 = {
      5, 1, 0, 0,                          // bottom row: 5 pixels of 1, 3 fit
      0, 5, 3, 2, 1, 0, 3, 0, 2, 0, 0, 0,  // absolute 3 2 1 | 0 3, pad; run dropped whole
      1, 2, 0, 3, 3, 0, 1, 0, 0, 1,        // top row: 2, then absolute 3 0 | 1, pad
  };
  const std::vector<uint8_t> rle4 = {
      5, 0x12, 0,    0,                                // bottom row: 1 2 1 | 2 1
      0, 5,    0x32, 0x10, 0x30, 0,    2, 0x00, 0, 0,  // absolute 3 2 1 | 0 3, 3 bytes so a pad
      1, 0x20, 0,    3,    0x30, 0x10, 0, 1,           // top row: 2, then absolute 3 0 | 1, no pad
  };
  const Bgra top[] = {kBlue, kWhite, kRed};
  const Bgra middle[] = {kWhite, kBlue, kGreen};
  for (const auto& [bitCount, stream] : {std::pair{8, rle8}, std::pair{4, rle4}}) {
    BmpFields f{.width = 3,
                .height = 3,
                .bitCount = uint16_t(bitCount),
                .compression = bitCount == 8 ? 1u : 2u,
                .colorsUsed = 4};
    const auto decoded = Decode32(MakeBmp(f, {}, kFourColours, stream));
    const CMemBitmap& bitmap = *decoded;
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(PixelAt(bitmap, x, 0), top[x]) << bitCount << " bits, x " << x;
      EXPECT_EQ(PixelAt(bitmap, x, 1), middle[x]) << bitCount << " bits, x " << x;
    }
    EXPECT_EQ(PixelAt(bitmap, 0, 2), kGreen) << bitCount;
    EXPECT_EQ(PixelAt(bitmap, 1, 2), bitCount == 8 ? kGreen : kBlue) << bitCount;
    EXPECT_EQ(PixelAt(bitmap, 2, 2), kGreen) << bitCount;
  }
}

TEST(BMPDecoder, RLEStreamThatGoesOnAfterTheLastRowIsIgnored) {
  // Long runs on a 1-pixel row, an end of line on the last row, then more codes, a delta among
  // them (Pillow, ImageMagick and gdk-pixbuf agree).
  BmpFields f{.width = 1, .height = 1, .bitCount = 8, .compression = 1, .colorsUsed = 4};
  const std::vector<uint8_t> stream = {255, 3, 255, 1, 0, 0, 0, 0, 255, 2, 0, 2, 9};
  EXPECT_EQ(PixelAt(*Decode32(MakeBmp(f, {}, kFourColours, stream)), 0, 0), kWhite);
}

// A delta (00 02 right up) moves on from the current place; what it passes over is palette entry
// 0. The same 5 x 3 picture in RLE8 and RLE4; expected pixels, top row first: ImageMagick
// (gdk-pixbuf agrees, with transparent pixels for entry 0).
TEST(BMPDecoder, RLEDeltaMovesRightAndUp) {
  const std::vector<uint8_t> rle8 = {
      1, 1, 0, 2, 2, 0, 1, 2,  // bottom row: 1, right 2, then 2
      0, 2, 0, 1, 3, 3, 0, 0,  // up 1: a run of 3 of which 1 fits, end of line
      2, 1, 0, 2, 1, 0, 0, 1,  // top row: 1 1, right 1, end of bitmap
  };
  const std::vector<uint8_t> rle4 = {
      1, 0x10, 0, 2, 2, 0, 1, 0x20, 0, 2, 0, 1, 3, 0x33, 0, 0, 2, 0x11, 0, 2, 1, 0, 0, 1,
  };
  const Bgra shown[3][5] = {{kGreen, kGreen, kRed, kRed, kRed},
                            {kRed, kRed, kRed, kRed, kWhite},
                            {kGreen, kRed, kRed, kBlue, kRed}};
  for (const auto& [bitCount, stream] : {std::pair{8, rle8}, std::pair{4, rle4}}) {
    BmpFields f{.width = 5,
                .height = 3,
                .bitCount = uint16_t(bitCount),
                .compression = bitCount == 8 ? 1u : 2u,
                .colorsUsed = 4};
    const auto decoded = Decode32(MakeBmp(f, {}, kFourColours, stream));
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(PixelAt(*decoded, x, y), shown[y][x]) << bitCount << " bits, " << x << "," << y;
      }
    }
  }
}

// A delta that goes past the end of the row drops what follows until the next line, as runs
// past the end are dropped; one that goes past the last row ends the picture. Expected pixels:
// gdk-pixbuf, with entry 0 for its transparent ones (ImageMagick carries the delta on into the
// following row).
TEST(BMPDecoder, RLEDeltaPastTheEdgesStaysInside) {
  BmpFields f{.width = 5, .height = 3, .bitCount = 8, .compression = 1, .colorsUsed = 4};
  const std::vector<uint8_t> stream = {1, 1, 0, 2, 9, 0, 1, 2,  // bottom row: 1, right 9: dropped
                                       0, 0, 1, 3, 0, 2, 0, 7,  // middle row: 3, up 7: the end
                                       1, 1};
  const auto decoded = Decode32(MakeBmp(f, {}, kFourColours, stream));
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(PixelAt(*decoded, x, 0), kRed) << x;
    EXPECT_EQ(PixelAt(*decoded, x, 1), x == 0 ? kWhite : kRed) << x;
    EXPECT_EQ(PixelAt(*decoded, x, 2), x == 0 ? kGreen : kRed) << x;
  }
}

// Data that ends before the picture does keeps what it decoded, up to the last whole pixel of an
// absolute run; the rest is palette entry 0. 3 x 2 pictures, expected pixels top row first:
// ImageMagick, which shows them with a warning (Pillow refuses these files).
TEST(BMPDecoder, RLEDataThatEndsEarlyKeepsWhatItDecoded) {
  const struct {
    const char* what;
    int bitCount;
    std::vector<uint8_t> stream;
    Bgra shown[2][3];
  } cases[] = {
      {"after a run's count", 8, {2, 1, 3}, {{kRed, kRed, kRed}, {kGreen, kGreen, kRed}}},
      {"inside a delta", 8, {1, 1, 0, 2, 1}, {{kRed, kRed, kRed}, {kGreen, kRed, kRed}}},
      {"inside an absolute run",
       8,
       {1, 3, 0, 0, 0, 5, 1, 2},
       {{kGreen, kBlue, kRed}, {kWhite, kRed, kRed}}},
      {"inside an RLE4 absolute run",
       4,
       {1, 0x30, 0, 0, 0, 5, 0x12},
       {{kGreen, kBlue, kRed}, {kWhite, kRed, kRed}}},
  };
  for (const auto& c : cases) {
    BmpFields f{.width = 3,
                .height = 2,
                .bitCount = uint16_t(c.bitCount),
                .compression = c.bitCount == 8 ? 1u : 2u,
                .colorsUsed = 4};
    const auto decoded = Decode32(MakeBmp(f, {}, kFourColours, c.stream));
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(PixelAt(*decoded, i % 3, i / 3), c.shown[i / 3][i % 3]) << c.what << ", " << i;
    }
  }
}

// RLE24 of OS/2 2.x: compression 4 at 24 bits in the 64-byte header. Runs give blue, green, red;
// absolute runs pad their bytes to 16 bits; escapes are those of RLE8, and pixels passed over are
// black, for lack of a palette. No reader at hand takes RLE24 (the corpus table holds a whole
// picture against Pillow's reading of its source), so these values follow from the coding.
TEST(BMPDecoder, RLE24RunsAbsoluteRunsAndDeltas) {
  BmpFields f{.width = 4, .height = 3, .bitCount = 24, .compression = 4, .headerSize = 64};
  const std::vector<uint8_t> stream = {
      2, 1,  2,  3,                              // bottom row: two of (1, 2, 3)
      0, 3,  4,  5,  6, 7, 8, 9, 10, 11, 12, 0,  // absolute run of 3 (9 bytes, a pad): 1 fits
      0, 0,  0,  2,  1, 0,                       // end of line; right 1
      1, 13, 14, 15,                             // middle row: (13, 14, 15) at x 1
      0, 0,  0,  1,                              // end of line, end of bitmap: the top row is black
  };
  const auto decoded = Decode32(MakeBmp(f, {}, {}, stream));
  const Bgra bottom[] = {{1, 2, 3, 255}, {1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(PixelAt(*decoded, x, 2), bottom[x]) << x;
    EXPECT_EQ(PixelAt(*decoded, x, 1), (x == 1 ? Bgra{13, 14, 15, 255} : kBlack)) << x;
    EXPECT_EQ(PixelAt(*decoded, x, 0), kBlack) << x;
  }

  // Compression 4 after a header of another size is not RLE24: the rows are read as stored.
  BmpFields plain{.width = 1, .bitCount = 24, .compression = 4};
  EXPECT_EQ(PixelAt(*Decode32(MakeBmp(plain, {}, {}, {1, 2, 3, 0})), 0, 0), (Bgra{1, 2, 3, 255}));
}

// Two bits per pixel, four to a byte, leftmost in the high bits (netpbm's bmptopnm; Pillow and
// ImageMagick refuse the depth).
TEST(BMPDecoder, TwoBitPixelsIndexTheirPalette) {
  BmpFields f{.width = 5, .height = 2, .bitCount = 2, .colorsUsed = 4};
  const auto file = MakeBmp(f, {}, kFourColours,
                            {0b00011011, 0b10000000, 0, 0,    // bottom: 0 1 2 3 2
                             0b11100100, 0b01000000, 0, 0});  // top: 3 2 1 0 1
  const auto decoded = Decode32(file);
  const Bgra top[] = {kWhite, kBlue, kGreen, kRed, kGreen};
  const Bgra bottom[] = {kRed, kGreen, kBlue, kWhite, kBlue};
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(PixelAt(*decoded, x, 0), top[x]) << x;
    EXPECT_EQ(PixelAt(*decoded, x, 1), bottom[x]) << x;
  }
  CMemBitmap indexed;
  EXPECT_EQ(BodyDecoder().Decode(file, indexed, 0), 8);
  EXPECT_EQ(indexed.Row(0)[0], 3);
  EXPECT_EQ(indexed.Row(1)[4], 2);
}

// The short OS/2 2.x header: size 16, then the width, height, planes and bit count of the 40-byte
// one; no compression, a palette of 4-byte entries after it, full size. The pixels are palette
// colours (ImageMagick reads the bmp suite's pal8os2v2-16.bmp as Pillow reads its 40-byte twin;
// it takes this file's palette for header fields).
std::vector<uint8_t> MakeShortOs2Bmp(int32_t width, int32_t height, uint16_t bitCount,
                                     const std::vector<uint32_t>& palette,
                                     const std::vector<uint8_t>& pixels) {
  const uint32_t offset = 14 + 16 + 4 * uint32_t(palette.size());
  std::vector<uint8_t> out = {'B', 'M'};
  fwtest::Put32(out, offset + uint32_t(pixels.size()));
  fwtest::Put32(out, 0);
  fwtest::Put32(out, offset);
  fwtest::Put32(out, 16);
  fwtest::Put32(out, uint32_t(width));
  fwtest::Put32(out, uint32_t(height));
  fwtest::Put16(out, 1);
  fwtest::Put16(out, bitCount);
  for (const uint32_t bgr : palette) fwtest::Put32(out, bgr);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

TEST(BMPDecoder, ShortOs2HeaderEndsAfterTheBitCount) {
  std::vector<uint32_t> palette = kFourColours;
  palette.resize(16, Bgr(1, 2, 3));
  const auto four = MakeShortOs2Bmp(3, -2, 4, palette, {0x01, 0x20, 0, 0, 0x32, 0x10, 0, 0});
  const auto decoded = Decode32(four);
  ASSERT_EQ(decoded->Width(), 3);
  ASSERT_EQ(decoded->Height(), 2);
  const Bgra top[] = {kRed, kGreen, kBlue};  // top-down
  const Bgra bottom[] = {kWhite, kBlue, kGreen};
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(PixelAt(*decoded, x, 0), top[x]) << x;
    EXPECT_EQ(PixelAt(*decoded, x, 1), bottom[x]) << x;
  }

  // A whole file shorter than the 40-byte header, and the measuring path.
  const auto tiny = MakeShortOs2Bmp(1, 1, 24, {}, {1, 2, 3, 0});
  ASSERT_EQ(tiny.size(), 34u);
  EXPECT_EQ(PixelAt(*Decode32(tiny), 0, 0), (Bgra{1, 2, 3, 255}));
  CMemSource source;
  source.OpenMemory(four.data(), four.size());
  const CBMPDecoder::Headers headers = CBMPDecoder::ReadHeaders(source);
  EXPECT_EQ(headers.width, 3);
  EXPECT_EQ(headers.height, -2);
  EXPECT_EQ(source.Consumed(), 14 + 16);
}

TEST(BMPDecoder, CoreHeaderHasSixteenBitSizesAndThreeBytePaletteEntries) {
  // Expected values: Pillow and ImageMagick.
  std::vector<uint32_t> palette = kFourColours;
  palette.resize(16, Bgr(1, 2, 3));
  const auto four = Decode32(fwtest::MakeCoreBmp(3, 2, 4, palette,
                                                 {0x01, 0x20, 0, 0,  // bottom
                                                  0x32, 0x10, 0, 0}));
  ASSERT_EQ(four->Width(), 3);
  ASSERT_EQ(four->Height(), 2);
  const Bgra top[] = {kWhite, kBlue, kGreen};
  const Bgra bottom[] = {kRed, kGreen, kBlue};
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(PixelAt(*four, x, 0), top[x]) << x;
    EXPECT_EQ(PixelAt(*four, x, 1), bottom[x]) << x;
  }

  // A width above 255; bits 0 and 257 set (row of 33 bytes, padded to 36).
  std::vector<uint8_t> row(36, 0);
  row[0] = 0x80;
  row[32] = 0x40;
  const auto file = fwtest::MakeCoreBmp(258, 1, 1, {Bgr(0, 0, 0), Bgr(255, 255, 255)}, row);
  const auto wide = Decode32(file);
  ASSERT_EQ(wide->Width(), 258);
  EXPECT_EQ(PixelAt(*wide, 0, 0), kWhite);
  EXPECT_EQ(PixelAt(*wide, 1, 0), kBlack);
  EXPECT_EQ(PixelAt(*wide, 256, 0), kBlack);
  EXPECT_EQ(PixelAt(*wide, 257, 0), kWhite);
  CMemSource source;
  source.OpenMemory(file.data(), file.size());
  const CBMPDecoder::Headers headers = CBMPDecoder::ReadHeaders(source);  // the measuring path
  EXPECT_EQ(headers.width, 258);
  EXPECT_EQ(headers.height, 1);

  // A whole file shorter than the 40-byte header.
  const auto tiny = fwtest::MakeCoreBmp(1, 1, 24, {}, {1, 2, 3, 0});
  ASSERT_EQ(tiny.size(), 30u);
  EXPECT_EQ(PixelAt(*Decode32(tiny), 0, 0), (Bgra{1, 2, 3, 255}));
}

TEST(BMPDecoder, CorePaletteEndsWhereThePixelDataStarts) {
  // Two 3-byte entries of the 256 an 8-bit table would hold, then the pixels (Pillow).
  const auto decoded =
      Decode32(fwtest::MakeCoreBmp(3, 1, 8, {Bgr(0, 0, 255), Bgr(0, 255, 0)}, {1, 0, 1, 0}));
  EXPECT_EQ(PixelAt(*decoded, 0, 0), kGreen);
  EXPECT_EQ(PixelAt(*decoded, 1, 0), kRed);
  EXPECT_EQ(PixelAt(*decoded, 2, 0), kGreen);
}

TEST(BMPDecoder, FailuresAndTheirCodes) {
  const std::vector<uint8_t> good =
      MakeBmp({.width = 2, .height = 1, .bitCount = 24}, {}, {}, {1, 2, 3, 4, 5, 6, 0, 0});
  std::vector<uint8_t> notBM = good;
  notBM[0] = 'X';
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  const std::vector<uint8_t> core24 = fwtest::MakeCoreBmp(2, 1, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0});
  const fwtest::RefusedFile<> cases[] = {
      {"signature", notBM, ERR_DAMAGED_FORMAT, "Bitmap decoder: This isn't a bitmap."},
      {"header of 20 bytes", MakeBmp({.headerSize = 20}, {}, {}, {0, 0, 0, 0}), ERR_UNKNOWN_FORMAT,
       "Bitmap decoder: BITMAPINFOHEADER has wrong size."},
      {"header of 39 bytes", MakeBmp({.headerSize = 39}, {}, {}, {0, 0, 0, 0}), ERR_UNKNOWN_FORMAT,
       "Bitmap decoder: BITMAPINFOHEADER has wrong size."},
      {"core header cut short", std::vector<uint8_t>(core24.begin(), core24.begin() + 20),
       ERR_END_OF_FILE, ""},
      {"bit count 0", MakeBmp({.bitCount = 0}, {}, {}, {0, 0, 0, 0}), ERR_UNKNOWN_FORMAT,
       "Decoding bmp: Illegal bpp value."},
      {"bit count 3", MakeBmp({.bitCount = 3}, {}, {}, {0, 0, 0, 0}), ERR_UNKNOWN_FORMAT,
       "Decoding bmp: Illegal bpp value."},
      {"bit count 33", MakeBmp({.bitCount = 33}, {}, {}, {0, 0, 0, 0}), ERR_UNKNOWN_FORMAT,
       "Decoding bmp: Illegal bpp value."},
      {"too many colours", MakeBmp({.bitCount = 8, .colorsUsed = 257}, {}, {}, {0, 0, 0, 0}),
       ERR_DAMAGED_FORMAT, "Bitmap decoder: Too many palette colours."},
      {"data offset inside the headers", MakeBmp({.dataOffset = 50}, {}, {}, {0, 0, 0, 0}),
       ERR_DAMAGED_FORMAT, "Bitmap decoder: Pixel data starts inside the headers."},
      {"negative width", MakeBmp({.width = -1}, {}, {}, {0, 0, 0, 0}), ERR_DAMAGED_FORMAT,
       "Bitmap decoder: Invalid picture size."},
      {"pixel limit", MakeBmp({.width = 20000, .height = 20000}, {}, {}, {}), ERR_IMAGE_TOO_LARGE,
       "Maximum size for image was exceeded. The picture has more pixels than the limit of "
       "268435456 (FRAMEWRIGHT_MAX_PIXELS)."},
      // Each row costs a row-table entry even when it holds no pixels.
      {"zero width, tall", MakeBmp({.width = 0, .height = 0x7FFFFFFF}, {}, {}, {}),
       ERR_IMAGE_TOO_LARGE,
       "Maximum size for image was exceeded. The picture has more pixels than the limit of "
       "268435456 (FRAMEWRIGHT_MAX_PIXELS)."},
      {"truncated rows", truncated, ERR_END_OF_FILE, ""},  // thrown by the source, not reported
  };
  fwtest::ExpectRefusals<CBMPDecoder>(cases);
}

}  // namespace
