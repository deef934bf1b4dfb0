// Every file of tests/fixtures/pict against expectations recorded once by
// tests/fixtures/pict/make_expected.py (ImageMagick's drawing of the first raster, or the
// script's own reader where ImageMagick cannot serve; each entry names its source). Embedded
// JPEG streams are held against libjpeg driven directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_exception.h"
#include "decoders/auto_decoder.h"
#include "decoders/file_source.h"
#include "decoders/pict_test_support.h"
#include "support/corpus.h"
#include "support/files.h"
#include "support/pixels.h"
#include "support/plain_jpeg.h"

namespace {

// The outcome sorts each recorded case into exactly one of the parameterised suites below, through
// CasesWhere; the PictFrame suite also takes every outcome except kNotPict.
enum Outcome { kDecodes, kJpeg, kVector, kQuickTime, kNotPict };

struct CorpusCase {
  const char* path;
  Outcome outcome;
  // The frame size that ReadFileInfo reports, which can differ from the size of the decoded bitmap
  // held in width and height.
  int32_t frameWidth;
  int32_t frameHeight;
  int32_t width;
  int32_t height;
  uint32_t crc32;  // blue, green, red at request 32
  // Byte offset of the embedded JPEG stream within the file; only used for kJpeg cases.
  size_t jpegOffset;
  // Where the recorded expectation came from; printed with a pixel mismatch.
  const char* source;
};

// gtest prints a parameter with this overload, so a failure shows the fixture path.
void PrintTo(const CorpusCase& c, std::ostream* os) {
  *os << c.path;
}

const CorpusCase kCases[] = {
#include "pict_corpus_cases.inc"
};

std::string FixturePath(const char* name) {
  return fwtest::FixturePath(std::string("pict/") + name);
}

std::vector<uint8_t> ReadFixture(const char* name) {
  return fwtest::ReadFileBytes(FixturePath(name));
}

// A captureless lambda converts to this function pointer, so each instantiation can pass its
// predicate inline.
std::vector<CorpusCase> CasesWhere(bool (*wanted)(Outcome)) {
  std::vector<CorpusCase> cases;
  std::copy_if(std::begin(kCases), std::end(kCases), std::back_inserter(cases),
               [&](const CorpusCase& c) { return wanted(c.outcome); });
  return cases;
}

class PictRaster : public ::testing::TestWithParam<CorpusCase> {};
class PictJpeg : public ::testing::TestWithParam<CorpusCase> {};
class PictWithoutRaster : public ::testing::TestWithParam<CorpusCase> {};
class PictFrame : public ::testing::TestWithParam<CorpusCase> {};
class NotPict : public ::testing::TestWithParam<CorpusCase> {};

// The component's load: detection, then the decoder at request 32.
TEST_P(PictRaster, LoadGivesTheRecordedPixels) {
  const CorpusCase& c = GetParam();
  CMemBitmap bitmap;
  // CAutoDecoder must first detect the file as PICT, so a detection fault fails here too.
  ASSERT_NO_THROW(CAutoDecoder().DecodeFile(FixturePath(c.path).c_str(), bitmap, 32));
  ASSERT_EQ(bitmap.BitsPerPixel(), 32);
  ASSERT_EQ(bitmap.Width(), c.width);
  ASSERT_EQ(bitmap.Height(), c.height);
  // Only blue, green and red enter the checksum, so alpha does not affect the comparison.
  EXPECT_EQ(fwtest::BgrChecksum(bitmap), c.crc32) << "expectation: " << c.source;
}

TEST_P(PictJpeg, LoadGivesWhatLibjpegDecodesFromTheEmbeddedStream) {
  const CorpusCase& c = GetParam();
  const std::vector<uint8_t> file = ReadFixture(c.path);
  // Keeps the slice start inside the file, so the stream below is never empty.
  ASSERT_LT(c.jpegOffset, file.size());
  const std::vector<uint8_t> stream(file.begin() + static_cast<std::ptrdiff_t>(c.jpegOffset),
                                    file.end());
  // libjpeg is asked for RGB output, three bytes per pixel, rows packed at width * 3.
  const fwtest::PlainPicture plain = fwtest::PlainDecode(stream, JCS_RGB);
  ASSERT_EQ(plain.error, "");
  ASSERT_EQ(plain.components, 3);

  CMemBitmap bitmap;
  ASSERT_NO_THROW(CAutoDecoder().DecodeFile(FixturePath(c.path).c_str(), bitmap, 32));
  ASSERT_EQ(bitmap.BitsPerPixel(), 32);
  ASSERT_EQ(bitmap.Width(), plain.width);
  ASSERT_EQ(bitmap.Height(), plain.height);
  for (int y = 0; y < plain.height; ++y) {
    const uint8_t* theirs = plain.pixels.data() + size_t(y) * plain.width * 3;
    for (int x = 0; x < plain.width; ++x) {
      const fwtest::Bgra ours = fwtest::PixelAt(bitmap, x, y);
      // Ours is blue-green-red-alpha and theirs is red-green-blue, so blue is compared with byte 2
      // and red with byte 0. ASSERT stops at the first mismatch instead of reporting every pixel.
      ASSERT_EQ(ours[0], theirs[3 * x + 2]) << x << "," << y;
      ASSERT_EQ(ours[1], theirs[3 * x + 1]) << x << "," << y;
      ASSERT_EQ(ours[2], theirs[3 * x]) << x << "," << y;
    }
  }
}

// The decoder's own failure, before the framework turns it into "Decoder error.".
TEST_P(PictWithoutRaster, FailsWithItsOwnTextUnderCode6) {
  const CorpusCase& c = GetParam();
  // Every case that is not kVector here is kQuickTime.
  const char* expected = c.outcome == kVector ? "PICT contained only vector data!\n"
                                              : "PICT file contains unrecognized quicktime data.\n";
  // With a JPEG decoder present, the failure reflects the picture's content and not a missing JPEG
  // path.
  CJPEGDecoder jpeg;
  fwtest::PictBodyDecoder decoder(&jpeg);
  CMemBitmap bitmap;
  // Clearing first ensures the text checked below was written by this decode.
  ClearLastError();
  try {
    decoder.Decode(ReadFixture(c.path), bitmap, 32);
    ADD_FAILURE() << "decoded";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), ERR_UNSUPPORTED_FORMAT);
    EXPECT_STREQ(LastError().text, expected);
  }
}

