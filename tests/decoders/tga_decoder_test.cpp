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
#include "decoders/tga_decoder.h"
#include "support/bmp_builder.h"
#include "support/body_decoder.h"
#include "support/files.h"
#include "support/pixels.h"

namespace {

using fwtest::Bgra;
using fwtest::PixelAt;

using BodyDecoder = fwtest::BodyDecoder<CTGADecoder>;

struct TgaFields {
  uint8_t idLength = 0;
  uint8_t mapType = 0;
  uint8_t type = 2;
  uint16_t mapFirst = 0;
  uint16_t mapLength = 0;
  uint8_t mapBits = 0;
  uint16_t width = 1;
  uint16_t height = 1;
  uint8_t bits = 24;
  uint8_t descriptor = 0;
};

using fwtest::Put16;

// The 18-byte header followed by what is given (ID field, colour map, pixels).
std::vector<uint8_t> MakeTga(const TgaFields& f, const std::vector<uint8_t>& rest) {
  std::vector<uint8_t> out = {f.idLength, f.mapType, f.type};
  Put16(out, f.mapFirst);
  Put16(out, f.mapLength);
  out.push_back(f.mapBits);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, f.width);
  Put16(out, f.height);
  out.push_back(f.bits);
  out.push_back(f.descriptor);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

std::unique_ptr<CMemBitmap> Decode(const std::vector<uint8_t>& file, int bpp = 32) {
  return fwtest::DecodeNew<CTGADecoder>(file, bpp);
}

TEST(TGADecoder, DescriptorBitFiveDecidesTheRowOrder) {
  const std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6};  // two stored rows of one pixel
  const auto bottomUp = Decode(MakeTga({.height = 2, .descriptor = 0x00}, rows));
  EXPECT_EQ(PixelAt(*bottomUp, 0, 1), (Bgra{1, 2, 3, 255}));
  EXPECT_EQ(PixelAt(*bottomUp, 0, 0), (Bgra{4, 5, 6, 255}));
  EXPECT_FALSE(bottomUp->HasAlpha());
  const auto topDown = Decode(MakeTga({.height = 2, .descriptor = 0x20}, rows));
  EXPECT_EQ(PixelAt(*topDown, 0, 0), (Bgra{1, 2, 3, 255}));
  EXPECT_EQ(PixelAt(*topDown, 0, 1), (Bgra{4, 5, 6, 255}));
}

// Bit 4 puts the origin on the right: each stored row runs from its right end. Expected grey
// levels, top row first, as Pillow and ImageMagick (-auto-orient) read these bytes.
TEST(TGADecoder, DescriptorBitFourMirrorsEachRow) {
  const std::vector<uint8_t> stored = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  const struct {
    uint8_t descriptor;
    uint8_t shown[4];
  } cases[] = {
      {0x00, {3, 4, 1, 2}},
      {0x20, {1, 2, 3, 4}},
      {0x10, {4, 3, 2, 1}},
      {0x30, {2, 1, 4, 3}},
  };
  for (const auto& c : cases) {
    for (const uint8_t type : {2, 10}) {
      // Run-length: the same pixels as four literal packets of one.
      std::vector<uint8_t> body;
      for (size_t i = 0; i < stored.size(); i += 3) {
        if (type == 10) body.push_back(0x00);
        body.insert(body.end(), stored.begin() + i, stored.begin() + i + 3);
      }
      const auto bitmap = Decode(
          MakeTga({.type = type, .width = 2, .height = 2, .descriptor = c.descriptor}, body));
      for (int i = 0; i < 4; ++i) {
        const uint8_t v = c.shown[i];
        EXPECT_EQ(PixelAt(*bitmap, i % 2, i / 2), (Bgra{v, v, v, 255}))
            << "descriptor " << int{c.descriptor} << ", type " << int{type} << ", pixel " << i;
      }
    }
  }
}

