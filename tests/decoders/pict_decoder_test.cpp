// The PICT decoder on pictures written byte by byte: opcode skipping and alignment, each kind of
// raster, the PackBits flags, the JPEG hand-off and every refusal. Expected pixels follow from
// the colour rules: clear bitmap bits white and set bits black; indexed pixels take the high
// byte of the table's 16-bit components; 16-bit pixels give each 5-bit level shifted left by 3;
// direct pixels are planes of red, green, blue (behind alpha when there are four).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "decoders/auto_decoder.h"
#include "decoders/pict_test_support.h"
#include "support/pixels.h"
#include "support/plain_jpeg.h"

namespace {

using fwtest::Bgra;
using fwtest::PictBodyDecoder;
using fwtest::PictWriter;

const Bgra kWhite = {255, 255, 255, 255};
const Bgra kBlack = {0, 0, 0, 255};

// A 1-bit bitmap (opcode 0x90) of 8 x 2 pixels with rows A5 and 0F, stored unpacked.
PictWriter& AppendBitmap(PictWriter& pict) {
  pict.Opcode(0x0090).U16(2).Rect(0, 0, 2, 8).Placement(8, 2);
  return pict.Bytes({0xA5, 0x00, 0x0F, 0x00});
}

// Pixels of rows A5 and 0F: set bits black, clear bits white.
void ExpectBitmapPixels(const CImageBitmap& bitmap) {
  ASSERT_EQ(bitmap.BitsPerPixel(), 32);
  ASSERT_EQ(bitmap.Width(), 8);
  ASSERT_EQ(bitmap.Height(), 2);
  const uint8_t rows[2] = {0xA5, 0x0F};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool set = rows[y] & (0x80 >> x);
      EXPECT_EQ(fwtest::PixelAt(bitmap, x, y), set ? kBlack : kWhite) << x << "," << y;
    }
  }
}

std::vector<uint8_t> WithBitmap(PictWriter pict) {
  AppendBitmap(pict).End();
  return pict.bytes();
}

TEST(PICTDecoder, BitmapAt32BitsShowsSetBitsBlackAndClearBitsWhite) {
  for (const int version : {1, 2}) {
    CMemBitmap bitmap;
    EXPECT_EQ(PictBodyDecoder().Decode(WithBitmap(PictWriter(version, 8, 2)), bitmap, 32), 32);
    ExpectBitmapPixels(bitmap);
  }
}

TEST(PICTDecoder, BitmapAtRequest0KeepsIndicesWithAWhiteBlackPalette) {
  CMemBitmap bitmap;
  EXPECT_EQ(PictBodyDecoder().Decode(WithBitmap(PictWriter(2, 8, 2)), bitmap, 0), 8);
  ASSERT_EQ(bitmap.BitsPerPixel(), 8);
  const uint8_t* palette = bitmap.Palette();
  EXPECT_EQ(Bgra({palette[0], palette[1], palette[2], palette[3]}), kWhite);
  EXPECT_EQ(Bgra({palette[4], palette[5], palette[6], 255}), kBlack);
  const std::vector<uint8_t> row0 = {1, 0, 1, 0, 0, 1, 0, 1};
  EXPECT_EQ(std::vector<uint8_t>(bitmap.Row(0), bitmap.Row(0) + 8), row0);
}

