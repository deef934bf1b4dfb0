// Every file of PngSuite in tests/fixtures/png against expectations recorded once from an
// independent decoder (tests/fixtures/png/make_expected.py explains the rules applied to its
// pixels and the files where the expectation is not PIL's).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/text_exception.h"
#include "decoders/file_source.h"
#include "decoders/png_decoder.h"
#include "support/body_decoder.h"
#include "support/corpus.h"
#include "support/files.h"
#include "support/pixels.h"

namespace {

// Cases marked kDecodes feed PngCorpus and PngInterlaceTwins; cases marked kRefused feed
// PngCorruptCorpus, which expects a CTextException at each request.
enum Outcome { kDecodes, kRefused };

// The colourType values follow the PNG header codes used below: 0 grey, 3 palette, 4 grey with
// alpha, 6 RGBA. Each checksum is a zlib CRC-32 compared with a CRC computed over the decoded rows
// or palette.
struct CorpusCase {
  const char* path;
  Outcome outcome;
  int colourType;
  int bitDepth;
  int32_t width;
  int32_t height;
  uint32_t crc32;       // blue, green, red, fourth byte at request 32
  uint32_t indexCrc;    // index rows at request 0 (grey and palette pictures)
  int paletteCount;     // PLTE entries (palette pictures)
  uint32_t paletteCrc;  // PLTE entries as blue, green, red, 255
  // Streamed after failing assertions, so a mismatch also says where its expectation came from.
  const char* source;
};

// Names the file instead of dumping the bytes of the case.
void PrintTo(const CorpusCase& c, std::ostream* os) {
  *os << c.path;
}

// Filled from the included table; CasesWith keeps this order when it splits the table into the two
// suites.
const CorpusCase kCases[] = {
#include "png_corpus_cases.inc"
};

std::string FixturePath(const char* name) {
  return fwtest::FixturePath(std::string("png/") + name);
}

using BodyDecoder = fwtest::BodyDecoder<CPNGDecoder>;

// Four palette bytes per entry (blue, green, red, fourth byte), so 3 entries hash 12 bytes;
// crc32(0, nullptr, 0) yields zlib's starting value.
uint32_t PaletteChecksum(const CImageBitmap& bitmap, int entries) {
  return static_cast<uint32_t>(
      crc32(crc32(0, nullptr, 0), bitmap.Palette(), static_cast<uInt>(4 * entries)));
}

// Only these two types are expected to stay at 8 bits with a palette at request 0; every other
// type comes back at 32.
bool IsIndexed(const CorpusCase& c) {
  return c.colourType == 0 || c.colourType == 3;
}

// The cases are copied into a vector, so ValuesIn holds values rather than pointers into kCases.
std::vector<CorpusCase> CasesWith(Outcome outcome) {
  std::vector<CorpusCase> cases;
  std::copy_if(std::begin(kCases), std::end(kCases), std::back_inserter(cases),
               [&](const CorpusCase& c) { return c.outcome == outcome; });
  return cases;
}

class PngCorpus : public ::testing::TestWithParam<CorpusCase> {};
class PngCorruptCorpus : public ::testing::TestWithParam<CorpusCase> {};

// Goes through DecodeFile, so a failure here is the framework's error, not the decoder's own code.
// The alpha flag is expected only for types 4 and 6.
TEST_P(PngCorpus, Request32GivesRecordedPixels) {
  const CorpusCase& c = GetParam();
  CMemBitmap bitmap;
  CPNGDecoder decoder;
  ASSERT_NO_THROW(decoder.DecodeFile(FixturePath(c.path).c_str(), bitmap, 32)) << c.source;
  ASSERT_EQ(bitmap.BitsPerPixel(), 32);
  ASSERT_EQ(bitmap.Width(), c.width);
  ASSERT_EQ(bitmap.Height(), c.height);
  EXPECT_EQ(bitmap.HasAlpha(), c.colourType == 4 || c.colourType == 6);
  EXPECT_EQ(fwtest::RowsChecksum(bitmap, 4), c.crc32) << "expectation: " << c.source;
}

TEST_P(PngCorpus, Request0GivesIndicesForGreyAndPalette) {
  const CorpusCase& c = GetParam();
  CMemBitmap bitmap;
  BodyDecoder decoder;
  int chosen = 0;
  // Request 0 leaves the depth to the decoder; chosen receives what it picked.
  ASSERT_NO_THROW(chosen = decoder.DecodePath(FixturePath(c.path), bitmap, 0)) << c.source;
  ASSERT_EQ(bitmap.Width(), c.width);
  ASSERT_EQ(bitmap.Height(), c.height);
  if (!IsIndexed(c)) {
    EXPECT_EQ(chosen, 32);
    ASSERT_EQ(bitmap.BitsPerPixel(), 32);
    EXPECT_EQ(bitmap.HasAlpha(), c.colourType == 4 || c.colourType == 6);
    EXPECT_EQ(fwtest::RowsChecksum(bitmap, 4), c.crc32) << "expectation: " << c.source;
    return;
  }
  EXPECT_EQ(chosen, 8);
  ASSERT_EQ(bitmap.BitsPerPixel(), 8);
  EXPECT_FALSE(bitmap.HasAlpha());
  EXPECT_EQ(fwtest::RowsChecksum(bitmap, 1), c.indexCrc) << "expectation: " << c.source;
  if (c.colourType == 3) {
    EXPECT_EQ(PaletteChecksum(bitmap, c.paletteCount), c.paletteCrc);
    return;
  }
  // Grey: the ramp of the sample depth, 16-bit samples being reduced to 8 bits.
  const int levels = c.bitDepth >= 8 ? 256 : 1 << c.bitDepth;
  for (int i = 0; i < levels; ++i) {
    const uint8_t* entry = bitmap.Palette() + 4 * i;
    const auto level = static_cast<uint8_t>(i * 255 / (levels - 1));
    ASSERT_EQ(entry[0], level) << "entry " << i;
    ASSERT_EQ(entry[1], level) << "entry " << i;
    ASSERT_EQ(entry[2], level) << "entry " << i;
    ASSERT_EQ(entry[3], 255) << "entry " << i;
  }
}

// Width and height start at -1, so a value MeasureSize never wrote cannot pass for a recorded
// size.
TEST_P(PngCorpus, MeasuresTheRecordedSize) {
  const CorpusCase& c = GetParam();
  CFileSource source;
  ASSERT_EQ(source.OpenFile(FixturePath(c.path).c_str()), 0);
  int32_t width = -1, height = -1;
  EXPECT_TRUE(CPNGDecoder().MeasureSize(source, width, height));
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
}

TEST_P(PngCorruptCorpus, FailsCleanly) {
  const CorpusCase& c = GetParam();
  // The library's own refusal, code 2, at every request.
  for (const int request : {0, 32}) {
    CMemBitmap bitmap;
    try {
      BodyDecoder().DecodePath(FixturePath(c.path), bitmap, request);
      ADD_FAILURE() << "decoded at request " << request << "; " << c.source;
    } catch (const CTextException& e) {
      EXPECT_EQ(e.GetCode(), ERR_UNKNOWN_FORMAT) << e.GetText();
    }
  }
  // Through the framework the cause becomes "Decoder error.".
  CMemBitmap bitmap;
  try {
    CPNGDecoder().DecodeFile(FixturePath(c.path).c_str(), bitmap, 32);
    ADD_FAILURE() << "decoded through DecodeFile";
  } catch (const CTextException& e) {
    // DecodeFile replaces the decoder's own code and text with ERR_INVALID_DATA and a fixed
    // message, whatever the cause.
    EXPECT_EQ(e.GetCode(), ERR_INVALID_DATA);
    EXPECT_STREQ(e.GetText(), "Decoder error: Decoder error.\n");
  }
}

// Each instance is named after its fixture path, so a failure names the file.
constexpr auto CaseName = fwtest::NameByPath<CorpusCase>;

INSTANTIATE_TEST_SUITE_P(Files, PngCorpus, ::testing::ValuesIn(CasesWith(kDecodes)), CaseName);
INSTANTIATE_TEST_SUITE_P(Files, PngCorruptCorpus, ::testing::ValuesIn(CasesWith(kRefused)),
                         CaseName);

// PngSuite names an interlaced file like its non-interlaced twin with 'i' for 'n' in the fourth
// letter. Twins must give identical bitmaps, byte for byte, at both requests.
std::vector<std::string> InterlacedFiles() {
  std::vector<std::string> names;
  for (const CorpusCase& c : kCases) {
    std::string name = c.path;
    // Index 3 is the fourth letter. Refused files and names shorter than four characters are
    // skipped. An interlaced file whose twin is not in kCases is dropped rather than reported as a
    // failure.
    if (c.outcome != kDecodes || name.size() < 4 || name[3] != 'i') continue;
    std::string twin = name;
    twin[3] = 'n';
    const bool hasTwin = std::any_of(std::begin(kCases), std::end(kCases),
                                     [&](const CorpusCase& other) { return twin == other.path; });
    if (hasTwin) names.push_back(name);
  }
  return names;
}

class PngInterlaceTwins : public ::testing::TestWithParam<std::string> {};

TEST_P(PngInterlaceTwins, InterlacedEqualsNonInterlaced) {
  std::string twin = GetParam();
  twin[3] = 'n';
  for (const int request : {0, 32}) {
    CMemBitmap interlaced, plain;
    ASSERT_NO_THROW(BodyDecoder().DecodePath(FixturePath(GetParam().c_str()), interlaced, request));
    ASSERT_NO_THROW(BodyDecoder().DecodePath(FixturePath(twin.c_str()), plain, request));
    ASSERT_EQ(interlaced.BitsPerPixel(), plain.BitsPerPixel());
    ASSERT_EQ(interlaced.Width(), plain.Width());
    ASSERT_EQ(interlaced.Height(), plain.Height());
    EXPECT_EQ(interlaced.HasAlpha(), plain.HasAlpha());
    // Four bytes per pixel at 32 bits and one at 8. Only width times that count is compared per
    // row, so any bytes past the pixels are ignored.
    const int bytes = interlaced.BitsPerPixel() / 8;
    for (int32_t y = 0; y < plain.Height(); ++y) {
      ASSERT_TRUE(std::equal(plain.Row(y), plain.Row(y) + bytes * plain.Width(), interlaced.Row(y)))
          << "request " << request << ", row " << y;
    }
  }
}

// The parameter is a path string, so TestNameOf turns it into a valid test name.
INSTANTIATE_TEST_SUITE_P(Pairs, PngInterlaceTwins, ::testing::ValuesIn(InterlacedFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return fwtest::TestNameOf(info.param);
                         });

}  // namespace
