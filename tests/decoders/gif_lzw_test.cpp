// GIF files through format detection with LZW decoding switched on (this program runs with
// FRAMEWRIGHT_DECODE_LZW=1): they load through the GIF decoder, whose picture comes out at the
// requested depth, against the decodes of Pillow or ImageMagick recorded once
// (tests/fixtures/gif/make_expected.py); measuring gives the size a load makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "decoders/auto_decoder.h"
#include "gif_corpus_case.h"
#include "support/pixels.h"

namespace {

using gifcorpus::CorpusCase;
using gifcorpus::FixturePath;

class GifLoading : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(GifLoading, GivesTheRecordedFirstImageAtEveryRequest) {
  const CorpusCase& c = GetParam();
  for (const int request : {32, 0, 8}) {
    CAutoDecoder decoder;
    CMemBitmap bitmap;
    ClearLastError();
    try {
      decoder.DecodeFile(FixturePath(c.path).c_str(), bitmap, request);
      ASSERT_EQ(c.outcome, gifcorpus::kDecodes)
          << "decoded at request " << request << "; " << c.why;
    } catch (const CTextException& e) {
      ASSERT_EQ(c.outcome, gifcorpus::kRefused) << "request " << request << ": " << e.GetText();
      // The decoder's own refusal reaches the caller as the framework's plain decoder error; the
      // pixel limit passes unchanged.
      if (c.code == ERR_IMAGE_TOO_LARGE) {
        EXPECT_EQ(e.GetCode(), ERR_IMAGE_TOO_LARGE) << e.GetText();
      } else {
        EXPECT_EQ(e.GetCode(), ERR_INVALID_DATA);
        EXPECT_STREQ(e.GetText(), "Decoder error: Decoder error.\n");
      }
      EXPECT_EQ(decoder.MediaType(), 0);
      continue;
    }
    EXPECT_EQ(decoder.MediaType(), 1);
    ASSERT_EQ(bitmap.Width(), c.width);
    ASSERT_EQ(bitmap.Height(), c.height);
    if (request == 32) {
      ASSERT_EQ(bitmap.BitsPerPixel(), 32);
      EXPECT_EQ(bitmap.HasAlpha(), c.alpha);
      EXPECT_EQ(gifcorpus::BgraChecksum(bitmap), c.crc32) << "expectation: " << c.why;
    } else {
      ASSERT_EQ(bitmap.BitsPerPixel(), 8) << "request " << request;
      EXPECT_FALSE(bitmap.HasAlpha());
      EXPECT_EQ(gifcorpus::IndexChecksum(bitmap), c.indexCrc) << "expectation: " << c.why;
    }
  }
}

TEST_P(GifLoading, MeasuresTheSizeALoadMakes) {
  const CorpusCase& c = GetParam();
  int32_t width = -1, height = -1, bitRate = -1, mediaType = 0;
  double duration = -1;
  CAutoDecoder().ReadFileInfo(FixturePath(c.path).c_str(), width, height, duration, bitRate,
                              mediaType);
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
  EXPECT_EQ(mediaType, 1);
  EXPECT_EQ(bitRate, 0);
  EXPECT_EQ(duration, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Files, GifLoading, ::testing::ValuesIn(gifcorpus::kCases),
                         gifcorpus::CaseName);

}  // namespace