// Opcodes whose data has an odd length are followed by a pad byte in version 2; opcodes above
// the table are sized by their number. Each skipped block below holds 00 FF, the end opcode, so
// a decoder that loses its place ends the picture there instead of finding the bitmap.
TEST(PICTDecoder, SkipsEveryKindOfOpcodeAndKeepsVersion2Alignment) {
  const std::vector<uint8_t> endWords = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};
  PictWriter pict(2, 8, 2);
  pict.Opcode(0x0004).U8(0xFF);                         // TxFace, 1 byte, then a pad
  pict.Opcode(0x0011).U8(0x02);                         // Version, 1 byte
  pict.Opcode(0x0200).Bytes({0x00, 0xFF, 0x00, 0xFF});  // (0x0200 >> 7) & 0xFF = 4 bytes
  pict.Opcode(0x2000).U32(6).Bytes(endWords);           // 32-bit length
  pict.Opcode(0x00A5).U16(6).Bytes(endWords);           // 16-bit length
  pict.Opcode(0x00B5).Opcode(0x8005);                   // no data
  pict.Opcode(0x00D5).U32(2).Bytes({0x00, 0xFF});       // 32-bit length
  pict.Opcode(0x0024).U16(2).Bytes({0x00, 0xFF});       // reserved, length word
  pict.Opcode(0x00A1).U16(100).U16(4).Bytes({0x00, 0xFF, 0x00, 0xFF});  // long comment
  pict.Opcode(0x0001).U16(12).Bytes({0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF});
  pict.Opcode(0x0071).U16(6).Bytes({0x00, 0xFF, 0x00, 0xFF});  // polygon, size counts itself
  CMemBitmap bitmap;
  PictBodyDecoder().Decode(WithBitmap(pict), bitmap, 32);
  ExpectBitmapPixels(bitmap);
}

// Text and region opcodes carry a counted string or a sized region; skipping them by their
// layout keeps the stream in step.
TEST(PICTDecoder, SkipsTextAndRegionsBeforeTheRaster) {
  for (const int version : {1, 2}) {
    PictWriter pict(version, 8, 2);
    pict.Opcode(0x0028).Bytes({0x00, 0xFF, 0x00, 0xFF}).U8(3).Bytes({0x00, 0xFF, 0x00});
    pict.Opcode(0x0029).U8(0xFF).U8(2).Bytes({0x00, 0xFF});
    pict.Opcode(0x002A).U8(0xFF).U8(0);
    pict.Opcode(0x002B).Bytes({0x00, 0xFF}).U8(1).U8(0xFF);
    pict.Opcode(0x0081).U16(10).Rect(0, 0xFF, 0, 0xFF);
    pict.Opcode(0x0084).U16(14).Rect(0, 0xFF, 0, 0xFF).Bytes({0x00, 0xFF, 0x00, 0xFF});
    CMemBitmap bitmap;
    PictBodyDecoder().Decode(WithBitmap(pict), bitmap, 32);
    ExpectBitmapPixels(bitmap);
  }
}

// A full-colour pattern holds a pixmap with colour table and rows; a dither pattern 13 bytes.
TEST(PICTDecoder, SkipsPixelPatterns) {
  PictWriter pict(2, 8, 2);
  pict.Opcode(0x0012).U16(1).Bytes(std::vector<uint8_t>(8, 0xFF));
  pict.U16(0x8002).Rect(0, 0, 8, 8).PixMapHeader(2, 1);
  pict.ColourTable(true, {}, {{0xFFFF, 0, 0}, {0, 0xFFFF, 0}});
  pict.Bytes(std::vector<uint8_t>(16, 0xFF));  // 8 rows of 2 bytes, stored unpacked
  pict.Opcode(0x0013).U16(2).Bytes(std::vector<uint8_t>(13, 0xFF));
  CMemBitmap bitmap;
  PictBodyDecoder().Decode(WithBitmap(pict), bitmap, 32);
  ExpectBitmapPixels(bitmap);
}

TEST(PICTDecoder, PicturesWithoutRasterFailAsVectorData) {
  PictWriter pict(2, 8, 2);
  pict.Opcode(0x0031).Rect(0, 0, 2, 8).Opcode(0x0051).Rect(0, 0, 2, 8).Opcode(0x0039).End();
  CMemBitmap bitmap;
  ClearLastError();
  try {
    PictBodyDecoder().Decode(pict.bytes(), bitmap, 32);
    ADD_FAILURE() << "decoded";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_UNSUPPORTED_FORMAT);
    EXPECT_STREQ(LastError().text, "PICT contained only vector data!\n");
  }
}

// An 8-bit pixmap of one row 5 5 5 1 2 3 4 6, coded as 0x80 (padding), 0xFE 5 (three fives)
// and a literal of five bytes; the table gives index i the red level 16 * i in its high byte.
std::vector<uint8_t> PackBitsPixMap() {
  PictWriter pict(2, 8, 1);
  pict.Opcode(0x0098).U16(0x8008).Rect(0, 0, 1, 8).PixMapHeader(8, 1);
  std::vector<std::vector<uint16_t>> rgb;
  for (uint16_t i = 0; i < 8; ++i)
    rgb.push_back({static_cast<uint16_t>(i * 0x1000 + 0xFF), 0x0A00, 0});
  pict.ColourTable(true, {}, rgb).Placement(8, 1);
  pict.U8(9).Bytes({0x80, 0xFE, 0x05, 0x04, 1, 2, 3, 4, 6});
  return pict.End().bytes();
}

