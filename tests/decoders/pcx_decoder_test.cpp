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
#include "decoders/pcx_decoder.h"
#include "support/body_decoder.h"
#include "support/pixels.h"

namespace {

using fwtest::Bgra;
using fwtest::PixelAt;

using BodyDecoder = fwtest::BodyDecoder<CPCXDecoder>;

struct PcxFields {
  uint8_t manufacturer = 10;
  uint8_t encoding = 1;
  uint8_t bits = 8;
  uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  uint8_t planes = 1;
  uint16_t bytesPerLine = 1;
  std::vector<uint8_t> palette = {};  // red, green, blue triples for the header, up to 16
};

// A 128-byte header followed by the coded data as given.
std::vector<uint8_t> MakePcx(const PcxFields& f, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(128 + data.size(), 0);
  out[0] = f.manufacturer;
  out[1] = 5;
  out[2] = f.encoding;
  out[3] = f.bits;
  const uint16_t window[] = {f.xmin, f.ymin, f.xmax, f.ymax};
  for (int i = 0; i < 4; ++i) {
    out[4 + 2 * i] = static_cast<uint8_t>(window[i]);
    out[5 + 2 * i] = static_cast<uint8_t>(window[i] >> 8);
  }
  std::copy(f.palette.begin(), f.palette.end(), out.begin() + 16);
  out[65] = f.planes;
  out[66] = static_cast<uint8_t>(f.bytesPerLine);
  out[67] = static_cast<uint8_t>(f.bytesPerLine >> 8);
  std::copy(data.begin(), data.end(), out.begin() + 128);
  return out;
}

constexpr auto Decode32 = fwtest::DecodeNew32<CPCXDecoder>;
constexpr auto Failure = fwtest::FailureOf<CPCXDecoder>;

// Sixteen distinct header colours: entry i is red 16 i, green 255 - i, blue i.
std::vector<uint8_t> SixteenColours() {
  std::vector<uint8_t> triples;
  for (int i = 0; i < 16; ++i) {
    triples.push_back(static_cast<uint8_t>(16 * i));
    triples.push_back(static_cast<uint8_t>(255 - i));
    triples.push_back(static_cast<uint8_t>(i));
  }
  return triples;
}

Bgra HeaderColour(int i) {
  return {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(16 * i),
          255};
}

TEST(PCXDecoder, SixteenColourPlanesWithAWidthNotAMultipleOfEight) {
  // Width 10, 2 bytes per plane line, planes give index bits 0 to 3. Pixel x of the row takes
  // index x + 3 for x < 8; pixels 8 and 9 come from the second byte of each plane: 0x80 in
  // planes 0 and 3 (index 9) and 0x40 in planes 1 and 2 (index 6). The last 6 bits are padding,
  // set in every plane to show that they are not pixels.
  std::vector<uint8_t> planes(8, 0);
  for (int x = 0; x < 8; ++x) {
    const int index = x + 3;
    for (int p = 0; p < 4; ++p) {
      if (index & (1 << p)) planes[2 * p] |= 0x80 >> x;
    }
  }
  planes[1] = 0x80 | 0x3F;
  planes[3] = 0x40 | 0x3F;
  planes[5] = 0x40 | 0x3F;
  planes[7] = 0x80 | 0x3F;
  PcxFields f{.bits = 1, .xmax = 9, .planes = 4, .bytesPerLine = 2, .palette = SixteenColours()};
  // Bytes above 191 must be coded as runs of one.
  std::vector<uint8_t> coded;
  for (const uint8_t b : planes) {
    if (b > 191) coded.push_back(0xC1);
    coded.push_back(b);
  }
  const auto decoded = Decode32(MakePcx(f, coded));
  const CMemBitmap& bitmap = *decoded;
  ASSERT_EQ(bitmap.Width(), 10);
  ASSERT_EQ(bitmap.Height(), 1);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(PixelAt(bitmap, x, 0), HeaderColour(x + 3)) << x;
  EXPECT_EQ(PixelAt(bitmap, 8, 0), HeaderColour(9));
  EXPECT_EQ(PixelAt(bitmap, 9, 0), HeaderColour(6));
}

TEST(PCXDecoder, TwoHundredFiftySixColoursFollowTheMarker) {
  // 3 x 2, one byte per pixel; the palette maps index i to red i, green 2i, blue 3i (mod 256).
  std::vector<uint8_t> data = {0xC3, 200,              // a run of three 200s: the top row
                               0,    1,   0xC1, 255};  // literals; 255 must be a run of one
  data.push_back(12);
  for (int i = 0; i < 256; ++i) {
    data.push_back(static_cast<uint8_t>(i));
    data.push_back(static_cast<uint8_t>(2 * i));
    data.push_back(static_cast<uint8_t>(3 * i));
  }
  PcxFields f{.bits = 8, .xmax = 2, .ymax = 1, .bytesPerLine = 3};
  const auto file = MakePcx(f, data);
  CMemBitmap bitmap;
  EXPECT_EQ(BodyDecoder().Decode(file, bitmap, 0), 32);  // PCX pictures are always 32-bit
  ASSERT_EQ(bitmap.BitsPerPixel(), 32);
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(PixelAt(bitmap, x, 0), (Bgra{uint8_t(3 * 200), uint8_t(2 * 200), 200, 255}));
  }
  EXPECT_EQ(PixelAt(bitmap, 0, 1), (Bgra{0, 0, 0, 255}));
  EXPECT_EQ(PixelAt(bitmap, 1, 1), (Bgra{3, 2, 1, 255}));
  EXPECT_EQ(PixelAt(bitmap, 2, 1), (Bgra{uint8_t(3 * 255), uint8_t(2 * 255), 255, 255}));
  EXPECT_FALSE(bitmap.HasAlpha());

