// The TIFF decoder on pictures made for the purpose: every expectation follows from the samples
// and colour maps written. Strip pictures are laid out byte by byte here (CraftTiff, and
// CraftBigTiff for BigTIFF), tiled ones are written by libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/memory_budget.h"
#include "core/text_exception.h"
#include "decoders/mem_source.h"
#include "decoders/tiff_decoder.h"
#include "decoders/tiff_memory_client.h"
#include "support/body_decoder.h"
#include "support/pixels.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Entry {
  uint16_t tag;
  uint16_t type;  // 3 SHORT, 4 LONG
  std::vector<uint32_t> values;
};

// A little-endian strip picture of one sample per pixel: header, directory at offset 8, the
// values that do not fit an entry, then the rows, rowsPerStrip rows per strip.
struct StripPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerSample = 8;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint32_t rowsPerStrip = 0;  // 0: one strip
  Bytes rows;                 // packed rows, as many as given
  std::vector<Entry> extra;
};

void Put16(Bytes& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes CraftTiff(const StripPicture& p) {
  const uint64_t rowBytes = (uint64_t{p.width} * p.bitsPerSample + 7) / 8;
  const uint32_t perStrip = p.rowsPerStrip != 0 ? p.rowsPerStrip : std::max(p.height, 1u);
  const uint32_t strips = (p.height + perStrip - 1) / perStrip;
  std::vector<uint32_t> counts, offsets(strips);
  for (uint32_t s = 0; s < strips; ++s) {
    const uint32_t rows = std::min(perStrip, p.height - s * perStrip);
    counts.push_back(static_cast<uint32_t>(rows * rowBytes));
  }
  std::vector<Entry> entries = {
      {256, 4, {p.width}}, {257, 4, {p.height}},      {258, 3, {p.bitsPerSample}},
      {259, 3, {1}},       {262, 3, {p.photometric}}, {273, 4, offsets},
      {277, 3, {1}},       {278, 4, {perStrip}},      {279, 4, counts}};
  entries.insert(entries.end(), p.extra.begin(), p.extra.end());
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

  const auto sizeOf = [](const Entry& e) { return e.values.size() * (e.type == 3 ? 2 : 4); };
  const size_t directoryEnd = 8 + 2 + 12 * entries.size() + 4;
  size_t outside = 0;
  for (const Entry& e : entries) {
    if (sizeOf(e) > 4) outside += sizeOf(e);
  }
  const size_t dataStart = directoryEnd + outside;
  uint32_t next = static_cast<uint32_t>(dataStart);
  for (uint32_t s = 0; s < strips; ++s) {
    offsets[s] = next;
    next += counts[s];
  }
  for (Entry& e : entries) {
    if (e.tag == 273) e.values = offsets;
  }

  Bytes out(dataStart, 0);
  out[0] = 'I';
  out[1] = 'I';
  Put16(out, 2, 42);
  Put32(out, 4, 8);
  Put16(out, 8, static_cast<uint32_t>(entries.size()));
  size_t extraAt = directoryEnd;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const size_t at = 10 + 12 * i;
    Put16(out, at, e.tag);
    Put16(out, at + 2, e.type);
    Put32(out, at + 4, static_cast<uint32_t>(e.values.size()));
    size_t valuesAt = at + 8;
    if (sizeOf(e) > 4) {
      Put32(out, at + 8, static_cast<uint32_t>(extraAt));
      valuesAt = extraAt;
      extraAt += sizeOf(e);
    }
    for (size_t k = 0; k < e.values.size(); ++k) {
      if (e.type == 3) {
        Put16(out, valuesAt + 2 * k, e.values[k]);
      } else {
        Put32(out, valuesAt + 4 * k, e.values[k]);
      }
    }
  }
  out.insert(out.end(), p.rows.begin(), p.rows.end());
  return out;
}

