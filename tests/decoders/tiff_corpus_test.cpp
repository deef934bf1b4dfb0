// Every file of tests/fixtures/tiff against expectations recorded once from independent decoders
// (tests/fixtures/tiff/make_expected.py explains the rules applied to their samples and the
// files where the expectation is not PIL's), with LZW decoding off as by default: LZW-compressed
// files are refused with the notice (tiff_lzw_test.cpp decodes them with the setting on).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/settings.h"
#include "core/text_exception.h"
#include "decoders/file_source.h"
#include "decoders/tiff_decoder.h"
#include "support/body_decoder.h"
#include "support/files.h"
#include "support/pixels.h"
#include "tiff_corpus_case.h"

namespace {

using tiffcorpus::CaseName;
using tiffcorpus::CasesWith;
using tiffcorpus::ColourChecksum;
using tiffcorpus::CorpusCase;
using tiffcorpus::FixturePath;
using tiffcorpus::kDecodes;
using tiffcorpus::kHostile;
using tiffcorpus::kLzw;

const char kLzwNotice[] =
    "This image is decoded using LZW algorithm which requires patent from Unisys. If you have "
    "such patent, please contact us on support@tessarine.example.";

using BodyDecoder = fwtest::BodyDecoder<CTIFFDecoder>;

class TiffCorpus : public ::testing::TestWithParam<CorpusCase> {};
class TiffLzwCorpus : public ::testing::TestWithParam<CorpusCase> {};
class TiffHostileCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(TiffCorpus, Request32GivesRecordedPixels) {
  const CorpusCase& c = GetParam();
  CMemBitmap bitmap;
  ASSERT_NO_THROW(CTIFFDecoder().DecodeFile(FixturePath(c.path).c_str(), bitmap, 32)) << c.source;
  ASSERT_EQ(bitmap.BitsPerPixel(), 32);
  ASSERT_EQ(bitmap.Width(), c.width);
  ASSERT_EQ(bitmap.Height(), c.height);
  EXPECT_EQ(bitmap.HasAlpha(), c.alpha);
  EXPECT_EQ(fwtest::BgrChecksum(bitmap), c.crc32) << "expectation: " << c.source;
}

TEST_P(TiffCorpus, Request0GivesPaletteBitmapsForLowDepths) {
  const CorpusCase& c = GetParam();
  CMemBitmap bitmap;
  ASSERT_NO_THROW(CTIFFDecoder().DecodeFile(FixturePath(c.path).c_str(), bitmap, 0)) << c.source;
  ASSERT_EQ(bitmap.BitsPerPixel(), c.depth0);
  ASSERT_EQ(bitmap.Width(), c.width);
  ASSERT_EQ(bitmap.Height(), c.height);
  EXPECT_EQ(bitmap.HasAlpha(), c.depth0 == 32 && c.alpha);
  EXPECT_EQ(ColourChecksum(bitmap), c.crc0) << "expectation: " << c.source;
}

// libtiff decodes straight from the input block; it must never write to it (bits in reverse order
// are reversed in a copy).
TEST_P(TiffCorpus, LeavesTheInputUntouched) {
  const CorpusCase& c = GetParam();
  std::vector<char> block = fwtest::ReadFileBytes<std::vector<char>>(FixturePath(c.path));
  const std::vector<char> original = block;
  for (const int request : {0, 32}) {
    CMemBitmap bitmap;
    ASSERT_NO_THROW(CTIFFDecoder().DecodeMemory(block.data(), block.size(), bitmap, request));
  }
  EXPECT_TRUE(block == original);
}

TEST_P(TiffCorpus, MeasuresTheRecordedSize) {
  const CorpusCase& c = GetParam();
  CFileSource source;
  ASSERT_EQ(source.OpenFile(FixturePath(c.path).c_str()), 0);
  int32_t width = -1, height = -1;
  EXPECT_TRUE(CTIFFDecoder().MeasureSize(source, width, height));
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
}

TEST_P(TiffLzwCorpus, IsRefusedWithTheNoticeButMeasured) {
  const CorpusCase& c = GetParam();
  for (const int request : {0, 32}) {
    CMemBitmap bitmap;
    ClearLastError();
    try {
      CTIFFDecoder().DecodeFile(FixturePath(c.path).c_str(), bitmap, request);
      ADD_FAILURE() << "decoded at request " << request;
    } catch (const CTextException& e) {
      // Code 12 passes the framework unchanged, text included.
      EXPECT_EQ(e.GetCode(), ERR_DETAILED);
      EXPECT_EQ(std::string(e.GetText()), std::string("Decoder error: ") + kLzwNotice + "\n");
      EXPECT_EQ(LastError().code, ERR_DETAILED);
      EXPECT_STREQ(LastError().text, kLzwNotice);
    }
  }
  CFileSource source;
  ASSERT_EQ(source.OpenFile(FixturePath(c.path).c_str()), 0);
  int32_t width = -1, height = -1;
  EXPECT_TRUE(CTIFFDecoder().MeasureSize(source, width, height));
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
}

// Damaged and crafted files: whatever they hold, the decoder either reports a failure of its own
// (nothing else may escape it) or delivers a bitmap within the pixel limit.
TEST_P(TiffHostileCorpus, FailsCleanlyOrStaysWithinTheLimit) {
  const CorpusCase& c = GetParam();
  for (const int request : {0, 32}) {
    CMemBitmap bitmap;
    try {
      BodyDecoder().DecodePath(FixturePath(c.path), bitmap, request);
      EXPECT_GT(bitmap.Width(), 0) << "request " << request;
      EXPECT_GT(bitmap.Height(), 0) << "request " << request;
      EXPECT_LE(int64_t{bitmap.Width()} * bitmap.Height(), fw::GetSettings().maxPixels);
    } catch (const CTextException& e) {
      EXPECT_TRUE(e.GetCode() == ERR_DAMAGED_FORMAT || e.GetCode() == ERR_INTERNAL ||
                  e.GetCode() == ERR_IMAGE_TOO_LARGE || e.GetCode() == ERR_NO_MEMORY)
          << "request " << request << ": " << e.GetCode() << " " << e.GetText();
    }
  }
  CFileSource source;
  ASSERT_EQ(source.OpenFile(FixturePath(c.path).c_str()), 0);
  int32_t width = -1, height = -1;
  if (!CTIFFDecoder().MeasureSize(source, width, height)) {
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, TiffCorpus, ::testing::ValuesIn(CasesWith(kDecodes)), CaseName);
INSTANTIATE_TEST_SUITE_P(Files, TiffLzwCorpus, ::testing::ValuesIn(CasesWith(kLzw)), CaseName);
INSTANTIATE_TEST_SUITE_P(Files, TiffHostileCorpus, ::testing::ValuesIn(CasesWith(kHostile)),
                         CaseName);

}  // namespace