  // Anything but 12 right after the picture data is refused, also a palette moved one byte on.
  auto wrongMarker = file;
  wrongMarker[128 + 6] = 11;
  EXPECT_EQ(Failure(wrongMarker),
            std::make_pair(int(ERR_INTERNAL), std::string("bad color map signature.")));
  data.insert(data.begin() + 6, 0);
  auto padded = MakePcx(f, data);
  EXPECT_EQ(Failure(padded).first, ERR_INTERNAL);
  // A palette cut short is a read past the end.
  const std::vector<uint8_t> cut(file.begin(), file.end() - 1);
  EXPECT_EQ(Failure(cut).first, ERR_END_OF_FILE);
}

TEST(PCXDecoder, TwentyFourBitPlanesAreRedGreenBlue) {
  // 2 x 1, three planes of 2 bytes: red 10 20, green 30 40, blue 50 60.
  PcxFields f{.bits = 8, .xmax = 1, .planes = 3, .bytesPerLine = 2};
  const auto decoded = Decode32(MakePcx(f, {10, 20, 30, 40, 50, 60}));
  EXPECT_EQ(PixelAt(*decoded, 0, 0), (Bgra{50, 30, 10, 255}));
  EXPECT_EQ(PixelAt(*decoded, 1, 0), (Bgra{60, 40, 20, 255}));
}

TEST(PCXDecoder, PackedPixelsTakeHeaderColours) {
  const std::vector<uint8_t> palette = SixteenColours();
  // One bit, one plane: black and white whatever the header says.
  {
    PcxFields f{.bits = 1, .xmax = 9, .bytesPerLine = 2, .palette = palette};
    const auto decoded = Decode32(MakePcx(f, {0x5F, 0xC1, 0x80}));
    const CMemBitmap& bitmap = *decoded;
    EXPECT_EQ(PixelAt(bitmap, 0, 0), (Bgra{0, 0, 0, 255}));
    EXPECT_EQ(PixelAt(bitmap, 1, 0), (Bgra{255, 255, 255, 255}));
    EXPECT_EQ(PixelAt(bitmap, 2, 0), (Bgra{0, 0, 0, 255}));
    EXPECT_EQ(PixelAt(bitmap, 8, 0), (Bgra{255, 255, 255, 255}));
    EXPECT_EQ(PixelAt(bitmap, 9, 0), (Bgra{0, 0, 0, 255}));
  }
  // Two bits: four pixels a byte, most significant first; width 5 uses the top of byte 2.
  {
    PcxFields f{.bits = 2, .xmax = 4, .bytesPerLine = 2, .palette = palette};
    const auto decoded = Decode32(MakePcx(f, {0x1B, 0xC1, 0xBF}));  // 0 1 2 3 | 2 3 3 3
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(*decoded, x, 0), HeaderColour(x)) << x;
    EXPECT_EQ(PixelAt(*decoded, 4, 0), HeaderColour(2));
  }
  // Four bits: high nibble first.
  {
    PcxFields f{.bits = 4, .xmax = 2, .bytesPerLine = 2, .palette = palette};
    const auto decoded = Decode32(MakePcx(f, {0x5A, 0x70}));
    EXPECT_EQ(PixelAt(*decoded, 0, 0), HeaderColour(5));
    EXPECT_EQ(PixelAt(*decoded, 1, 0), HeaderColour(10));
    EXPECT_EQ(PixelAt(*decoded, 2, 0), HeaderColour(7));
  }
  // Two 1-bit planes: four colours.
  {
    PcxFields f{.bits = 1, .xmax = 3, .planes = 2, .bytesPerLine = 1, .palette = palette};
    const auto decoded = Decode32(MakePcx(f, {0x50, 0x30}));  // plane 0: 0101, plane 1: 0011
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(*decoded, x, 0), HeaderColour(x)) << x;
  }
}