TEST(PICTDecoder, PackBitsRepeatsFor0xFEAndSkips0x80) {
  CMemBitmap indices;
  EXPECT_EQ(PictBodyDecoder().Decode(PackBitsPixMap(), indices, 0), 8);
  ASSERT_EQ(indices.BitsPerPixel(), 8);
  const std::vector<uint8_t> expected = {5, 5, 5, 1, 2, 3, 4, 6};
  EXPECT_EQ(std::vector<uint8_t>(indices.Row(0), indices.Row(0) + 8), expected);
  EXPECT_EQ(indices.Palette()[4 * 3 + 2], 0x30);

  CMemBitmap colours;
  PictBodyDecoder().Decode(PackBitsPixMap(), colours, 32);
  ASSERT_EQ(colours.BitsPerPixel(), 32);
  for (int x = 0; x < 8; ++x) {
    const uint8_t red = static_cast<uint8_t>(expected[x] * 0x10);
    EXPECT_EQ(fwtest::PixelAt(colours, x, 0), Bgra({0, 0x0A, red, 255})) << x;
  }
}

// 16-bit units are two bytes: 0xFE repeats one pixel three times.
TEST(PICTDecoder, SixteenBitPixelsRepeatWholeUnits) {
  PictWriter pict(2, 8, 1);
  pict.Opcode(0x0098).U16(0x8010).Rect(0, 0, 1, 8).PixMapHeader(16, 3).Placement(8, 1);
  pict.U8(14).Bytes(
      {0xFE, 0x7C, 0x00, 0x04, 0x03, 0xE0, 0x00, 0x1F, 0x00, 0x00, 0x7F, 0xFF, 0x42, 0x10});
  CMemBitmap bitmap;
  EXPECT_EQ(PictBodyDecoder().Decode(pict.End().bytes(), bitmap, 0), 32);
  const Bgra expected[8] = {{0, 0, 248, 255},     {0, 0, 248, 255},    {0, 0, 248, 255},
                            {0, 248, 0, 255},     {248, 0, 0, 255},    {0, 0, 0, 255},
                            {248, 248, 248, 255}, {128, 128, 128, 255}};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(fwtest::PixelAt(bitmap, x, 0), expected[x]) << x;
}

// A table that is not a device table places each entry at its value; values it leaves out are
// opaque black. Pixels of 2 bits, most significant first.
TEST(PICTDecoder, ValueIndexedColourTablePlacesEntriesByValue) {
  PictWriter pict(2, 4, 1);
  pict.Opcode(0x0098).U16(0x8001).Rect(0, 0, 1, 4).PixMapHeader(2, 1);
  pict.ColourTable(false, {2, 0, 1}, {{0xFF00, 0, 0}, {0, 0xFF00, 0}, {0, 0, 0xFF00}});
  pict.Placement(4, 1).U8(0x1B);  // 00 01 10 11, a row of 1 byte stored unpacked
  CMemBitmap bitmap;
  PictBodyDecoder().Decode(pict.End().bytes(), bitmap, 32);
  const Bgra expected[4] = {{0, 255, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}, kBlack};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(fwtest::PixelAt(bitmap, x, 0), expected[x]) << x;
}

// Region-clipped pixmap (0x99): the region after the mode is skipped. 4-bit pixels.
TEST(PICTDecoder, RegionClippedPixMapSkipsTheRegion) {
  PictWriter pict(2, 3, 1);
  pict.Opcode(0x0099).U16(0x8002).Rect(0, 0, 1, 3).PixMapHeader(4, 1);
  pict.ColourTable(true, {}, {{0, 0, 0}, {0x1100, 0, 0}, {0x2200, 0, 0}, {0x3300, 0, 0}});
  pict.Placement(3, 1).U16(12).Rect(0, 0, 1, 3).U16(0x00FF);  // region of 12 bytes
  pict.Bytes({0x12, 0x30});
  CMemBitmap bitmap;
  PictBodyDecoder().Decode(pict.End().bytes(), bitmap, 32);
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(fwtest::PixelAt(bitmap, x, 0), Bgra({0, 0, uint8_t(0x11 * (x + 1)), 255})) << x;
  }
}

