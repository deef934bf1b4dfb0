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

TEST(BMPDecoder, SixteenBitFieldsExpandByShifting) {
  const uint16_t white = 0xFFFF;
  struct Case {
    const char* what;
    uint32_t compression;
    std::vector<uint32_t> masks;
    uint16_t value;
    Bgra expected;
  } cases[] = {
      // 5-5-5: blue = (v & 1F) << 3, green = (v >> 2) & F8, red = (v >> 7) & F8.
      {"plain 5-5-5", 0, {}, 0x7C00, {0, 0, 0xF8, 255}},
      {"plain 5-5-5 green", 0, {}, 0x03E0, {0, 0xF8, 0, 255}},
      {"plain 5-5-5 white", 0, {}, white, {0xF8, 0xF8, 0xF8, 255}},
      {"fields 7C00/03E0/001F", 3, {0x7C00, 0x03E0, 0x001F}, 0x001F, {0xF8, 0, 0, 255}},
      // 5-6-5: green = (v >> 3) & FC, red = (v >> 8) & F8.
      {"fields F800/07E0/001F red", 3, {0xF800, 0x07E0, 0x001F}, 0xF800, {0, 0, 0xF8, 255}},
      {"fields F800/07E0/001F green", 3, {0xF800, 0x07E0, 0x001F}, 0x07E0, {0, 0xFC, 0, 255}},
      {"any other green mask is 5-6-5", 3, {0, 0xF0, 0}, 0x0020, {0, 0x04, 0, 255}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> masks;
    for (const uint32_t m : c.masks) fwtest::Put32(masks, m);
    BmpFields f{.width = 1, .height = 1, .bitCount = 16, .compression = c.compression};
    const std::vector<uint8_t> row = {uint8_t(c.value), uint8_t(c.value >> 8), 0, 0};
    EXPECT_EQ(PixelAt(*Decode32(MakeBmp(f, masks, {}, row)), 0, 0), c.expected) << c.what;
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
    EXPECT_EQ(PixelAt(*Decode32(MakeBmp(f, masks, {}, row)), 0, 0), c.expected) << c.what;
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
  // 4 x 3, stored bottom-up. Pixels the stream never reaches stay untouched (zero).
  BmpFields f{.width = 4, .height = 3, .bitCount = 8, .compression = 1, .colorsUsed = 4};
  const std::vector<uint8_t> stream = {
      2, 1,              // two pixels of index 1
      0, 0,              // end of line (the rest of the row stays untouched)
      0, 3, 3, 2, 0, 0,  // absolute run of 3: indices 3, 2, 0; odd, so one pad byte
      1, 1,              // one more pixel of index 1
      0, 1,              // end of bitmap: the top row is never written
  };
  const auto decoded = Decode32(MakeBmp(f, {}, kFourColours, stream));
  const CMemBitmap& bitmap = *decoded;
  EXPECT_EQ(PixelAt(bitmap, 0, 2), kGreen);
  EXPECT_EQ(PixelAt(bitmap, 1, 2), kGreen);
  EXPECT_EQ(PixelAt(bitmap, 2, 2), (Bgra{0, 0, 0, 0}));
  EXPECT_EQ(PixelAt(bitmap, 0, 1), kWhite);
  EXPECT_EQ(PixelAt(bitmap, 1, 1), kBlue);
  EXPECT_EQ(PixelAt(bitmap, 2, 1), kRed);
  EXPECT_EQ(PixelAt(bitmap, 3, 1), kGreen);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(bitmap, x, 0), (Bgra{0, 0, 0, 0}));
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
      {"OS/2 2.x header of 16 bytes", MakeBmp({.headerSize = 16}, {}, {}, {0, 0, 0, 0}),
       ERR_UNKNOWN_FORMAT, "Bitmap decoder: BITMAPINFOHEADER has wrong size."},
      {"header of 39 bytes", MakeBmp({.headerSize = 39}, {}, {}, {0, 0, 0, 0}), ERR_UNKNOWN_FORMAT,
       "Bitmap decoder: BITMAPINFOHEADER has wrong size."},
      {"core header cut short", std::vector<uint8_t>(core24.begin(), core24.begin() + 20),
       ERR_END_OF_FILE, ""},
      {"bit count 0", MakeBmp({.bitCount = 0}, {}, {}, {0, 0, 0, 0}), ERR_UNKNOWN_FORMAT,
       "Decoding bmp: Illegal bpp value."},
      {"bit count 2", MakeBmp({.bitCount = 2}, {}, {}, {0, 0, 0, 0}), ERR_UNKNOWN_FORMAT,
       "Decoding bmp: Illegal bpp value."},
      {"bit count 33", MakeBmp({.bitCount = 33}, {}, {}, {0, 0, 0, 0}), ERR_UNKNOWN_FORMAT,
       "Decoding bmp: Illegal bpp value."},
      {"RLE8 delta",
       MakeBmp({.width = 4, .bitCount = 8, .compression = 1, .colorsUsed = 4}, {}, kFourColours,
               {0, 2, 1, 1}),
       ERR_UNSUPPORTED_FORMAT, "Encountered delta escape."},
      {"RLE4 delta",
       MakeBmp({.width = 4, .bitCount = 4, .compression = 2, .colorsUsed = 4}, {}, kFourColours,
               {0, 2, 1, 1}),
       ERR_UNSUPPORTED_FORMAT, "Encountered delta escape."},
      // A cut absolute run still needs all its bytes.
      {"RLE8 absolute run past the end of the data",
       MakeBmp({.width = 2, .bitCount = 8, .compression = 1, .colorsUsed = 4}, {}, kFourColours,
               {0, 200, 1, 1, 1}),
       ERR_END_OF_FILE, ""},
      {"RLE4 absolute run past the end of the data",
       MakeBmp({.width = 2, .bitCount = 4, .compression = 2, .colorsUsed = 4}, {}, kFourColours,
               {0, 9, 0x11, 0x11, 0x11, 0x11}),
       ERR_END_OF_FILE, ""},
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