TEST(PCXDecoder, RunsMayCrossPlanesButNotTheEndOfAScanLine) {
  // 24-bit, 2 x 2: a run of 4 covers the red and green planes of the top row.
  PcxFields f{.bits = 8, .xmax = 1, .ymax = 1, .planes = 3, .bytesPerLine = 2};
  const auto decoded = Decode32(MakePcx(f, {0xC4, 7, 1, 2, 0xC6, 9}));
  EXPECT_EQ(PixelAt(*decoded, 0, 0), (Bgra{1, 7, 7, 255}));
  EXPECT_EQ(PixelAt(*decoded, 1, 0), (Bgra{2, 7, 7, 255}));
  EXPECT_EQ(PixelAt(*decoded, 1, 1), (Bgra{9, 9, 9, 255}));

  EXPECT_EQ(Failure(MakePcx(f, {0xC7, 7, 0xC5, 9})),
            std::make_pair(int(ERR_DAMAGED_FORMAT),
                           std::string("Error decoding pcx: Run goes past the end of a row.")));
  EXPECT_EQ(Failure(MakePcx(f, {0xC6, 7, 0xC7, 9})),
            std::make_pair(int(ERR_INTERNAL), std::string("repeat count spans end of image.")));
}

TEST(PCXDecoder, HeaderReaderMeasuresTheWindow) {
  PcxFields f{.bits = 8, .xmin = 10, .ymin = 100, .xmax = 19, .ymax = 104, .bytesPerLine = 10};
  const auto file = MakePcx(f, {});
  CMemSource source;
  source.OpenMemory(file.data(), file.size());
  const CPCXDecoder::Header header = CPCXDecoder::ReadHeader(source);
  EXPECT_EQ(header.width, 10);
  EXPECT_EQ(header.height, 5);
  EXPECT_EQ(header.bytesPerLine, 10);
  EXPECT_EQ(source.Consumed(), 128);
}

TEST(PCXDecoder, FailuresAndTheirCodes) {
  const fwtest::RefusedFile<> cases[] = {
      {"manufacturer", MakePcx({.manufacturer = 11}, {0}), ERR_DAMAGED_FORMAT,
       "Error decoding pcx: Not a PCX file."},
      {"DCX container", MakePcx({.manufacturer = 0xB1}, {0}), ERR_DAMAGED_FORMAT,
       "Error decoding pcx: Not a PCX file."},
      {"encoding", MakePcx({.encoding = 0}, {0}), ERR_DAMAGED_FORMAT,
       "File has unknown encoding scheme."},
      {"window upside down", MakePcx({.ymin = 2, .ymax = 0}, {0}), ERR_DAMAGED_FORMAT,
       "Error decoding pcx: Invalid picture size."},
      {"five 1-bit planes", MakePcx({.bits = 1, .planes = 5}, {0, 0, 0, 0, 0}), ERR_UNKNOWN_FORMAT,
       "Can't handle image with more than 4 planes."},
      {"no planes", MakePcx({.bits = 1, .planes = 0}, {}), ERR_UNKNOWN_FORMAT,
       "Can't handle bits per pixel image with planes."},
      {"8 bits in 2 planes", MakePcx({.bits = 8, .planes = 2}, {0, 0}), ERR_UNKNOWN_FORMAT,
       "Can't handle bits per pixel image with planes."},
      {"16 bits", MakePcx({.bits = 16}, {0, 0}), ERR_UNKNOWN_FORMAT,
       "Can't handle bits per pixel image with planes."},
      {"4 bits in 3 planes", MakePcx({.bits = 4, .planes = 3}, {0, 0, 0}), ERR_INTERNAL,
       "Can't handle more than 1 bit per pixel."},
      {"lines shorter than the width", MakePcx({.bits = 1, .xmax = 8, .bytesPerLine = 1}, {0}),
       ERR_DAMAGED_FORMAT, "Error decoding pcx: Bytes per line too few for the width."},
      {"pixel limit", MakePcx({.xmax = 65534, .ymax = 65535, .bytesPerLine = 65535}, {}),
       ERR_IMAGE_TOO_LARGE,
       "Maximum size for image was exceeded. The picture has more pixels than the limit of "
       "268435456 (FRAMEWRIGHT_MAX_PIXELS)."},
      {"short header", std::vector<uint8_t>(127, 10), ERR_END_OF_FILE, ""},
      {"picture data cut", MakePcx({.bits = 8, .planes = 3, .bytesPerLine = 1}, {1, 2}),
       ERR_END_OF_FILE, ""},
      {"run value missing", MakePcx({.bits = 8, .planes = 3, .bytesPerLine = 1}, {1, 2, 0xC1}),
       ERR_END_OF_FILE, ""},
  };
  fwtest::ExpectRefusals<CPCXDecoder>(cases);
}

}  // namespace
