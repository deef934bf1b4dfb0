// Every file of the bmp test suite in tests/fixtures/bmp against expectations recorded once
// from independent decoders: Pillow, or where Pillow differs ImageMagick, gdk-pixbuf or netpbm
// as each entry names (tests/fixtures/bmp/make_expected.py says why per file). Checksums are
// exact: each file's expectation matches the decoder it names pixel for pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "bitmap/mem_bitmap.h"
#include "core/text_exception.h"
#include "decoders/auto_decoder.h"
#include "support/corpus.h"
#include "support/files.h"
#include "support/pixels.h"

namespace {

enum Outcome { kDecodes, kRefused };

struct CorpusCase {
  const char* path;
  Outcome outcome;
  int32_t width;
  int32_t height;
  uint32_t crc;
  bool hasAlpha;      // the file gives alpha a mask of its own
  uint32_t alphaCrc;  // crc32 of the alpha bytes, rows top-down (ImageMagick's alpha)
  const char* source;
};

uint32_t AlphaChecksum(const CMemBitmap& bitmap) {
  uLong crc = crc32(0, nullptr, 0);
  std::vector<uint8_t> row(static_cast<size_t>(bitmap.Width()));
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    for (int32_t x = 0; x < bitmap.Width(); ++x) row[x] = bitmap.Row(y)[4 * x + 3];
    crc = crc32(crc, row.data(), static_cast<uInt>(row.size()));
  }
  return static_cast<uint32_t>(crc);
}

const CorpusCase kCases[] = {
#include "bmp_corpus_cases.inc"
};

class BmpCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(BmpCorpus, DecodesAsRecorded) {
  const CorpusCase& c = GetParam();
  const std::string path = fwtest::FixturePath(std::string("bmp/") + c.path);
  CMemBitmap bitmap;
  CAutoDecoder decoder;
  if (c.outcome == kRefused) {
    EXPECT_THROW(decoder.DecodeFile(path.c_str(), bitmap, 32), CTextException) << c.source;
    return;
  }
  ASSERT_NO_THROW(decoder.DecodeFile(path.c_str(), bitmap, 32)) << c.source;
  ASSERT_EQ(bitmap.BitsPerPixel(), 32);
  EXPECT_EQ(bitmap.Width(), c.width);
  EXPECT_EQ(bitmap.Height(), c.height);
  EXPECT_EQ(fwtest::BgrChecksum(bitmap), c.crc) << "expectation: " << c.source;
  EXPECT_EQ(bitmap.HasAlpha(), c.hasAlpha);
  if (c.hasAlpha) {
    EXPECT_EQ(AlphaChecksum(bitmap), c.alphaCrc);
  }
  EXPECT_EQ(decoder.MediaType(), 1);

  // The measuring path agrees on the size.
  int32_t width, height, bitRate, mediaType;
  double duration;
  decoder.ReadFileInfo(path.c_str(), width, height, duration, bitRate, mediaType);
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
  EXPECT_EQ(mediaType, 1);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpCorpus, ::testing::ValuesIn(kCases),
                         fwtest::NameByPath<CorpusCase>);

}  // namespace
