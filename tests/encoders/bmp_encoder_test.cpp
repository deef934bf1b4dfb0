/*
 * Checks the BMP encoder's bytes against the file layout: a 14-byte file header, a 40-byte
 * information header, a colour table for palette depths, then rows stored bottom row first, each
 * padded to a multiple of 4 bytes. LE16 and LE32 read little-endian fields at fixed offsets, and
 * Fill32 gives each pixel values derived from its coordinates, so any byte of the file can be
 * traced back to one pixel.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "bitmap/packed_dib_bitmap.h"
#include "encoders/bmp_encoder.h"

namespace {

std::vector<uint8_t> Encode(const CImageBitmap& bitmap) {
  CBMPEncoder encoder;
  encoder.EncodeToMemory("test", bitmap);
  return std::vector<uint8_t>(encoder.GetMemData(), encoder.GetMemData() + encoder.GetMemSize());
}

uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened before the shift because a byte promoted to int and shifted left by 24
  // would overflow for values of 0x80 and above.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

uint16_t LE16(const std::vector<uint8_t>& b, size_t at) {
  return uint16_t(b[at] | b[at + 1] << 8);
}

// For x 3, y 1 the pixel is blue 13, green 103, red 201, alpha 22; for widths below 10, blue alone
// identifies the pixel.
void Fill32(CImageBitmap& bitmap, int32_t width, int32_t height) {
  bitmap.Create(width, height, 32, false);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = bitmap.Row(y) + 4 * x;
      p[0] = uint8_t(10 * y + x);  // blue
      p[1] = uint8_t(100 + x);     // green
      p[2] = uint8_t(200 + y);     // red
      p[3] = uint8_t(x * 7 + y);   // alpha: never written
    }
  }
}

// 54 header bytes plus one row of 3 colour bytes and 1 pad byte make 58; the alpha byte 0x44 is
// dropped.
TEST(BMPEncoder, OneByOnePictureIsFiftyEightBytes) {
  CMemBitmap bitmap;
  bitmap.Create(1, 1, 32, true);
  const uint8_t pixel[4] = {0x11, 0x22, 0x33, 0x44};
  std::memcpy(bitmap.Row(0), pixel, 4);
  const std::vector<uint8_t> expected = {
      'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,    // file header
      40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,  // size, width, height,
                                                         // planes, bits
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x22, 0x33,
      0x20,  // blue, green, red, then the pad byte 0x20
  };
  EXPECT_EQ(Encode(bitmap), expected);
}

TEST(BMPEncoder, TrueColourRowsBottomUpWithoutAlpha) {
  for (const int32_t width : {4, 5, 6, 7}) {
    CMemBitmap bitmap;
    Fill32(bitmap, width, 2);
    const std::vector<uint8_t> file = Encode(bitmap);
    // Each row is 3 bytes per pixel rounded up to 4: width 5 gives 15, stored as 16; width 4 needs
    // no padding.
    const size_t rowBytes = (3 * width + 3) / 4 * 4;
    ASSERT_EQ(file.size(), 54 + 2 * rowBytes) << width;
    EXPECT_EQ(LE32(file, 2), file.size());
    EXPECT_EQ(LE32(file, 10), 54u);
    EXPECT_EQ(LE16(file, 28), 24);
    for (int32_t stored = 0; stored < 2; ++stored) {
      const int32_t y = 1 - stored;  // the bottom row comes first
      const uint8_t* row = file.data() + 54 + stored * rowBytes;
      for (int32_t x = 0; x < width; ++x) {
        EXPECT_EQ(row[3 * x], 10 * y + x);
        EXPECT_EQ(row[3 * x + 1], 100 + x);
        EXPECT_EQ(row[3 * x + 2], 200 + y);
      }
      // width mod 4 pad bytes: 0x20 first, then zeros.
      for (size_t i = 3 * width; i < rowBytes; ++i) {
        EXPECT_EQ(row[i], i == size_t(3 * width) ? 0x20 : 0) << width;
      }
    }
  }
}

TEST(BMPEncoder, AlphaNeverReachesTheFile) {
  CMemBitmap a, b;
  Fill32(a, 3, 3);
  Fill32(b, 3, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) b.Row(y)[4 * x + 3] = 0xFF;
  }
  EXPECT_EQ(Encode(a), Encode(b));
}

TEST(BMPEncoder, PaletteDepthsWriteTheirColourTableAndPaddedRows) {
  CPackedDibBitmap bitmap;  // padded rows in memory too: the file must not depend on the class
  bitmap.Create(5, 2, 8, false);
  for (int i = 0; i < 256; ++i) {
    uint8_t* entry = bitmap.Palette() + 4 * i;
    entry[0] = uint8_t(i);
    entry[1] = uint8_t(255 - i);
    entry[2] = 7;
    entry[3] = 255;
  }
  for (int x = 0; x < 5; ++x) {
    bitmap.Row(0)[x] = uint8_t(x);
    bitmap.Row(1)[x] = uint8_t(50 + x);
  }
  const std::vector<uint8_t> file = Encode(bitmap);
  // Pixel data starts at 1078, after 14 + 40 header bytes and 256 table entries of 4 bytes; each
  // 5-byte row is padded to 8.
  ASSERT_EQ(file.size(), 1078u + 2 * 8);
  EXPECT_EQ(LE32(file, 10), 1078u);
  EXPECT_EQ(LE32(file, 2), 1078u + 16);
  EXPECT_EQ(LE16(file, 28), 8);
  // Entry 200 sits at 54 + 800 and keeps the bitmap's byte order: first byte 200, second 255 - 200
  // = 55.
  EXPECT_EQ(file[54 + 4 * 200], 200);
  EXPECT_EQ(file[54 + 4 * 200 + 1], 55);
  const std::vector<uint8_t> bottom(file.begin() + 1078, file.begin() + 1086);
  const std::vector<uint8_t> top(file.begin() + 1086, file.end());
  EXPECT_EQ(bottom, (std::vector<uint8_t>{50, 51, 52, 53, 54, 0, 0, 0}));
  EXPECT_EQ(top, (std::vector<uint8_t>{0, 1, 2, 3, 4, 0, 0, 0}));

  CMemBitmap mono;
  // Nine 1-bit pixels take 2 bytes, padded to 4; the two-entry table adds 8 bytes, so pixels start
  // at 62 and the file is 66 bytes, with zeros as padding here.
  mono.Create(9, 1, 1, false);
  mono.Row(0)[0] = 0xA5;
  mono.Row(0)[1] = 0x80;
  const std::vector<uint8_t> monoFile = Encode(mono);
  ASSERT_EQ(monoFile.size(), 54u + 8 + 4);
  EXPECT_EQ(LE32(monoFile, 10), 62u);
  EXPECT_EQ(LE16(monoFile, 28), 1);
  EXPECT_EQ(std::vector<uint8_t>(monoFile.begin() + 62, monoFile.end()),
            (std::vector<uint8_t>{0xA5, 0x80, 0, 0}));
}

}  // namespace