TEST(TGADecoder, RunLengthPackets) {
  // 0x83 repeats the next pixel 4 times; 0x01 is followed by 2 literal pixels.
  const std::vector<uint8_t> packets = {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
  const auto colour = Decode(MakeTga({.type = 10, .width = 6}, packets));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(*colour, x, 0), (Bgra{1, 2, 3, 255})) << x;
  EXPECT_EQ(PixelAt(*colour, 4, 0), (Bgra{4, 5, 6, 255}));
  EXPECT_EQ(PixelAt(*colour, 5, 0), (Bgra{7, 8, 9, 255}));

  // Grey, kept at 8 bits: 2 rows of 3, each packet within its row.
  const std::vector<uint8_t> grey = {0x82, 7, 0x00, 9, 0x81, 5};
  CMemBitmap indexed;
  EXPECT_EQ(BodyDecoder().Decode(MakeTga({.type = 11, .width = 3, .height = 2, .bits = 8}, grey),
                                 indexed, 0),
            8);
  ASSERT_EQ(indexed.BitsPerPixel(), 8);
  const uint8_t expected[2][3] = {{9, 5, 5}, {7, 7, 7}};  // the first stored row is the bottom
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(indexed.Row(y)[x], expected[y][x]) << x << "," << y;
  }
}