TEST_P(PictFrame, ReadFileInfoReportsTheFrameSize) {
  const CorpusCase& c = GetParam();
  // The -1 starting values show whether ReadFileInfo wrote each output.
  int32_t width = -1, height = -1, bitRate = -1, mediaType = -1;
  double duration = -1.0;
  ASSERT_NO_THROW(CAutoDecoder().ReadFileInfo(FixturePath(c.path).c_str(), width, height, duration,
                                              bitRate, mediaType));
  EXPECT_EQ(width, c.frameWidth);
  EXPECT_EQ(height, c.frameHeight);
  EXPECT_EQ(mediaType, 1);
}

// MacPaint files carry no PICT header: the load fails with a report, it does not crash.
TEST_P(NotPict, LoadFailsCleanly) {
  const CorpusCase& c = GetParam();
  CMemBitmap bitmap;
  ClearLastError();
  EXPECT_THROW(CAutoDecoder().DecodeFile(FixturePath(c.path).c_str(), bitmap, 32), CTextException);
  // A nonzero code shows the failure was recorded as well as thrown.
  EXPECT_NE(LastError().code, 0);
}

// Names each generated test after its fixture path.
constexpr auto CaseName = fwtest::NameByPath<CorpusCase>;

INSTANTIATE_TEST_SUITE_P(Files, PictRaster,
                         ::testing::ValuesIn(CasesWhere([](Outcome o) { return o == kDecodes; })),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Files, PictJpeg,
                         ::testing::ValuesIn(CasesWhere([](Outcome o) { return o == kJpeg; })),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Files, PictWithoutRaster, ::testing::ValuesIn(CasesWhere([](Outcome o) {
                           return o == kVector || o == kQuickTime;
                         })),
                         CaseName);
// Every PICT case is included, even those that cannot decode, because measuring the frame does not
// need a raster.
INSTANTIATE_TEST_SUITE_P(Files, PictFrame,
                         ::testing::ValuesIn(CasesWhere([](Outcome o) { return o != kNotPict; })),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Files, NotPict,
                         ::testing::ValuesIn(CasesWhere([](Outcome o) { return o == kNotPict; })),
                         CaseName);

}  // namespace
