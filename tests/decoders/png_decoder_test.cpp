// The PNG decoder on small pictures built here sample by sample, so that every expected pixel
// follows from the samples written and the transformations the decoder promises.
#include <gtest/gtest.h>

#include <zlib.h>
#include <fstream>
#include <iterator>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/memory_budget.h"
#include "core/text_exception.h"
#include "decoders/mem_source.h"
#include "decoders/png_decoder.h"
#include "support/files.h"
#include "support/pixels.h"

namespace {

using fwtest::Bgra;
using fwtest::PixelAt;

constexpr int kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6;

// A non-interlaced PNG of one row per entry of `samples`; each row lists its samples left to
// right (all channels of a pixel in file order). Filter 0 on every row.
struct PngPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  int depth = 8;
  int colourType = kRgb;
  std::vector<std::vector<unsigned>> samples = {};
  std::vector<uint8_t> plte = {};  // red, green, blue per entry
  std::vector<uint8_t> trns = {};  // written when not empty
};

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutBE32(out, static_cast<uint32_t>(data.size()));
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBE32(out,
          static_cast<uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(4 + data.size()))));
}

std::vector<uint8_t> PackRow(const std::vector<unsigned>& samples, int depth) {
  std::vector<uint8_t> row;
  if (depth == 16) {
    for (unsigned s : samples) {
      row.push_back(static_cast<uint8_t>(s >> 8));
      row.push_back(static_cast<uint8_t>(s));
    }
    return row;
  }
  row.assign((samples.size() * depth + 7) / 8, 0);
  for (size_t i = 0; i < samples.size(); ++i) {
    const size_t bit = i * depth;
    row[bit / 8] |= static_cast<uint8_t>(samples[i] << (8 - depth - bit % 8));
  }
  return row;
}

