/*
 * Tests the PGM decoder on files written as strings, for both the text form (P2) and the binary
 * form (P5). Most cases go through Levels, which decodes at request 0 and reads one byte per pixel
 * back as grey levels, so a level is the sample scaled to 0 to 255 by the header's maximum. The
 * header reader is also called on its own over a CMemSource, and Consumed() shows where it stops,
 * which is where the samples must begin. The last test checks each refusal's error code and text
 * together.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "decoders/mem_source.h"
#include "decoders/pgm_decoder.h"
#include "support/body_decoder.h"
#include "support/pixels.h"

namespace {

using fwtest::Bgra;
using fwtest::PixelAt;

using BodyDecoder = fwtest::BodyDecoder<CPGMDecoder>;

// The grey levels of an 8-bit decode, rows from the top.
std::vector<std::vector<int>> Levels(const std::string& file) {
  CMemBitmap bitmap;
  // Request 0 lets the decoder choose, and for grey input it must choose 8 bits, so the rows hold
  // levels rather than palette lookups.
  EXPECT_EQ(BodyDecoder().Decode(file, bitmap, 0), 8);
  std::vector<std::vector<int>> rows;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    // At 8 bits each pixel is one byte, so the first Width() bytes of a row are that row's levels
    // and any row padding is left out.
    rows.emplace_back(bitmap.Row(y), bitmap.Row(y) + bitmap.Width());
  }
  return rows;
}

using Rows = std::vector<std::vector<int>>;

// Scaling rounds down: 999 * 255 / 1000 = 254.7 gives 254, and 500 * 255 / 1000 = 127.5 gives 127.
TEST(PGMDecoder, TextSamplesScaleByTheMaximum) {
  // Maximum 15: 15 is white, 1 is 17, 7 is 7 * 255 / 15 = 119.
  EXPECT_EQ(Levels("P2\n3 2\n15\n15 1 0\n7\r\n  0 15"), (Rows{{255, 17, 0}, {119, 0, 255}}));
  // The rows need not follow the lines; the last sample may end the input.
  EXPECT_EQ(Levels("P2 2 2 255 1 2\n3\n4"), (Rows{{1, 2}, {3, 4}}));
  // Above 255 the same rule: 1000 of 1000 is white, 999 is 254, 500 is 127.
  EXPECT_EQ(Levels("P2\n3 1\n1000\n1000 999 500\n"), (Rows{{255, 254, 127}}));
}

TEST(PGMDecoder, BinarySamplesStartAfterTheCharacterEndingTheMaximum) {
  // A comment line between the magic and the size; the samples are a line feed and a space,
  // which must not be skipped as separators.
  const std::string file = std::string("P5\n# made by hand\n3 2\n255\n") + "\n \x80\x01\x02\xFF";
  // 10 and 32 are the codes of the line feed and the space, read as samples.
  EXPECT_EQ(Levels(file), (Rows{{10, 32, 128}, {1, 2, 255}}));

  CMemSource source;
  source.OpenMemory(file.data(), file.size());
  const CPGMDecoder::Header h = CPGMDecoder::ReadHeader(source);
  EXPECT_TRUE(h.binary);
  EXPECT_EQ(h.width, 3);
  EXPECT_EQ(h.height, 2);
  EXPECT_EQ(h.maximum, 255);
  // The header ends with the line feed after 255; only the six sample bytes are left unread.
  EXPECT_EQ(source.Consumed(), static_cast<int32_t>(file.size()) - 6);
}

TEST(PGMDecoder, HeaderSeparatorsAndComments) {
  struct Case {
    const char* header;
    int32_t width, height, maximum;
  } cases[] = {
      {"P5 3 2 200 ", 3, 2, 200},
      {"P5\r3\r2\r200\r", 3, 2, 200},
      {"P5#c\n3#c\r2 #c\n#c\n200\n", 3, 2, 200},  // a comment may end a number
      {"P5 3 2 0\n", 3, 2, 255},                  // a maximum below 1 becomes 255
      {"P2 0 0 15\n", 0, 0, 15},
  };
  for (const Case& c : cases) {
    // The dots give the reader input past the header, so stopping early or reading too far shows
    // up in Consumed().
    const std::string file = std::string(c.header) + "......";
    CMemSource source;
    source.OpenMemory(file.data(), file.size());
    const CPGMDecoder::Header h = CPGMDecoder::ReadHeader(source);
    EXPECT_EQ(h.width, c.width) << c.header;
    EXPECT_EQ(h.height, c.height) << c.header;
    EXPECT_EQ(h.maximum, c.maximum) << c.header;
    // The reader must stop right after the one separator that ends the maximum, whether it is a
    // space, a carriage return or a line feed.
    EXPECT_EQ(source.Consumed(), static_cast<int32_t>(std::string(c.header).size())) << c.header;
  }
}

TEST(PGMDecoder, SixteenBitSamplesAreBigEndian) {
  // The length is given because the samples contain zero bytes, which would end a plain C string.
  const std::string samples("\xFF\xFF\x80\x00\x00\xFF\x01\x00", 8);
  // With maximum 65535, 0xFFFF gives 255 and 0x8000 gives 32768 * 255 / 65535 = 127.5, which
  // rounds down to 127.
  EXPECT_EQ(Levels("P5 4 1 65535\n" + samples), (Rows{{255, 127, 0, 0}}));
  // Maximum 256: 0x0100 is white, 0x0080 is 127, 0x00FF is 254.
  EXPECT_EQ(Levels(std::string("P5 3 1 256\n\x01\x00\x00\x80\x00\xFF", 17)),
            (Rows{{255, 127, 254}}));
}

TEST(PGMDecoder, SamplesAboveTheMaximumAreWhite) {
  // 0x32 is 50 of 100, giving 127. 0x64 is the maximum, giving white. 0xC8 is above it and is held
  // at white.
  EXPECT_EQ(Levels("P5 3 1 100\n\x32\x64\xC8"), (Rows{{127, 255, 255}}));
  // A text sample too large for any integer type is held at white and is not refused.
  EXPECT_EQ(Levels("P2 2 1 15\n16 99999999999999999999\n"), (Rows{{255, 255}}));
  // The maximum 300 is above 255, so samples are two bytes; 0xFFFF is above 300 and gives white.
  EXPECT_EQ(Levels(std::string("P5 1 1 300\n\xFF\xFF", 13)), (Rows{{255}}));
}

TEST(PGMDecoder, DepthFollowsTheRequest) {
  const std::string file = "P5 2 1 255\n\x10\xF0";
  CMemBitmap indexed;
  EXPECT_EQ(BodyDecoder().Decode(file, indexed, 8), 8);
  ASSERT_EQ(indexed.BitsPerPixel(), 8);
  // Byte 2 of a palette entry is its red, in blue-green-red order. Entry 0xF0 holds 0xF0, so each
  // index stands for its own grey level.
  EXPECT_EQ(indexed.Palette()[4 * 0xF0 + 2], 0xF0);

  CMemBitmap full;
  EXPECT_EQ(BodyDecoder().Decode(file, full, 32), 32);
  ASSERT_EQ(full.BitsPerPixel(), 32);
  EXPECT_FALSE(full.HasAlpha());
  EXPECT_EQ(PixelAt(full, 0, 0), (Bgra{0x10, 0x10, 0x10, 255}));
  EXPECT_EQ(PixelAt(full, 1, 0), (Bgra{0xF0, 0xF0, 0xF0, 255}));
}

TEST(PGMDecoder, FailuresAndTheirCodes) {
  const std::string magic = "PGM decoder: Is not the correct identifier P5 or P2.";
  const std::string number = "PGM decoder: Header number expected.";
  // Only space, carriage return and line feed separate header numbers, so a tab is refused. The
  // pixel limit is checked from the header alone: 100000 * 100000 = 10^10 and 70000 * 70000 = 4.9
  // * 10^9 both exceed 268435456 before any sample is read. The text cut case has three of its
  // four samples.
  const fwtest::RefusedFile<std::string> cases[] = {
      {"P6", "P6 1 1 255\n\0\0\0", ERR_UNKNOWN_FORMAT, magic},
      {"P3", "P3 1 1 255\n0 0 0\n", ERR_UNKNOWN_FORMAT, magic},
      {"not P", "Q5 1 1 255\n\0", ERR_UNKNOWN_FORMAT, magic},
      {"tab separator", "P5\t1 1 255\n\0", ERR_DAMAGED_FORMAT, number},
      {"letter for a number", "P5 1 x 255\n\0", ERR_DAMAGED_FORMAT, number},
      {"negative number", "P5 -1 1 255\n\0", ERR_DAMAGED_FORMAT, number},
      {"number above 2^31 - 1", "P5 2147483648 1 255\n", ERR_DAMAGED_FORMAT,
       "PGM decoder: Header number too large."},
      {"maximum above 65535", "P5 1 1 65536\n\0\0", ERR_DAMAGED_FORMAT,
       "PGM decoder: Maximum value above 65535."},
      {"letter for a sample", "P2 2 1 255\n1 x\n", ERR_DAMAGED_FORMAT,
       "PGM decoder: Sample value expected."},
      {"comment among the samples", "P2 2 1 255\n1 #2\n3\n", ERR_DAMAGED_FORMAT,
       "PGM decoder: Sample value expected."},
      {"pixel limit", "P5 100000 100000 255\n", ERR_IMAGE_TOO_LARGE,
       "Maximum size for image was exceeded. The picture has more pixels than the limit of "
       "268435456 (FRAMEWRIGHT_MAX_PIXELS)."},
      {"pixel limit, text", "P2 70000 70000 255\n", ERR_IMAGE_TOO_LARGE,
       "Maximum size for image was exceeded. The picture has more pixels than the limit of "
       "268435456 (FRAMEWRIGHT_MAX_PIXELS)."},
      {"short magic", "P", ERR_END_OF_FILE, ""},
      {"header cut", "P5 1 1", ERR_END_OF_FILE, ""},
      {"comment to the end", "P5 1 # no end", ERR_END_OF_FILE, ""},
      {"binary samples cut", "P5 2 2 255\n\1\2\3", ERR_END_OF_FILE, ""},
      {"16-bit samples cut", "P5 2 1 1000\n\1\2\3", ERR_END_OF_FILE, ""},
      {"text samples cut", "P2 2 2 255\n1 2 3 \n", ERR_END_OF_FILE, ""},
  };
  // Each case is decoded and its code and text are compared with the entry.
  fwtest::ExpectRefusals<CPGMDecoder>(cases);
}

}  // namespace
