// The TIFF previews of the DOS EPS files in tests/fixtures/eps, decoded the way format detection
// hands them over: the source is moved to the preview offset of the binary header and the TIFF
// decoder reads from there to the end of the input. Expectations come from
// tests/fixtures/eps/make_expected.py.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "bitmap/mem_bitmap.h"
#include "decoders/file_source.h"
#include "decoders/tiff_decoder.h"
#include "support/corpus.h"
#include "support/files.h"
#include "support/pixels.h"
#include "tiff_corpus_case.h"

namespace {

// The previews are TIFF pictures and their table rows have the TIFF corpus's form.
using PreviewCase = tiffcorpus::CorpusCase;
using tiffcorpus::kDecodes;

const PreviewCase kCases[] = {
#include "eps_corpus_cases.inc"
};

// Opens the file and moves past everything before the preview, as the framework does: peek at the
// 30-byte header, take the little-endian offset at byte 20, take that many bytes.
void OpenAtPreview(const char* name, CFileSource& source) {
  const std::string path = fwtest::FixturePath(std::string("eps/") + name);
  ASSERT_EQ(source.OpenFile(path.c_str()), 0);
  const uint8_t* header = source.PeekBytes(30);
  ASSERT_EQ(header[0], 0xC5);
  const uint32_t offset = uint32_t{header[20]} | uint32_t{header[21]} << 8 |
                          uint32_t{header[22]} << 16 | uint32_t{header[23]} << 24;
  ASSERT_GT(offset, 0u);
  ASSERT_LT(offset, static_cast<uint32_t>(source.Size()));
  source.TakeBytes(static_cast<int32_t>(offset));
}

class EpsPreview : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(EpsPreview, DecodesThePreviewAtBothRequests) {
  const PreviewCase& c = GetParam();
  for (const int request : {32, 0}) {
    CFileSource source;
    ASSERT_NO_FATAL_FAILURE(OpenAtPreview(c.path, source));
    CMemBitmap bitmap;
    ASSERT_NO_THROW(CTIFFDecoder().DecodeSource(source, bitmap, request)) << "request " << request;
    EXPECT_EQ(bitmap.BitsPerPixel(), request == 32 ? 32 : c.depth0);
    ASSERT_EQ(bitmap.Width(), c.width);
    ASSERT_EQ(bitmap.Height(), c.height);
    EXPECT_EQ(bitmap.HasAlpha(), request == 32 && c.alpha);
    EXPECT_EQ(fwtest::ColourChecksum(bitmap), request == 32 ? c.crc32 : c.crc0)
        << "request " << request << "; expectation: " << c.source;
  }
}

TEST_P(EpsPreview, MeasuresThePreview) {
  const PreviewCase& c = GetParam();
  CFileSource source;
  ASSERT_NO_FATAL_FAILURE(OpenAtPreview(c.path, source));
  int32_t width = -1, height = -1;
  EXPECT_TRUE(CTIFFDecoder().MeasureSize(source, width, height));
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
}

// Without the move, the decoder sees the EPS header instead of a TIFF header.
TEST(EpsPreviewPosition, TheFileStartIsNoTiff) {
  CFileSource source;
  ASSERT_EQ(source.OpenFile(fwtest::FixturePath("eps/1.eps").c_str()), 0);
  int32_t width = -1, height = -1;
  EXPECT_FALSE(CTIFFDecoder().MeasureSize(source, width, height));
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, EpsPreview, ::testing::ValuesIn(kCases),
                         fwtest::NameByPath<PreviewCase>);

}  // namespace
