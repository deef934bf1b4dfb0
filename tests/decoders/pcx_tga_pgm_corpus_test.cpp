// The PCX, TGA and PGM fixtures against expectations recorded once from an independent decoder
// (see make_expected.py in each fixture folder for the reasons where the rules of these decoders
// differ from it).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "core/text_exception.h"
#include "decoders/mem_source.h"
#include "decoders/pcx_decoder.h"
#include "decoders/pgm_decoder.h"
#include "decoders/tga_decoder.h"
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
  int depthAtRequest0;  // the depth a request of 0 creates
  int code;             // the code the decoder's own step fails with
  const char* source;
};

// Failures name the file instead of dumping the bytes of the case.
void PrintTo(const CorpusCase& c, std::ostream* os) {
  *os << c.path;
}

const CorpusCase kPcxCases[] = {
#include "pcx_corpus_cases.inc"
};
const CorpusCase kTgaCases[] = {
#include "tga_corpus_cases.inc"
};
const CorpusCase kPgmCases[] = {
#include "pgm_corpus_cases.inc"
};

// Makes the decoder's own step callable, so that a refusal shows its code before the framework
// turns it into "Decoder error.".
template <typename Decoder>
class Exposed : public Decoder {
 public:
  using Decoder::DecodeBody;
};

// The width and height the format's header reader, which measuring uses, gives.
template <typename Decoder>
std::pair<int32_t, int32_t> Measure(const std::vector<uint8_t>& file) {
  CMemSource source;
  source.OpenMemory(file.data(), file.size());
  const auto header = Decoder::ReadHeader(source);
  return {header.width, header.height};
}

template <typename Decoder>
void CheckCase(const char* folder, const CorpusCase& c) {
  const std::string path = fwtest::FixturePath(std::string(folder) + "/" + c.path);
  const std::vector<uint8_t> file = fwtest::ReadFileBytes(path);
  ASSERT_FALSE(file.empty()) << path;
  SCOPED_TRACE(c.source);

  if (c.outcome == kRefused) {
    CMemSource source;
    source.OpenMemory(file.data(), file.size());
    CMemBitmap bitmap;
    fw::HeapBlock auxiliary;
    int bpp = 32;
    try {
      Exposed<Decoder>().DecodeBody(bitmap, auxiliary, bpp, source);
      ADD_FAILURE() << "decoded";
    } catch (const CTextException& e) {
      EXPECT_EQ(e.GetCode(), c.code);
    }
    // Through the framework, as a load would go, the failure comes out as an exception too.
    CMemBitmap loaded;
    EXPECT_THROW(Decoder().DecodeFile(path.c_str(), loaded, 32), CTextException);
    return;
  }

  CMemBitmap bitmap;
  ASSERT_NO_THROW(Decoder().DecodeFile(path.c_str(), bitmap, 32));
  ASSERT_EQ(bitmap.BitsPerPixel(), 32);
  EXPECT_EQ(bitmap.Width(), c.width);
  EXPECT_EQ(bitmap.Height(), c.height);
  EXPECT_EQ(fwtest::ColourChecksum(bitmap), c.crc);

  // Left to choose, the decoder keeps 8-bit pictures at 8 bits, with the same colours.
  CMemBitmap chosen;
  ASSERT_NO_THROW(Decoder().DecodeFile(path.c_str(), chosen, 0));
  EXPECT_EQ(chosen.BitsPerPixel(), c.depthAtRequest0);
  EXPECT_EQ(fwtest::ColourChecksum(chosen), c.crc);

  EXPECT_EQ(Measure<Decoder>(file), std::make_pair(c.width, c.height));
}

constexpr auto CaseName = fwtest::NameByPath<CorpusCase>;

class PcxCorpus : public ::testing::TestWithParam<CorpusCase> {};
class TgaCorpus : public ::testing::TestWithParam<CorpusCase> {};
class PgmCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(PcxCorpus, DecodesAsRecorded) {
  CheckCase<CPCXDecoder>("pcx", GetParam());
}
TEST_P(TgaCorpus, DecodesAsRecorded) {
  CheckCase<CTGADecoder>("tga", GetParam());
}
TEST_P(PgmCorpus, DecodesAsRecorded) {
  CheckCase<CPGMDecoder>("pgm", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Files, PcxCorpus, ::testing::ValuesIn(kPcxCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Files, TgaCorpus, ::testing::ValuesIn(kTgaCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Files, PgmCorpus, ::testing::ValuesIn(kPgmCases), CaseName);

}  // namespace