// Direct pixels (0x9A and the region-clipped 0x9B) are PackBits rows of planes.
TEST(PICTDecoder, DirectPixelsAreRowsOfPlanes) {
  struct Case {
    uint16_t opcode;
    uint16_t components;
    std::vector<uint8_t> planes;
    Bgra first, second;
  };
  const Case cases[] = {
      {0x009A, 3, {10, 11, 20, 21, 30, 31}, {30, 20, 10, 255}, {31, 21, 11, 255}},
      {0x009A, 4, {100, 101, 10, 11, 20, 21, 30, 31}, {30, 20, 10, 100}, {31, 21, 11, 101}},
      {0x009B, 3, {10, 11, 20, 21, 30, 31}, {30, 20, 10, 255}, {31, 21, 11, 255}},
  };
  for (const Case& c : cases) {
    PictWriter pict(2, 2, 1);
    pict.Opcode(c.opcode).U32(0xFF).U16(0x8008).Rect(0, 0, 1, 2).PixMapHeader(32, c.components);
    pict.Placement(2, 1);
    if (c.opcode == 0x009B) pict.U16(10).Rect(0, 0, 1, 2);
    pict.LiteralRow(c.planes);
    CMemBitmap bitmap;
    PictBodyDecoder().Decode(pict.End().bytes(), bitmap, 32);
    ASSERT_EQ(bitmap.BitsPerPixel(), 32);
    EXPECT_EQ(bitmap.HasAlpha(), c.components == 4);
    EXPECT_EQ(fwtest::PixelAt(bitmap, 0, 0), c.first) << c.opcode << " " << c.components;
    EXPECT_EQ(fwtest::PixelAt(bitmap, 1, 0), c.second) << c.opcode << " " << c.components;
  }
}

// QuickTime data of opcode 0x8200: the JPEG stream starts behind an image description.
std::vector<uint8_t> JpegPicture(const std::vector<uint8_t>& jpeg) {
  PictWriter pict(2, 16, 8);
  pict.Opcode(0x8200).U32(static_cast<uint32_t>(20 + jpeg.size()));
  pict.Bytes({0xFF, 0xD8, 0x00, 0xFF}).Bytes(std::vector<uint8_t>(16, 0x20)).Bytes(jpeg);
  return pict.End().bytes();
}

std::vector<uint8_t> GreyJpeg() {
  std::vector<uint8_t> grey(16 * 8);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 2);
  return fwtest::PlainEncode(grey.data(), 16, 8, 1, JCS_GRAYSCALE, {});
}

TEST(PICTDecoder, GreyEmbeddedJpegComesOutAt8Bits) {
  const std::vector<uint8_t> jpeg = GreyJpeg();
  ASSERT_FALSE(jpeg.empty());
  const fwtest::PlainPicture plain = fwtest::PlainDecode(jpeg, JCS_GRAYSCALE);
  ASSERT_EQ(plain.error, "");
  CJPEGDecoder jpegDecoder;
  CMemBitmap bitmap;
  EXPECT_EQ(PictBodyDecoder(&jpegDecoder).Decode(JpegPicture(jpeg), bitmap, 0), 8);
  ASSERT_EQ(bitmap.BitsPerPixel(), 8);
  ASSERT_EQ(bitmap.Width(), 16);
  ASSERT_EQ(bitmap.Height(), 8);
  for (int y = 0; y < 8; ++y) {
    const uint8_t* theirs = plain.pixels.data() + 16 * y;
    EXPECT_EQ(std::vector<uint8_t>(bitmap.Row(y), bitmap.Row(y) + 16),
              std::vector<uint8_t>(theirs, theirs + 16));
  }
  // The JPEG decoder is asked for request 0, so the component's 32 does not reach it.
  const std::vector<uint8_t> file = JpegPicture(jpeg);
  CMemBitmap loaded;
  CAutoDecoder().DecodeMemory(file.data(), file.size(), loaded, 32);
  EXPECT_EQ(loaded.BitsPerPixel(), 8);
}