std::vector<uint8_t> MakePng(const PngPicture& p) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBE32(ihdr, p.width);
  PutBE32(ihdr, p.height);
  ihdr.insert(ihdr.end(),
              {static_cast<uint8_t>(p.depth), static_cast<uint8_t>(p.colourType), 0, 0, 0});
  PutChunk(out, "IHDR", ihdr);
  if (!p.plte.empty()) PutChunk(out, "PLTE", p.plte);
  if (!p.trns.empty()) PutChunk(out, "tRNS", p.trns);
  std::vector<uint8_t> raw;
  for (const auto& row : p.samples) {
    raw.push_back(0);
    const auto packed = PackRow(row, p.depth);
    raw.insert(raw.end(), packed.begin(), packed.end());
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> idat(size);
  compress2(idat.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  idat.resize(size);
  PutChunk(out, "IDAT", idat);
  PutChunk(out, "IEND", {});
  return out;
}

// Runs the decoder's own step, so that a failure shows its own code.
class BodyDecoder : public CPNGDecoder {
 public:
  // Returns the depth the decoder chose; consumed receives how much of the input it read.
  int Decode(const std::vector<uint8_t>& file, CImageBitmap& bitmap, int bpp,
             int32_t* consumed = nullptr) {
    CMemSource source;
    source.OpenMemory(file.data(), file.size());
    fw::HeapBlock auxiliary;
    DecodeBody(bitmap, auxiliary, bpp, source);
    if (consumed != nullptr) *consumed = source.Consumed();
    return bpp;
  }
};

struct Failure {
  int code = 0;  // 0: decoded
  std::string thrown;
  std::string recorded;  // the last-error text when the record holds the same code
};

Failure BodyFailure(const std::vector<uint8_t>& file, int bpp = 32) {
  CMemBitmap bitmap;
  ClearLastError();
  try {
    BodyDecoder().Decode(file, bitmap, bpp);
  } catch (const CTextException& e) {
    return {e.GetCode(), e.GetText(), LastError().code == e.GetCode() ? LastError().text : ""};
  }
  return {};
}

// A picture whose IDAT is large enough to cut in the middle: 64 x 64 RGB of varying samples.
PngPicture NoisyRgb() {
  PngPicture p{.width = 64, .height = 64, .depth = 8, .colourType = kRgb};
  uint32_t state = 12345;
  for (uint32_t y = 0; y < p.height; ++y) {
    std::vector<unsigned> row;
    for (uint32_t i = 0; i < 3 * p.width; ++i) {
      state = state * 1103515245u + 12345u;
      row.push_back((state >> 16) & 0xFF);
    }
    p.samples.push_back(row);
  }
  return p;
}

size_t IdatDataOffset(const std::vector<uint8_t>& file) {
  for (size_t i = 8; i + 8 <= file.size(); ++i) {
    if (std::string(file.begin() + i + 4, file.begin() + i + 8) == "IDAT") return i + 8;
  }
  return 0;
}

TEST(PNGDecoder, RgbaGivesBgraWithTheAlphaFlagAtEveryRequest) {
  const auto file = MakePng({.width = 2,
                             .height = 1,
                             .depth = 8,
                             .colourType = kRgba,
                             .samples = {{10, 20, 30, 40, 200, 150, 100, 255}}});
  for (const int request : {0, 8, 32}) {
    CMemBitmap bitmap;
    int32_t consumed = 0;
    EXPECT_EQ(BodyDecoder().Decode(file, bitmap, request, &consumed), 32) << request;
    ASSERT_EQ(bitmap.BitsPerPixel(), 32);
    EXPECT_TRUE(bitmap.HasAlpha());
    EXPECT_EQ(PixelAt(bitmap, 0, 0), (Bgra{30, 20, 10, 40}));
    EXPECT_EQ(PixelAt(bitmap, 1, 0), (Bgra{100, 150, 200, 255}));
    // Every byte came through the source, up to the end of IEND.
    EXPECT_EQ(consumed, static_cast<int32_t>(file.size()));
  }
}

TEST(PNGDecoder, SixteenBitRgbKeepsTheHighBytesAndAnOpaqueFourthByte) {
  // Rounding would give 0x13, 0x35, 0x57: these samples tell chopping from scaling.
  const auto file = MakePng({.width = 1,
                             .height = 1,
                             .depth = 16,
                             .colourType = kRgb,
                             .samples = {{0x12AB, 0x34CD, 0x56EF}}});
  for (const int request : {0, 32}) {
    CMemBitmap bitmap;
    EXPECT_EQ(BodyDecoder().Decode(file, bitmap, request), 32);
    EXPECT_FALSE(bitmap.HasAlpha());
    EXPECT_EQ(PixelAt(bitmap, 0, 0), (Bgra{0x56, 0x34, 0x12, 255}));
  }
}

TEST(PNGDecoder, SixteenBitGreyAlphaGivesGreyChannelsAndTheFileAlpha) {
  const auto file = MakePng({.width = 1,
                             .height = 1,
                             .depth = 16,
                             .colourType = kGreyAlpha,
                             .samples = {{0x80FF, 0x4001}}});
  CMemBitmap bitmap;
  EXPECT_EQ(BodyDecoder().Decode(file, bitmap, 0), 32);
  EXPECT_TRUE(bitmap.HasAlpha());
  EXPECT_EQ(PixelAt(bitmap, 0, 0), (Bgra{0x80, 0x80, 0x80, 0x40}));
}

TEST(PNGDecoder, TwoBitGreyAtRequestZeroGivesIndicesAndAFourLevelRamp) {
  const auto file = MakePng(
      {.width = 5, .height = 1, .depth = 2, .colourType = kGrey, .samples = {{3, 2, 1, 0, 3}}});
  CMemBitmap indexed;
  EXPECT_EQ(BodyDecoder().Decode(file, indexed, 0), 8);
  ASSERT_EQ(indexed.BitsPerPixel(), 8);
  EXPECT_FALSE(indexed.HasAlpha());
  EXPECT_EQ(std::vector<uint8_t>(indexed.Row(0), indexed.Row(0) + 5),
            (std::vector<uint8_t>{3, 2, 1, 0, 3}));
  const uint8_t ramp[4] = {0, 85, 170, 255};
  for (int i = 0; i < 4; ++i) {
    const uint8_t* entry = indexed.Palette() + 4 * i;
    EXPECT_EQ((Bgra{entry[0], entry[1], entry[2], entry[3]}),
              (Bgra{ramp[i], ramp[i], ramp[i], 255}))
        << "entry " << i;
  }

  // At request 32 the same samples are expanded to grey levels.
  CMemBitmap full;
  EXPECT_EQ(BodyDecoder().Decode(file, full, 32), 32);
  EXPECT_FALSE(full.HasAlpha());
  EXPECT_EQ(PixelAt(full, 0, 0), (Bgra{255, 255, 255, 255}));
  EXPECT_EQ(PixelAt(full, 1, 0), (Bgra{170, 170, 170, 255}));
  EXPECT_EQ(PixelAt(full, 3, 0), (Bgra{0, 0, 0, 255}));
}

TEST(PNGDecoder, PaletteGivesBgrAtRequest32AndTheEntriesAtRequestZero) {
  const auto file = MakePng({.width = 3,
                             .height = 1,
                             .depth = 4,
                             .colourType = kPalette,
                             .samples = {{2, 0, 1}},
                             .plte = {255, 0, 0, 0, 128, 0, 1, 2, 3}});
  CMemBitmap full;
  EXPECT_EQ(BodyDecoder().Decode(file, full, 32), 32);
  EXPECT_FALSE(full.HasAlpha());
  EXPECT_EQ(PixelAt(full, 0, 0), (Bgra{3, 2, 1, 255}));
  EXPECT_EQ(PixelAt(full, 1, 0), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(PixelAt(full, 2, 0), (Bgra{0, 128, 0, 255}));

  for (const int request : {0, 8}) {
    CMemBitmap indexed;
    EXPECT_EQ(BodyDecoder().Decode(file, indexed, request), 8);
    EXPECT_EQ(std::vector<uint8_t>(indexed.Row(0), indexed.Row(0) + 3),
              (std::vector<uint8_t>{2, 0, 1}));
    const std::vector<uint8_t> table(indexed.Palette(), indexed.Palette() + 4 * 4);
    // The three entries as blue, green, red, 255; the first one the file does not define is
    // opaque black.
    EXPECT_EQ(table,
              (std::vector<uint8_t>{0, 0, 255, 255, 0, 128, 0, 255, 3, 2, 1, 255, 0, 0, 0, 255}));
  }
}

// A tRNS chunk becomes an alpha channel where the decoder expands (grey and palette pictures at
// request 32): the fourth byte then carries it while the alpha flag stays off. RGB pictures are
// not expanded, so their tRNS chunk gives no alpha. Width 3 puts the row end at the end of the
// bitmap's storage, where an extra filler byte per pixel would be caught.
struct TransparencyCase {
  const char* name;
  PngPicture picture;
  std::vector<Bgra> pixels;  // the row at request 32
};

class PNGTransparency : public ::testing::TestWithParam<TransparencyCase> {};

TEST_P(PNGTransparency, FourthByteCarriesTheExpandedAlphaOnly) {
  const TransparencyCase& c = GetParam();
  const auto file = MakePng(c.picture);
  CMemBitmap bitmap;
  EXPECT_EQ(BodyDecoder().Decode(file, bitmap, 32), 32);
  ASSERT_EQ(bitmap.Width(), static_cast<int32_t>(c.pixels.size()));
  EXPECT_FALSE(bitmap.HasAlpha());
  for (size_t x = 0; x < c.pixels.size(); ++x) {
    EXPECT_EQ(PixelAt(bitmap, static_cast<int32_t>(x), 0), c.pixels[x]) << "x " << x;
  }
}

const TransparencyCase kTransparencyCases[] = {
    {"Grey8",
     {.width = 3,
      .height = 1,
      .depth = 8,
      .colourType = kGrey,
      .samples = {{7, 8, 7}},
      .trns = {0, 7}},
     {{7, 7, 7, 0}, {8, 8, 8, 255}, {7, 7, 7, 0}}},
    // Compared at 16 bits, before the low byte goes: 0x1235 stays opaque.
    {"Grey16",
     {.width = 3,
      .height = 1,
      .depth = 16,
      .colourType = kGrey,
      .samples = {{0x1234, 0x1235, 0xFFFF}},
      .trns = {0x12, 0x34}},
     {{0x12, 0x12, 0x12, 0}, {0x12, 0x12, 0x12, 255}, {255, 255, 255, 255}}},
    {"Grey1",
     {.width = 3,
      .height = 1,
      .depth = 1,
      .colourType = kGrey,
      .samples = {{1, 0, 1}},
      .trns = {0, 1}},
     {{255, 255, 255, 0}, {0, 0, 0, 255}, {255, 255, 255, 0}}},
    // Entries beyond the tRNS entries are opaque.
    {"Palette",
     {.width = 3,
      .height = 1,
      .depth = 8,
      .colourType = kPalette,
      .samples = {{0, 1, 2}},
      .plte = {10, 20, 30, 40, 50, 60, 70, 80, 90},
      .trns = {0x80, 0}},
     {{30, 20, 10, 0x80}, {60, 50, 40, 0}, {90, 80, 70, 255}}},
    {"Rgb8",
     {.width = 3,
      .height = 1,
      .depth = 8,
      .colourType = kRgb,
      .samples = {{1, 2, 3, 4, 5, 6, 1, 2, 3}},
      .trns = {0, 1, 0, 2, 0, 3}},
     {{3, 2, 1, 255}, {6, 5, 4, 255}, {3, 2, 1, 255}}},
    {"Rgb16",
     {.width = 3,
      .height = 1,
      .depth = 16,
      .colourType = kRgb,
      .samples = {{0x0101, 0x0202, 0x0303, 0xFFFF, 0, 0, 0x0101, 0x0202, 0x0303}},
      .trns = {1, 1, 2, 2, 3, 3}},
     {{3, 2, 1, 255}, {0, 0, 255, 255}, {3, 2, 1, 255}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PNGTransparency, ::testing::ValuesIn(kTransparencyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PNGDecoder, TransparencyIsNotPartOfTheIndexedResult) {
  const auto file = MakePng({.width = 2,
                             .height = 1,
                             .depth = 8,
                             .colourType = kPalette,
                             .samples = {{0, 1}},
                             .plte = {10, 20, 30, 40, 50, 60},
                             .trns = {0, 0}});
  CMemBitmap indexed;
  EXPECT_EQ(BodyDecoder().Decode(file, indexed, 0), 8);
  EXPECT_FALSE(indexed.HasAlpha());
  EXPECT_EQ(indexed.Palette()[3], 255);
  EXPECT_EQ(indexed.Palette()[7], 255);
}

TEST(PNGDecoder, InputEndingInsideImageDataFailsWithEndOfFile) {
  const auto whole = MakePng(NoisyRgb());
  const size_t idat = IdatDataOffset(whole);
  ASSERT_GT(idat, 0u);
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + idat + 2000);
  ASSERT_LT(cut.size(), whole.size() - 100);

  // The data source's own failure comes out unchanged.
  const Failure failure = BodyFailure(cut);
  EXPECT_EQ(failure.code, ERR_END_OF_FILE);
  EXPECT_EQ(failure.thrown, "End of file reached while decoding.\n");

  // Through the framework it is "Decoder error.".
  CMemBitmap bitmap;
  try {
    CPNGDecoder().DecodeMemory(cut.data(), cut.size(), bitmap, 32);
    ADD_FAILURE() << "decoded";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_INVALID_DATA);
    EXPECT_STREQ(e.GetText(), "Decoder error: Decoder error.\n");
  }
}

TEST(PNGDecoder, AnAncillaryChunkClaimingAGigabyteIsSkippedUnread) {
  // 201 bytes found by the fuzzer: an sPLT chunk that claims 1.2 GB. The decoder skips the
  // chunks it does not use, so the input simply ends; libpng alone would first allocate and
  // clear the whole claimed length.
  const std::vector<uint8_t> file =
      fwtest::ReadFileBytes(fwtest::FixturePath("png/timeout-splt-claims-1g.png"));
  ASSERT_EQ(file.size(), 201u);
  EXPECT_EQ(BodyFailure(file).code, ERR_END_OF_FILE);
}

TEST(PNGDecoder, LibraryErrorsAreReportedUnderCodeTwoWithTheLibraryText) {
  auto file = MakePng(NoisyRgb());
  const size_t idat = IdatDataOffset(file);
  ASSERT_GT(idat, 0u);
  file[idat + 100] ^= 0x55;  // damaged compressed data, and the IDAT CRC no longer matches
  for (const int request : {0, 32}) {
    const Failure failure = BodyFailure(file, request);
    EXPECT_EQ(failure.code, ERR_UNKNOWN_FORMAT);
    EXPECT_FALSE(failure.recorded.empty());
    EXPECT_EQ(failure.thrown, "Decoder error: " + failure.recorded + "\n");
  }

  const std::vector<uint8_t> notPng = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(BodyFailure(notPng).code, ERR_UNKNOWN_FORMAT);
}

TEST(PNGDecoder, OneDecoderDecodesAGoodPictureAfterAFailedOne) {
  const auto good = MakePng(NoisyRgb());
  const std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
  CPNGDecoder decoder;
  CMemBitmap bitmap;
  EXPECT_THROW(decoder.DecodeMemory(cut.data(), cut.size(), bitmap, 32), CTextException);
  ASSERT_NO_THROW(decoder.DecodeMemory(good.data(), good.size(), bitmap, 32));
  ASSERT_EQ(bitmap.Width(), 64);
  ASSERT_EQ(bitmap.Height(), 64);
  // NoisyRgb's first pixel and the last pixel of the last row.
  const PngPicture p = NoisyRgb();
  const auto& first = p.samples.front();
  const auto& last = p.samples.back();
  EXPECT_EQ(PixelAt(bitmap, 0, 0),
            (Bgra{static_cast<uint8_t>(first[2]), static_cast<uint8_t>(first[1]),
                  static_cast<uint8_t>(first[0]), 255}));
  EXPECT_EQ(PixelAt(bitmap, 63, 63),
            (Bgra{static_cast<uint8_t>(last[191]), static_cast<uint8_t>(last[190]),
                  static_cast<uint8_t>(last[189]), 255}));
}

// A header that declares w x h, followed by a small IDAT: enough for the header read.
std::vector<uint8_t> HeaderOnly(uint32_t width, uint32_t height) {
  auto file =
      MakePng({.width = 1, .height = 1, .depth = 8, .colourType = kRgb, .samples = {{0, 0, 0}}});
  for (int i = 0; i < 4; ++i) {
    file[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    file[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  const uLong crc = crc32(0, file.data() + 12, 17);
  for (int i = 0; i < 4; ++i) file[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return file;
}

TEST(PNGDecoder, PicturesAboveThePixelLimitAreRefusedBeforeAllocation) {
  // 10^10 pixels, far above the default limit of 2^28.
  const auto huge = HeaderOnly(100000, 100000);
  EXPECT_EQ(BodyFailure(huge).code, ERR_IMAGE_TOO_LARGE);
  CMemBitmap bitmap;
  try {
    CPNGDecoder().DecodeMemory(huge.data(), huge.size(), bitmap, 32);
    ADD_FAILURE() << "decoded";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_IMAGE_TOO_LARGE);  // passes the framework unchanged
  }
  // A side longer than the limit has pixels is refused by libpng itself, as a broken header.
  EXPECT_EQ(BodyFailure(HeaderOnly(1u << 29, 1)).code, ERR_UNKNOWN_FORMAT);
}

TEST(PNGDecoder, MeasureSizeReadsTheHeaderAndNeverThrows) {
  const auto file =
      MakePng({.width = 7,
               .height = 3,
               .depth = 1,
               .colourType = kGrey,
               .samples = {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}}});
  struct Input {
    const char* what;
    std::vector<uint8_t> bytes;
    bool measured;
    int32_t width, height;
  };
  const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c',
                                        't', 'u', 'r', 'e', 0,   1,   2,   3,   4,
                                        5,   6,   7,   8,   9,   10,  11,  12};
  const Input inputs[] = {
      {"whole file", file, true, 7, 3},
      {"header and the start of IDAT", std::vector<uint8_t>(file.begin(), file.begin() + 45), true,
       7, 3},
      {"garbage", garbage, false, 0, 0},
      {"cut inside IHDR", std::vector<uint8_t>(file.begin(), file.begin() + 20), false, 0, 0},
      {"signature only", std::vector<uint8_t>(file.begin(), file.begin() + 8), false, 0, 0},
      {"no byte", {}, false, 0, 0},
  };
  for (const Input& in : inputs) {
    CMemSource source;
    ASSERT_EQ(source.OpenMemory(in.bytes.data(), in.bytes.size()), 0);
    int32_t width = -1, height = -1;
    bool measured = false;
    EXPECT_NO_THROW(measured = CPNGDecoder().MeasureSize(source, width, height)) << in.what;
    EXPECT_EQ(measured, in.measured) << in.what;
    EXPECT_EQ(width, in.width) << in.what;
    EXPECT_EQ(height, in.height) << in.what;
  }
}

TEST(PNGDecoder, LibpngsRowsAndTheBitmapMustFitTheMemoryBudget) {
  // One row of 2000 16-bit RGBA pixels: libpng keeps two rows of 16000 bytes (and a little), the
  // bitmap takes 8000 bytes; 40 KB together, which libpng and the bitmap would allocate on their
  // own (both are small blocks the large-block allocator does not count).
  const std::vector<unsigned> row(4 * 2000, 0x8000);
  const std::vector<uint8_t> file =
      MakePng({.width = 2000, .height = 1, .depth = 16, .colourType = kRgba, .samples = {row}});
  {
    const fw::MemoryBudgetScope budget(32 << 10);
    const Failure failure = BodyFailure(file);
    EXPECT_EQ(failure.code, ERR_IMAGE_TOO_LARGE);
    EXPECT_EQ(failure.recorded,
              "Maximum size for image was exceeded. The picture needs more memory than the limit "
              "of 32768 bytes (FRAMEWRIGHT_MAX_MEMORY).");
  }
  const fw::MemoryBudgetScope budget(48 << 10);
  EXPECT_EQ(BodyFailure(file).code, 0);
}

}  // namespace