// A tiled 8-bit grey picture written by libtiff; sample(x, y) gives the samples.
template <typename Sample>
Bytes WriteTiledGrey(uint32_t width, uint32_t height, uint32_t tile, Sample sample) {
  const std::string path = testing::TempDir() + "tiled_grey_" + std::to_string(getpid()) + ".tif";
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return {};
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_TILEWIDTH, tile);
  TIFFSetField(tiff, TIFFTAG_TILELENGTH, tile);
  Bytes buffer(size_t{tile} * tile);
  for (uint32_t top = 0; top < height; top += tile) {
    for (uint32_t left = 0; left < width; left += tile) {
      for (uint32_t y = 0; y < tile; ++y) {
        for (uint32_t x = 0; x < tile; ++x) {
          const bool inside = left + x < width && top + y < height;
          buffer[y * tile + x] = inside ? sample(left + x, top + y) : 0;
        }
      }
      TIFFWriteTile(tiff, buffer.data(), left, top, 0, 0);
    }
  }
  TIFFClose(tiff);
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

using BodyDecoder = fwtest::BodyDecoder<CTIFFDecoder>;

// The depth a decode chose, or -1 after recording why it failed (gtest cannot print our
// exception type).
int Decoded(const Bytes& file, CImageBitmap& bitmap, int bpp) {
  try {
    return BodyDecoder().Decode(file, bitmap, bpp);
  } catch (const CTextException& e) {
    ADD_FAILURE() << "failed with code " << e.GetCode() << ": " << e.GetText();
    return -1;
  }
}

// The code a decode fails with, or 0 when it succeeds.
int FailureCode(const Bytes& file, int bpp, std::string* text = nullptr) {
  CMemBitmap bitmap;
  try {
    BodyDecoder().Decode(file, bitmap, bpp);
    return 0;
  } catch (const CTextException& e) {
    if (text != nullptr) *text = e.GetText();
    return e.GetCode();
  }
}

fwtest::Bgra PaletteEntry(const CImageBitmap& bitmap, int index) {
  const uint8_t* e = bitmap.Palette() + 4 * index;
  return {e[0], e[1], e[2], e[3]};
}

fwtest::Bgra Grey(uint8_t level) {
  return {level, level, level, 255};
}

// ---- bilevel pictures ----

struct BilevelCase {
  const char* name;
  uint16_t photometric;
  uint8_t zeroLevel;  // the colour of a 0 bit
};

class TiffBilevel : public ::testing::TestWithParam<BilevelCase> {};

// 10 pixels per row: two bytes, the second holding 2 pixels.
const Bytes kBilevelRows = {0xA5, 0x80, 0x0F, 0x40, 0xFF, 0xC0};

TEST_P(TiffBilevel, Request0GivesPackedRowsWithTheirPalette) {
  const BilevelCase& c = GetParam();
  const Bytes file = CraftTiff({10, 3, 1, c.photometric, 0, kBilevelRows, {}});
  CMemBitmap bitmap;
  ASSERT_EQ(Decoded(file, bitmap, 0), 1);
  ASSERT_EQ(bitmap.BitsPerPixel(), 1);
  ASSERT_EQ(bitmap.Width(), 10);
  ASSERT_EQ(bitmap.Height(), 3);
  EXPECT_EQ(PaletteEntry(bitmap, 0), Grey(c.zeroLevel));
  EXPECT_EQ(PaletteEntry(bitmap, 1), Grey(255 - c.zeroLevel));
  for (int32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(bitmap.Row(y)[0], kBilevelRows[2 * y]) << "row " << y;
    EXPECT_EQ(bitmap.Row(y)[1] & 0xC0, kBilevelRows[2 * y + 1]) << "row " << y;
  }
}