struct FailureCase {
  const char* name;
  std::function<std::vector<uint8_t>()> file;
  int bpp;
  int32_t code;
  const char* text;  // the bare text in the last-error record; null: not the decoder's own
};

std::vector<uint8_t> EightBitPixMapWithRow(const std::vector<uint8_t>& codedRow) {
  PictWriter pict(2, 8, 1);
  pict.Opcode(0x0098).U16(0x8008).Rect(0, 0, 1, 8).PixMapHeader(8, 1);
  pict.ColourTable(true, {}, {{0, 0, 0}}).Placement(8, 1);
  pict.U8(static_cast<uint8_t>(codedRow.size())).Bytes(codedRow);
  return pict.End().bytes();
}

// The leader, size and frame, then the given bytes where the version opcode belongs.
std::vector<uint8_t> HeaderThen(std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> file(522 + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), file.begin() + 522);
  return file;
}

std::vector<uint8_t> PixMapWithTable(uint16_t pixelSize, bool device, uint16_t sizeWord,
                                     uint16_t value) {
  PictWriter pict(2, 8, 1);
  pict.Opcode(0x0098).U16(0x8008).Rect(0, 0, 1, 8).PixMapHeader(pixelSize, 1);
  pict.U32(0).U16(device ? 0x8000 : 0).U16(sizeWord);
  for (int i = 0; i <= sizeWord; ++i) pict.U16(i == 0 ? value : 0).U16(0).U16(0).U16(0);
  pict.Placement(8, 1).U8(2).Bytes({0xF9, 0x00});
  return pict.End().bytes();
}

const FailureCase kFailures[] = {
    {"no version opcode",
     [] {
       return HeaderThen({0x00, 0x00, 0x12, 0x01});
     },
     32, ERR_DAMAGED_FORMAT, "Error decoding pict: Version number missing."},
    {"version 3",
     [] {
       return HeaderThen({0x11, 0x03});
     },
     32, ERR_DAMAGED_FORMAT, "Illegal version number."},
    {"version 2 without FF",
     [] {
       return HeaderThen({0x00, 0x11, 0x02, 0x00});
     },
     32, ERR_DAMAGED_FORMAT, "Illegal version number."},
    {"257 colour table entries", [] { return PixMapWithTable(8, true, 256, 0); }, 32,
     ERR_DAMAGED_FORMAT, "PICT colour table has more than 256 entries."},
    {"entry value beyond the table", [] { return PixMapWithTable(8, false, 1, 2); }, 32,
     ERR_UNKNOWN_FORMAT, "pixel value greater than colour table size."},
    {"pixel size 3", [] { return PixMapWithTable(3, true, 0, 0); }, 32, ERR_UNKNOWN_FORMAT,
     "Illegal bpp value in unpackbits: 3\n"},
    {"16-bit pixels at request 8",
     [] {
       PictWriter pict(2, 8, 1);
       pict.Opcode(0x0098).U16(0x8010).Rect(0, 0, 1, 8).PixMapHeader(16, 3).Placement(8, 1);
       return pict.U8(3).Bytes({0xF9, 0x00, 0x00}).End().bytes();
     },
     8, ERR_UNKNOWN_FORMAT, "Bad bits per pixel in expandBuf8."},
    {"run past the row",
     [] {
       return EightBitPixMapWithRow({0xF0, 0x01});
     },
     32, ERR_DAMAGED_FORMAT, "PICT row data runs past the end of the row."},
    {"literal past the row",
     [] {
       return EightBitPixMapWithRow({0x08, 1, 2, 3, 4, 5, 6, 7, 8, 9});
     },
     32, ERR_DAMAGED_FORMAT, "PICT row data runs past the end of the row."},
    {"literal cut short",
     [] {
       return EightBitPixMapWithRow({0x07, 1, 2, 3});
     },
     32, ERR_DAMAGED_FORMAT, "PICT row data ends inside a run."},
    {"unknown pattern type",
     [] {
       PictWriter pict(2, 8, 1);
       return pict.Opcode(0x0012).U16(3).Bytes(std::vector<uint8_t>(20, 0)).bytes();
     },
     32, ERR_UNKNOWN_FORMAT, "Unknown pattern type in pixPat."},
    {"empty bounds",
     [] {
       PictWriter pict(2, 8, 2);
       pict.Opcode(0x0090).U16(2).Rect(0, 8, 2, 8).Placement(8, 2);
       return pict.Bytes({0, 0, 0, 0}).End().bytes();
     },
     32, ERR_DAMAGED_FORMAT, "PICT raster has empty bounds."},
    {"rows cut short",
     [] {
       PictWriter pict(2, 8, 2);
       pict.Opcode(0x0090).U16(2).Rect(0, 0, 2, 8).Placement(8, 2);
       return pict.Bytes({0xA5, 0x00}).bytes();
     },
     32, ERR_END_OF_FILE, nullptr},
    {"embedded JPEG without a JPEG decoder", [] { return JpegPicture(GreyJpeg()); }, 32,
     ERR_UNSUPPORTED_FORMAT, "Library not compiled for PICT/JPEG."},
    {"QuickTime data without JPEG",
     [] {
       PictWriter pict(2, 8, 1);
       return pict.Opcode(0x8200).U32(8).Bytes({0xFF, 0xD8, 0, 0, 0, 0, 0xFF, 0xD8}).End().bytes();
     },
     32, ERR_UNSUPPORTED_FORMAT, "PICT file contains unrecognized quicktime data.\n"},
};