// Packets that continue across the end of a row go on in the next row; one that runs past the
// last pixel of the picture is clipped there, and its excess pixels need not be in the file.
// Grey pictures of 3 by 2; expected levels, top row first, as ImageMagick (-auto-orient) reads
// these bytes. netpbm's tgatoppm agrees except on a right origin, which it ignores; Pillow agrees
// where runs stay within a row and no packet runs past the last pixel, and refuses the others.
TEST(TGADecoder, RunLengthPacketsContinueIntoTheNextRow) {
  const struct {
    const char* what;
    uint8_t descriptor;
    std::vector<uint8_t> packets;
    uint8_t shown[6];
  } cases[] = {
      {"run into the next row", 0x20, {0x83, 10, 0x01, 20, 30}, {10, 10, 10, 10, 20, 30}},
      {"literal into the next row", 0x20, {0x03, 1, 2, 3, 4, 0x81, 5}, {1, 2, 3, 4, 5, 5}},
      {"bottom origin", 0x00, {0x03, 1, 2, 3, 4, 0x81, 5}, {4, 5, 5, 1, 2, 3}},
      {"right origin", 0x30, {0x03, 1, 2, 3, 4, 0x81, 5}, {3, 2, 1, 5, 5, 4}},
      {"bottom right origin", 0x10, {0x03, 1, 2, 3, 4, 0x81, 5}, {5, 5, 4, 3, 2, 1}},
      {"run past the last pixel", 0x20, {0x87, 10}, {10, 10, 10, 10, 10, 10}},
      {"literal past the last pixel, its excess absent",
       0x20,
       {0x01, 1, 2, 0x05, 3, 4, 5, 6},
       {1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> file = MakeTga(
        {.type = 11, .width = 3, .height = 2, .bits = 8, .descriptor = c.descriptor}, c.packets);
    CMemSource source;
    source.OpenMemory(file.data(), file.size());
    CMemBitmap indexed;
    ASSERT_EQ(BodyDecoder().Decode(source, indexed, 0), 8) << c.what;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(indexed.Row(i / 3)[i % 3], c.shown[i]) << c.what << i;
    EXPECT_EQ(source.Remaining(), 0) << c.what;  // every packet was read, nothing beyond
  }

  // 24-bit pixels, to 32 bits: a run of 4 continues into the second row.
  const auto colour = Decode(MakeTga({.type = 10, .width = 3, .height = 2, .descriptor = 0x20},
                                     {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9}));
  const Bgra shown[6] = {{1, 2, 3, 255}, {1, 2, 3, 255}, {1, 2, 3, 255},
                         {1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(PixelAt(*colour, i % 3, i / 3), shown[i]) << i;
}

// 5-bit channels widen to 8 bits as v * 255 / 31, rounded down, so white stays white. Colours:
// Pillow and ImageMagick (Pillow does not read 15-bit files); both ignore the alpha bit, which
// gives alpha 128 here.
TEST(TGADecoder, SixteenAndFifteenBitPixels) {
  std::vector<uint8_t> pixels;
  for (const uint16_t v : {0x8000, 0x7FFF, 0x801F}) Put16(pixels, v);
  const auto sixteen = Decode(MakeTga({.width = 3, .bits = 16}, pixels));
  EXPECT_TRUE(sixteen->HasAlpha());
  EXPECT_EQ(PixelAt(*sixteen, 0, 0), (Bgra{0, 0, 0, 128}));
  EXPECT_EQ(PixelAt(*sixteen, 1, 0), (Bgra{255, 255, 255, 0}));
  EXPECT_EQ(PixelAt(*sixteen, 2, 0), (Bgra{255, 0, 0, 128}));

  const auto fifteen = Decode(MakeTga({.width = 3, .bits = 15}, pixels));
  EXPECT_FALSE(fifteen->HasAlpha());
  EXPECT_EQ(PixelAt(*fifteen, 0, 0), (Bgra{0, 0, 0, 255}));
  EXPECT_EQ(PixelAt(*fifteen, 1, 0), (Bgra{255, 255, 255, 255}));

  // 5-5-5 fields: red 0x7C00, green 0x03E0.
  std::vector<uint8_t> fields;
  for (const uint16_t v : {0x7C00, 0x03E0, 0x0421}) Put16(fields, v);
  const auto split = Decode(MakeTga({.width = 3, .bits = 15}, fields));
  EXPECT_EQ(PixelAt(*split, 0, 0), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(PixelAt(*split, 1, 0), (Bgra{0, 255, 0, 255}));
  EXPECT_EQ(PixelAt(*split, 2, 0), (Bgra{8, 8, 8, 255}));  // 1 * 255 / 31

  const auto full = Decode(MakeTga({.width = 1, .bits = 32}, {1, 2, 3, 4}));
  EXPECT_TRUE(full->HasAlpha());
  EXPECT_EQ(PixelAt(*full, 0, 0), (Bgra{1, 2, 3, 4}));
}

// 16-bit grey pixels are a grey byte and an alpha byte. Pillow wrote these 5 by 3 pictures,
// raw and run-length, with the bottom row stored first; the expected pixels are Pillow's reading.
TEST(TGADecoder, SixteenBitGreyIsGreyAndAlpha) {
  const uint8_t grey[15] = {0, 40, 80, 120, 160, 200, 240, 255, 10, 20, 30, 30, 30, 30, 30};
  const uint8_t alpha[15] = {255, 0, 128, 64, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 200};
  for (const char* name : {"5x3_la_bl_raw.tga", "5x3_la_bl_rle.tga"}) {
    const std::string path = fwtest::FixturePath(std::string("tga/") + name);
    CMemBitmap bitmap;
    ASSERT_NO_THROW(CTGADecoder().DecodeFile(path.c_str(), bitmap, 0)) << name;
    ASSERT_EQ(bitmap.BitsPerPixel(), 32) << name;
    EXPECT_TRUE(bitmap.HasAlpha()) << name;
    for (int i = 0; i < 15; ++i) {
      const uint8_t g = grey[i];
      EXPECT_EQ(PixelAt(bitmap, i % 5, i / 5), (Bgra{g, g, g, alpha[i]})) << name << " " << i;
    }
  }

  // A colour map beside 16-bit grey pixels is read past and, as with 8-bit grey pixels, has no
  // say in them (Pillow alone looks the grey level up in it).
  const TgaFields withMap{
      .mapType = 1, .type = 3, .mapLength = 2, .mapBits = 24, .width = 2, .bits = 16};
  const auto mapped = Decode(MakeTga(withMap, {9, 9, 9, 8, 8, 8, /* pixels */ 1, 0, 77, 200}));
  EXPECT_EQ(PixelAt(*mapped, 0, 0), (Bgra{1, 1, 1, 0}));
  EXPECT_EQ(PixelAt(*mapped, 1, 0), (Bgra{77, 77, 77, 200}));
}

TEST(TGADecoder, ColourMapFromItsFirstEntry) {
  // Entries 2 and 3 are defined (24-bit, blue, green, red); index 0 is not.
  const TgaFields f{
      .mapType = 1, .type = 1, .mapFirst = 2, .mapLength = 2, .mapBits = 24, .width = 3, .bits = 8};
  const auto file = MakeTga(f, {10, 20, 30, 40, 50, 60, /* pixels */ 2, 3, 0});
  const auto colour = Decode(file);
  EXPECT_EQ(PixelAt(*colour, 0, 0), (Bgra{10, 20, 30, 255}));
  EXPECT_EQ(PixelAt(*colour, 1, 0), (Bgra{40, 50, 60, 255}));
  EXPECT_EQ(PixelAt(*colour, 2, 0), (Bgra{0, 0, 0, 255}));
  EXPECT_FALSE(colour->HasAlpha());

  CMemBitmap indexed;
  EXPECT_EQ(BodyDecoder().Decode(file, indexed, 0), 8);
  ASSERT_EQ(indexed.BitsPerPixel(), 8);
  EXPECT_EQ(indexed.Row(0)[0], 2);
  EXPECT_EQ(indexed.Row(0)[1], 3);
  const uint8_t* entry = indexed.Palette() + 4 * 3;
  EXPECT_EQ((Bgra{entry[0], entry[1], entry[2], entry[3]}), (Bgra{40, 50, 60, 255}));

  // 16-bit entries carry their alpha bit into the colour; full blue is 255 (Pillow and
  // ImageMagick).
  const TgaFields f16{.mapType = 1, .type = 1, .mapLength = 1, .mapBits = 16, .bits = 8};
  EXPECT_EQ(PixelAt(*Decode(MakeTga(f16, {0x1F, 0x80, 0})), 0, 0), (Bgra{255, 0, 0, 128}));
}

TEST(TGADecoder, DepthFollowsThePixelsAndTheRequest) {
  // Grey: 8 bits with the grey ramp when left to choose, grey colours at 32.
  const auto greyFile = MakeTga({.type = 3, .width = 2, .bits = 8}, {0, 200});
  CMemBitmap grey;
  EXPECT_EQ(BodyDecoder().Decode(greyFile, grey, 0), 8);
  EXPECT_EQ(grey.Row(0)[1], 200);
  EXPECT_EQ(grey.Palette()[4 * 200 + 1], 200);
  EXPECT_EQ(PixelAt(*Decode(greyFile), 1, 0), (Bgra{200, 200, 200, 255}));

  // Deeper pixels are 32-bit whatever was asked.
  const auto rgbFile = MakeTga({}, {1, 2, 3});
  for (const int request : {0, 8}) {
    CMemBitmap bitmap;
    EXPECT_EQ(BodyDecoder().Decode(rgbFile, bitmap, request), 32) << request;
    EXPECT_EQ(bitmap.BitsPerPixel(), 32) << request;
  }
}

TEST(TGADecoder, IdFieldAndUnusedColourMapAreSkipped) {
  const TgaFields f{.idLength = 3, .mapType = 1, .mapLength = 2, .mapBits = 16};
  const auto decoded = Decode(MakeTga(f, {'a', 'b', 'c', 0xFF, 0xFF, 0xFF, 0xFF, 7, 8, 9}));
  EXPECT_EQ(PixelAt(*decoded, 0, 0), (Bgra{7, 8, 9, 255}));
}

TEST(TGADecoder, HeaderReaderTakesTheEighteenBytes) {
  const TgaFields f{.idLength = 5,
                    .mapType = 1,
                    .type = 9,
                    .mapFirst = 3,
                    .mapLength = 300,
                    .mapBits = 32,
                    .width = 640,
                    .height = 480,
                    .bits = 8,
                    .descriptor = 0x28};
  const auto file = MakeTga(f, {});
  CMemSource source;
  source.OpenMemory(file.data(), file.size());
  const CTGADecoder::Header h = CTGADecoder::ReadHeader(source);
  EXPECT_EQ(source.Consumed(), 18);
  EXPECT_EQ(h.idLength, 5);
  EXPECT_EQ(h.colourMapType, 1);
  EXPECT_EQ(h.imageType, 9);
  EXPECT_EQ(h.colourMapFirst, 3);
  EXPECT_EQ(h.colourMapLength, 300);  // not checked here: measuring does not need the map
  EXPECT_EQ(h.colourMapEntrySize, 32);
  EXPECT_EQ(h.width, 640);
  EXPECT_EQ(h.height, 480);
  EXPECT_EQ(h.pixelDepth, 8);
  EXPECT_EQ(h.descriptor, 0x28);
}

TEST(TGADecoder, FailuresAndTheirCodes) {
  const std::string mapMessage = "TGA decoder: Colour map does not fit 256 entries.";
  const fwtest::RefusedFile<> cases[] = {
      {"image type 0", MakeTga({.type = 0}, {1, 2, 3}), ERR_UNKNOWN_FORMAT,
       "Unknown TGA image type."},
      {"image type 32", MakeTga({.type = 32}, {1, 2, 3}), ERR_UNKNOWN_FORMAT,
       "Unknown TGA image type."},
      {"pixel depth 12", MakeTga({.bits = 12}, {1, 2}), ERR_DAMAGED_FORMAT,
       "TGA decoder: Unsupported pixel depth."},
      {"pixel depth 0", MakeTga({.bits = 0}, {}), ERR_DAMAGED_FORMAT,
       "TGA decoder: Unsupported pixel depth."},
      {"257 map entries",
       MakeTga({.mapType = 1, .type = 1, .mapLength = 257, .mapBits = 24, .bits = 8},
               std::vector<uint8_t>(3 * 257 + 1)),
       ERR_DAMAGED_FORMAT, mapMessage},
      {"map starting at 256",
       MakeTga({.mapType = 1, .type = 1, .mapFirst = 256, .mapLength = 1, .mapBits = 24, .bits = 8},
               {0, 0, 0, 0}),
       ERR_DAMAGED_FORMAT, mapMessage},
      {"map running past entry 255",
       MakeTga(
           {.mapType = 1, .type = 1, .mapFirst = 200, .mapLength = 57, .mapBits = 24, .bits = 8},
           std::vector<uint8_t>(3 * 57 + 1)),
       ERR_DAMAGED_FORMAT, mapMessage},
      {"map entries of 8 bits",
       MakeTga({.mapType = 1, .type = 1, .mapLength = 2, .mapBits = 8, .bits = 8}, {0, 0, 0}),
       ERR_DAMAGED_FORMAT, "TGA decoder: Unsupported colour map entry size."},
      {"indices without a map", MakeTga({.type = 1, .bits = 8}, {0}), ERR_DAMAGED_FORMAT,
       "TGA decoder: 8-bit pixels without a colour map."},
      {"input ends after a run into the next row",
       MakeTga({.type = 10, .width = 3, .height = 2}, {0x83, 1, 2, 3}), ERR_END_OF_FILE, ""},
      {"literal into the next row cut",
       MakeTga({.type = 11, .width = 2, .height = 2, .bits = 8}, {0x02, 1, 2}), ERR_END_OF_FILE,
       ""},
      {"grey and alpha cut", MakeTga({.type = 3, .width = 2, .bits = 16}, {1, 2, 3}),
       ERR_END_OF_FILE, ""},
      {"pixel limit", MakeTga({.width = 65535, .height = 65535}, {}), ERR_IMAGE_TOO_LARGE,
       "Maximum size for image was exceeded. The picture has more pixels than the limit of "
       "268435456 (FRAMEWRIGHT_MAX_PIXELS)."},
      {"short header", std::vector<uint8_t>(17, 0), ERR_END_OF_FILE, ""},
      {"ID field cut", MakeTga({.idLength = 30}, {1, 2, 3}), ERR_END_OF_FILE, ""},
      {"colour map cut",
       MakeTga({.mapType = 1, .type = 1, .mapLength = 2, .mapBits = 24, .bits = 8}, {1, 2, 3}),
       ERR_END_OF_FILE, ""},
      {"rows cut", MakeTga({.width = 2}, {1, 2, 3, 4, 5}), ERR_END_OF_FILE, ""},
      {"run pixel cut", MakeTga({.type = 10, .width = 4}, {0x83, 1, 2}), ERR_END_OF_FILE, ""},
      {"packet missing", MakeTga({.type = 10, .width = 4}, {0x80, 1, 2, 3}), ERR_END_OF_FILE, ""},
  };
  fwtest::ExpectRefusals<CTGADecoder>(cases);
}

}  // namespace