TEST_P(TiffBilevel, Request32GivesTheSameColours) {
  const BilevelCase& c = GetParam();
  const Bytes file = CraftTiff({10, 3, 1, c.photometric, 0, kBilevelRows, {}});
  CMemBitmap bitmap;
  ASSERT_EQ(Decoded(file, bitmap, 32), 32);
  ASSERT_EQ(bitmap.BitsPerPixel(), 32);
  EXPECT_FALSE(bitmap.HasAlpha());
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      const int bit = (kBilevelRows[2 * y + x / 8] >> (7 - x % 8)) & 1;
      EXPECT_EQ(fwtest::PixelAt(bitmap, x, y), Grey(bit != 0 ? 255 - c.zeroLevel : c.zeroLevel))
          << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Photometrics, TiffBilevel,
                         ::testing::Values(BilevelCase{"MinIsBlack", PHOTOMETRIC_MINISBLACK, 0},
                                           BilevelCase{"MinIsWhite", PHOTOMETRIC_MINISWHITE, 255}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- grey pictures of 2, 4 and 8 bits ----

struct GreyCase {
  const char* name;
  uint16_t bits;
  uint16_t photometric;
};

class TiffGrey : public ::testing::TestWithParam<GreyCase> {};

// An odd width, so that the last byte of a 2 or 4-bit row is only partly used.
constexpr uint32_t kGreyWidth = 7;
constexpr uint32_t kGreyHeight = 5;

uint8_t GreySample(uint32_t x, uint32_t y, int bits) {
  return static_cast<uint8_t>((x + 3 * y) % (1u << bits));
}

Bytes PackedGreyRows(int bits) {
  const size_t rowBytes = (kGreyWidth * bits + 7) / 8;
  Bytes rows(rowBytes * kGreyHeight, 0);
  for (uint32_t y = 0; y < kGreyHeight; ++y) {
    for (uint32_t x = 0; x < kGreyWidth; ++x) {
      const uint32_t bit = x * bits;
      rows[y * rowBytes + bit / 8] |=
          static_cast<uint8_t>(GreySample(x, y, bits) << (8 - bits - bit % 8));
    }
  }
  return rows;
}

// The colour of a sample: the ramp of the depth, reversed for min-is-white.
uint8_t Level(uint8_t sample, const GreyCase& c) {
  const int top = (1 << c.bits) - 1;
  const int v = c.photometric == PHOTOMETRIC_MINISWHITE ? top - sample : sample;
  return static_cast<uint8_t>(v * 255 / top);
}

TEST_P(TiffGrey, Request0GivesOneIndexPerByteAndTheRamp) {
  const GreyCase& c = GetParam();
  const Bytes file =
      CraftTiff({kGreyWidth, kGreyHeight, c.bits, c.photometric, 2, PackedGreyRows(c.bits), {}});
  CMemBitmap bitmap;
  ASSERT_EQ(Decoded(file, bitmap, 0), 8);
  ASSERT_EQ(bitmap.BitsPerPixel(), 8);
  for (uint32_t y = 0; y < kGreyHeight; ++y) {
    for (uint32_t x = 0; x < kGreyWidth; ++x) {
      ASSERT_EQ(bitmap.Row(y)[x], GreySample(x, y, c.bits)) << x << "," << y;
    }
  }
  for (int i = 0; i < (1 << c.bits); ++i) {
    EXPECT_EQ(PaletteEntry(bitmap, i), Grey(Level(static_cast<uint8_t>(i), c))) << "entry " << i;
  }
}

TEST_P(TiffGrey, Request32GivesTheRampColours) {
  const GreyCase& c = GetParam();
  const Bytes file =
      CraftTiff({kGreyWidth, kGreyHeight, c.bits, c.photometric, 2, PackedGreyRows(c.bits), {}});
  CMemBitmap bitmap;
  ASSERT_EQ(Decoded(file, bitmap, 32), 32);
  for (uint32_t y = 0; y < kGreyHeight; ++y) {
    for (uint32_t x = 0; x < kGreyWidth; ++x) {
      ASSERT_EQ(fwtest::PixelAt(bitmap, x, y), Grey(Level(GreySample(x, y, c.bits), c)))
          << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Depths, TiffGrey,
    ::testing::Values(GreyCase{"TwoBitsMinIsBlack", 2, PHOTOMETRIC_MINISBLACK},
                      GreyCase{"TwoBitsMinIsWhite", 2, PHOTOMETRIC_MINISWHITE},
                      GreyCase{"FourBitsMinIsBlack", 4, PHOTOMETRIC_MINISBLACK},
                      GreyCase{"FourBitsMinIsWhite", 4, PHOTOMETRIC_MINISWHITE},
                      GreyCase{"EightBitsMinIsBlack", 8, PHOTOMETRIC_MINISBLACK}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- 4-bit palette pictures ----

struct ColourMapCase {
  const char* name;
  std::vector<uint32_t> red, green, blue;  // 16 entries each
  // What request 0 makes of entry i, and what request 32 (libtiff's RGBA reader) makes of it.
  // They differ on purpose for 16-bit maps: the palette path scales v * 255 / 65535, the RGBA
  // reader takes v >> 8 (0x8000 gives 127 and 128).
  std::vector<fwtest::Bgra> palette0, colours32;
};

std::vector<uint32_t> Ramp(uint32_t first, uint32_t step) {
  std::vector<uint32_t> values;
  for (uint32_t i = 0; i < 16; ++i) values.push_back(first + step * i);
  return values;
}

ColourMapCase EightBitMap() {
  ColourMapCase c{"EightBitValues", Ramp(0, 17), Ramp(255, 0), Ramp(10, 3), {}, {}};
  for (uint32_t i = 0; i < 16; ++i) {
    const fwtest::Bgra entry = {static_cast<uint8_t>(10 + 3 * i), 255, static_cast<uint8_t>(17 * i),
                                255};
    c.palette0.push_back(entry);
    c.colours32.push_back(entry);
  }
  return c;
}

ColourMapCase SixteenBitMap() {
  ColourMapCase c{
      "SixteenBitValues", Ramp(0x8000, 0x0800), Ramp(0x0100, 0x1001), Ramp(0x00FF, 0), {}, {}};
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t r = c.red[i], g = c.green[i], b = c.blue[i];
    c.palette0.push_back({static_cast<uint8_t>(b * 255 / 65535),
                          static_cast<uint8_t>(g * 255 / 65535),
                          static_cast<uint8_t>(r * 255 / 65535), 255});
    c.colours32.push_back({static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(g >> 8),
                           static_cast<uint8_t>(r >> 8), 255});
  }
  return c;
}

class TiffFourBitPalette : public ::testing::TestWithParam<ColourMapCase> {
 protected:
  Bytes File() const {
    const ColourMapCase& c = GetParam();
    std::vector<uint32_t> map = c.red;
    map.insert(map.end(), c.green.begin(), c.green.end());
    map.insert(map.end(), c.blue.begin(), c.blue.end());
    return CraftTiff(
        {kGreyWidth, kGreyHeight, 4, PHOTOMETRIC_PALETTE, 0, PackedGreyRows(4), {{320, 3, map}}});
  }
};

TEST_P(TiffFourBitPalette, Request0GivesIndicesAndTheMap) {
  const ColourMapCase& c = GetParam();
  CMemBitmap bitmap;
  ASSERT_EQ(Decoded(File(), bitmap, 0), 8);
  ASSERT_EQ(bitmap.BitsPerPixel(), 8);
  for (uint32_t y = 0; y < kGreyHeight; ++y) {
    for (uint32_t x = 0; x < kGreyWidth; ++x) {
      ASSERT_EQ(bitmap.Row(y)[x], GreySample(x, y, 4)) << x << "," << y;
    }
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(PaletteEntry(bitmap, i), c.palette0[i]) << "entry " << i;
}

TEST_P(TiffFourBitPalette, Request32GivesTheRgbaReadersColours) {
  const ColourMapCase& c = GetParam();
  CMemBitmap bitmap;
  ASSERT_EQ(Decoded(File(), bitmap, 32), 32);
  for (uint32_t y = 0; y < kGreyHeight; ++y) {
    for (uint32_t x = 0; x < kGreyWidth; ++x) {
      ASSERT_EQ(fwtest::PixelAt(bitmap, x, y), c.colours32[GreySample(x, y, 4)]) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ColourMaps, TiffFourBitPalette,
                         ::testing::Values(EightBitMap(), SixteenBitMap()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the RGBA path for tiled pictures ----

TEST(TiffTiled, GreyTilesTakeTheRgbaPathAtEveryRequest) {
  // 40 x 18 in 16 x 16 tiles: the right and bottom tiles are partly outside the picture.
  const auto sample = [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 5 + y * 11); };
  const Bytes file = WriteTiledGrey(40, 18, 16, sample);
  ASSERT_FALSE(file.empty());
  for (const int request : {0, 8, 32}) {
    CMemBitmap bitmap;
    ASSERT_EQ(Decoded(file, bitmap, request), 32) << "request " << request;
    ASSERT_EQ(bitmap.BitsPerPixel(), 32);
    ASSERT_EQ(bitmap.Width(), 40);
    ASSERT_EQ(bitmap.Height(), 18);
    for (uint32_t y = 0; y < 18; ++y) {
      for (uint32_t x = 0; x < 40; ++x) {
        ASSERT_EQ(fwtest::PixelAt(bitmap, x, y), Grey(sample(x, y)))
            << x << "," << y << " at request " << request;
      }
    }
  }
  CMemSource source;
  source.OpenMemory(file.data(), file.size());
  int32_t width = -1, height = -1;
  EXPECT_TRUE(CTIFFDecoder().MeasureSize(source, width, height));
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 18);
}

// ---- the memory budget ----

// The code of a decode through the decoder framework, which names a refusal of the budget
// whatever the decoder made of it; 0 when it succeeds.
int FramedFailureCode(const Bytes& file, int bpp) {
  CMemBitmap bitmap;
  ClearLastError();
  try {
    CTIFFDecoder().DecodeMemory(file.data(), file.size(), bitmap, bpp);
    return 0;
  } catch (const CTextException& e) {
    return e.GetCode();
  }
}

TEST(TiffMemoryBudget, TheRgbaReadersBitmapRasterAndStripBufferMustFit) {
  // 600 x 600 grey at request 32 is read through libtiff's RGBA reader: 1.44 MB of bitmap and as
  // much of raster (each below the large-block threshold, so counted only by this check), and
  // libtiff's buffer of one strip: 180 KB in two strips, 6 KB in strips of ten rows. (A single
  // uncompressed strip would be cut up by libtiff itself.) 2.95 MB hold the second only.
  const Bytes rows(600 * 600, 0x40);
  const Bytes twoStrips = CraftTiff({600, 600, 8, PHOTOMETRIC_MINISBLACK, 300, rows, {}});
  const Bytes tenRows = CraftTiff({600, 600, 8, PHOTOMETRIC_MINISBLACK, 10, rows, {}});
  const fw::MemoryBudgetScope budget(2950000);
  EXPECT_EQ(FramedFailureCode(tenRows, 32), 0);
  EXPECT_FALSE(budget.Exceeded());
  EXPECT_EQ(FramedFailureCode(twoStrips, 32), ERR_IMAGE_TOO_LARGE);
  EXPECT_EQ(std::string(LastError().text),
            "Maximum size for image was exceeded. The picture needs more memory than the limit "
            "of 2950000 bytes (FRAMEWRIGHT_MAX_MEMORY).");
}

TEST(TiffMemoryBudget, LibtiffsLargestAllocationIsWhatIsLeftOfTheBudget) {
  // A million strips of one row: libtiff holds their offsets and byte counts in two arrays of
  // 8 MB, which a budget of 4 MiB cannot hold. libtiff refuses them itself, and the refusal is
  // the budget's.
  constexpr uint32_t kRows = 1000000;
  const Bytes rows(kRows, 0x80);
  const Bytes file = CraftTiff({1, kRows, 8, PHOTOMETRIC_MINISBLACK, 1, rows, {}});
  {
    const fw::MemoryBudgetScope budget(size_t{4} << 20);
    EXPECT_EQ(FramedFailureCode(file, 0), ERR_IMAGE_TOO_LARGE);
    EXPECT_TRUE(budget.Exceeded());
  }
  EXPECT_EQ(FramedFailureCode(file, 0), 0);
}

// ---- BigTIFF ----

// A little-endian BigTIFF picture of 8-bit grey samples in one strip: the 16-byte header, the
// directory at 16 with 20-byte entries whose values all fit in place, then the rows. The strip's
// 64-bit offset is the rows' unless one is given.
Bytes CraftBigTiff(uint32_t width, uint32_t height, const Bytes& rows,
                   std::optional<uint64_t> stripOffset = std::nullopt) {
  struct BigEntry {
    uint16_t tag;
    uint16_t type;  // 3 SHORT, 4 LONG, 16 LONG8
    uint64_t value;
  };
  constexpr uint64_t kDirectory = 16;
  const BigEntry entries[] = {
      {256, 4, width}, {257, 4, height}, {258, 3, 8},
      {259, 3, 1},     {262, 3, 1},      {273, 16, 0},
      {277, 3, 1},     {278, 4, height}, {279, 16, rows.size()},
  };
  const uint64_t dataStart = kDirectory + 8 + 20 * std::size(entries) + 8;
  Bytes out(dataStart, 0);
  const auto put = [&out](size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  out[0] = 'I';
  out[1] = 'I';
  put(2, 43, 2);
  put(4, 8, 2);
  put(8, kDirectory, 8);
  put(kDirectory, std::size(entries), 8);
  for (size_t i = 0; i < std::size(entries); ++i) {
    const BigEntry& e = entries[i];
    const size_t at = kDirectory + 8 + 20 * i;
    put(at, e.tag, 2);
    put(at + 2, e.type, 2);
    put(at + 4, 1, 8);
    put(at + 12, e.tag == 273 ? stripOffset.value_or(dataStart) : e.value, 8);
  }
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

TEST(TiffBigTiff, SixtyFourBitOffsetsAreFollowedExactly) {
  const uint32_t width = 5, height = 4;
  Bytes rows(width * height);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(13 * i);
  const Bytes file = CraftBigTiff(width, height, rows);
  CMemBitmap indices, colours;
  ASSERT_EQ(Decoded(file, indices, 0), 8);
  ASSERT_EQ(Decoded(file, colours, 32), 32);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t sample = rows[y * width + x];
      ASSERT_EQ(indices.Row(y)[x], sample) << x << "," << y;
      ASSERT_EQ(fwtest::PixelAt(colours, x, y), Grey(sample)) << x << "," << y;
    }
  }
}

TEST(TiffBigTiff, StripOffsetsBeyondTheDataFailCleanly) {
  const Bytes rows(5 * 4, 0x80);
  const uint64_t inPlace = CraftBigTiff(5, 4, rows).size() - rows.size();
  // The end of the data; the right offset plus 2^32, which a reader that keeps only 32 bits of an
  // offset would take for the right one; offsets near the top of the 64-bit range.
  for (const uint64_t offset : {inPlace + rows.size(), inPlace + (uint64_t{1} << 32),
                                uint64_t{1} << 63, ~uint64_t{0} - 3}) {
    const Bytes file = CraftBigTiff(5, 4, rows, offset);
    EXPECT_EQ(FailureCode(file, 0), ERR_INTERNAL) << offset;
    EXPECT_EQ(FailureCode(file, 32), ERR_DAMAGED_FORMAT) << offset;
  }
}

// ---- failures ----

TEST(TiffFailures, APictureAboveThePixelLimitIsRefusedBeforeAllocation) {
  // 70000 x 70000 samples (4.9 gigapixels) declared, none present.
  StripPicture picture{70000, 70000, 8, PHOTOMETRIC_MINISBLACK, 1000, {}, {}};
  const Bytes file = CraftTiff(picture);
  EXPECT_EQ(FailureCode(file, 0), ERR_IMAGE_TOO_LARGE);
  EXPECT_EQ(FailureCode(file, 32), ERR_IMAGE_TOO_LARGE);
  // The code passes the framework unchanged.
  CMemBitmap bitmap;
  try {
    CTIFFDecoder().DecodeMemory(file.data(), file.size(), bitmap, 32);
    ADD_FAILURE() << "decoded";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_IMAGE_TOO_LARGE);
    EXPECT_STREQ(
        e.GetText(),
        "Decoder error: Maximum size for image was exceeded. The picture has more pixels than the "
        "limit of 268435456 (FRAMEWRIGHT_MAX_PIXELS).\n");
  }
}

TEST(TiffFailures, SampleDepthsNeitherPathReadsAreRefused) {
  // 3-bit samples: neither the palette path nor libtiff's RGBA reader takes them.
  const Bytes file = CraftTiff({8, 2, 3, PHOTOMETRIC_MINISBLACK, 0, Bytes(6, 0x55), {}});
  EXPECT_EQ(FailureCode(file, 0), ERR_DAMAGED_FORMAT);
  EXPECT_EQ(FailureCode(file, 32), ERR_DAMAGED_FORMAT);
}

TEST(TiffFailures, LibraryMessagesAreReportedUnderCode1) {
  // A header whose first directory lies beyond the end.
  const Bytes file = {'I', 'I', 42, 0, 0x00, 0x10, 0, 0};
  std::string text;
  EXPECT_EQ(FailureCode(file, 32, &text), ERR_DAMAGED_FORMAT);
  EXPECT_NE(text.find("4096"), std::string::npos) << text;
  EXPECT_NE(std::string(LastError().text).find("4096"), std::string::npos);

  const Bytes notTiff = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  EXPECT_EQ(FailureCode(notTiff, 0, &text), ERR_DAMAGED_FORMAT);
  EXPECT_GT(text.size(), std::string("Decoder error: \n").size()) << "no library message";

  // Through the framework the cause becomes "Decoder error.".
  CMemBitmap bitmap;
  try {
    CTIFFDecoder().DecodeMemory(file.data(), file.size(), bitmap, 32);
    ADD_FAILURE() << "decoded";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_INVALID_DATA);
    EXPECT_STREQ(e.GetText(), "Decoder error: Decoder error.\n");
  }
}

// libtiff's message for a file it cannot open, as the calling thread has it recorded.
std::string OpenFailureMessage(const Bytes& file) {
  fw::TiffMemoryFile tiff(file.data(), static_cast<int32_t>(file.size()));
  EXPECT_FALSE(tiff.Open());
  return fw::LastTiffError();
}

TEST(TiffFailures, EachThreadReportsItsOwnLibraryMessage) {
  // libtiff's handlers are process-wide, the recorded messages must not be: a failure on another
  // thread, finished before this thread looks, leaves this thread's message as it was.
  const Bytes first = {'I', 'I', 42, 0, 0x00, 0x10, 0, 0};   // directory at 4096
  const Bytes second = {'I', 'I', 42, 0, 0x00, 0x20, 0, 0};  // directory at 8192
  const std::string own = OpenFailureMessage(first);
  ASSERT_NE(own.find("4096"), std::string::npos) << own;
  std::string other;
  std::thread([&] { other = OpenFailureMessage(second); }).join();
  EXPECT_NE(other.find("8192"), std::string::npos) << other;
  EXPECT_EQ(fw::LastTiffError(), own);
}

// 8-bit grey, 16 x 30, one row per strip; the file ends after `rows` rows.
Bytes TruncatedGrey(uint32_t rows) {
  Bytes data(16 * rows);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i / 16 * 8);
  return CraftTiff({16, 30, 8, PHOTOMETRIC_MINISBLACK, 1, data, {}});
}

TEST(TiffFailures, AMissingRowInTheUpperThirdFails) {
  std::string text;
  EXPECT_EQ(FailureCode(TruncatedGrey(5), 0, &text), ERR_INTERNAL);
  EXPECT_GT(text.size(), std::string("Decoder error: \n").size()) << "no library message";
}

TEST(TiffFailures, MissingRowsFurtherDownRepeatTheLastRowRead) {
  CMemBitmap bitmap;
  ASSERT_EQ(Decoded(TruncatedGrey(20), bitmap, 0), 8);
  for (int32_t y = 0; y < 30; ++y) {
    const uint8_t expected = static_cast<uint8_t>(std::min(y, 19) * 8);
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(bitmap.Row(y)[x], expected) << x << "," << y;
  }
}

TEST(TiffMeasure, DataLibtiffCannotOpenMeasureNothing) {
  const Bytes notTiff = {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  CMemSource source;
  source.OpenMemory(notTiff.data(), notTiff.size());
  int32_t width = -1, height = -1;
  EXPECT_FALSE(CTIFFDecoder().MeasureSize(source, width, height));
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
}

}  // namespace