// The frame follows the leader and the size word: top, left, bottom, right.
TEST(PICTDecoder, MeasuresTheFrameAndInvertedFramesAsEmpty) {
  struct Case {
    int16_t top, left, bottom, right;
    int32_t width, height;
  };
  const Case cases[] = {{0, 0, 2, 8, 8, 2}, {-5, 10, 20, 300, 290, 25}, {10, 20, 5, 8, 0, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> file = WithBitmap(PictWriter(2, 8, 2));
    const int16_t edges[4] = {c.top, c.left, c.bottom, c.right};
    for (int i = 0; i < 4; ++i) {
      file[514 + 2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(edges[i]) >> 8);
      file[515 + 2 * i] = static_cast<uint8_t>(edges[i]);
    }
    CMemSource source;
    source.OpenMemory(file.data(), file.size());
    int32_t width = -1, height = -1;
    CPICTDecoder::MeasureFrame(source, width, height);
    EXPECT_EQ(width, c.width) << c.top << " " << c.left;
    EXPECT_EQ(height, c.height) << c.top << " " << c.left;
  }
}

// Each stored row takes at least one byte, so 30000 rows cannot come out of a few bytes: the
// decode ends before the bitmap is re-created.
TEST(PICTDecoder, InputTooShortForTheRowsFailsBeforeCreatingTheBitmap) {
  PictWriter pict(2, 8, 30000);
  pict.Opcode(0x0098).U16(0x8008).Rect(0, 0, 30000, 8).PixMapHeader(8, 1);
  pict.ColourTable(true, {}, {{0, 0, 0}}).Placement(8, 30000).Bytes({1, 0xF9, 0});
  CMemBitmap bitmap;
  const int32_t heightBefore = bitmap.Height();
  try {
    PictBodyDecoder().Decode(pict.End().bytes(), bitmap, 32);
    ADD_FAILURE() << "decoded";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_END_OF_FILE);
  }
  EXPECT_EQ(bitmap.Height(), heightBefore);  // never re-created
}

TEST(PICTDecoder, RefusesWithItsOwnCodeAndText) {
  for (const FailureCase& c : kFailures) {
    CMemBitmap bitmap;
    ClearLastError();
    try {
      PictBodyDecoder().Decode(c.file(), bitmap, c.bpp);
      ADD_FAILURE() << c.name << ": decoded";
    } catch (const CTextException& e) {
      EXPECT_EQ(e.GetCode(), c.code) << c.name;
      if (c.text != nullptr) {
        EXPECT_STREQ(LastError().text, c.text) << c.name;
      }
    }
  }
}

}  // namespace
