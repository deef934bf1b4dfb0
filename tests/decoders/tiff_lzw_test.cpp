// LZW-compressed files of tests/fixtures/tiff with LZW decoding switched on (this program runs with
// FRAMEWRIGHT_DECODE_LZW=1): libtiff decodes them like any other TIFF file, to the pixels recorded
// from independent decoders (tests/fixtures/tiff/make_expected.py).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/text_exception.h"
#include "decoders/auto_decoder.h"
#include "decoders/file_source.h"
#include "decoders/tiff_decoder.h"
#include "support/files.h"
#include "support/pixels.h"
#include "tiff_corpus_case.h"

namespace {

using tiffcorpus::ColourChecksum;
using tiffcorpus::CorpusCase;
using tiffcorpus::FixturePath;

// Each instance is one corpus case marked kLzw, as selected at the instantiation below; the
// fixture holds no state of its own.
class TiffLzwDecoding : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(TiffLzwDecoding, BothRequestsGiveTheRecordedPixels) {
  const CorpusCase& c = GetParam();
  std::vector<char> block = fwtest::ReadFileBytes<std::vector<char>>(FixturePath(c.path));
  // A copy of the input taken before any decode, compared at the end to show that neither request
  // alters the caller's block.
  const std::vector<char> original = block;
  // Request 32 asks for 32-bit output and is held to crc32; request 0 lets the decoder choose its
  // depth, which must equal depth0 and match crc0.
  for (const int request : {32, 0}) {
    CMemBitmap bitmap;
    try {
      CTIFFDecoder().DecodeMemory(block.data(), block.size(), bitmap, request);
    } catch (const CTextException& e) {
      FAIL() << "request " << request << ": " << e.GetText();
    }
    const int depth = request == 32 ? 32 : c.depth0;
    ASSERT_EQ(bitmap.BitsPerPixel(), depth) << "request " << request;
    ASSERT_EQ(bitmap.Width(), c.width);
    ASSERT_EQ(bitmap.Height(), c.height);
    // Alpha counts only at depth 32, so a case with alpha decoded at a smaller depth0 must report
    // none.
    EXPECT_EQ(bitmap.HasAlpha(), depth == 32 && c.alpha);
    EXPECT_EQ(ColourChecksum(bitmap), request == 32 ? c.crc32 : c.crc0)
        << "request " << request << "; expectation: " << c.source;
  }
  // libtiff decodes LZW strips and tiles straight from the input block, which stays as it was.
  EXPECT_TRUE(block == original);
}

TEST_P(TiffLzwDecoding, LoadsThroughDetectionAndMeasuresAsBefore) {
  const CorpusCase& c = GetParam();
  const std::string path = FixturePath(c.path);
  CAutoDecoder decoder;
  CMemBitmap bitmap;
  try {
    // Goes through format detection from the path rather than calling the TIFF decoder directly,
    // so a wrong detection shows up as a different media type or checksum.
    decoder.DecodeFile(path.c_str(), bitmap, 32);
  } catch (const CTextException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(decoder.MediaType(), 1);
  ASSERT_EQ(bitmap.BitsPerPixel(), 32);
  EXPECT_EQ(fwtest::BgrChecksum(bitmap), c.crc32) << "expectation: " << c.source;

  int32_t width = 0, height = 0, bitRate = -1, mediaType = 0;
  double duration = -1;
  // A fresh CAutoDecoder, so the measurement does not rest on state left by the decode above;
  // duration and bit rate are filled in but not checked.
  CAutoDecoder().ReadFileInfo(path.c_str(), width, height, duration, bitRate, mediaType);
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
  EXPECT_EQ(mediaType, 1);
}

INSTANTIATE_TEST_SUITE_P(Files, TiffLzwDecoding,
                         ::testing::ValuesIn(tiffcorpus::CasesWith(tiffcorpus::kLzw)),
                         tiffcorpus::CaseName);

}  // namespace
