// The PCX, TGA and PGM fixtures against expectations recorded once from an independent decoder
// (see make_expected.py in each fixture folder for the reasons where the rules of these decoders
// differ from it).
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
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

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// BgrChecksum for 32-bit bitmaps; 8-bit bitmaps count through their colour table.
uint32_t Checksum(const CImageBitmap& bitmap) {
  if (bitmap.BitsPerPixel() == 32) return fwtest::BgrChecksum(bitmap);
  uLong crc = crc32(0, nullptr, 0);
  std::vector<uint8_t> row(3 * static_cast<size_t>(bitmap.Width()));
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      const uint8_t* entry = bitmap.Palette() + 4 * bitmap.Row(y)[x];
      std::copy(entry, entry + 3, row.begin() + 3 * x);
    }
    crc = crc32(crc, row.data(), static_cast<uInt>(row.size()));
  }
  return static_cast<uint32_t>(crc);
}

template <typename Decoder>
void CheckCase(const char* folder, const CorpusCase& c) {
  const std::string path = std::string(FIXTURES_DIR) + "/" + folder + "/" + c.path;
  const std::vector<uint8_t> file = ReadFile(path);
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
  EXPECT_EQ(Checksum(bitmap), c.crc);

  // Left to choose, the decoder keeps 8-bit pictures at 8 bits, with the same colours.
  CMemBitmap chosen;
  ASSERT_NO_THROW(Decoder().DecodeFile(path.c_str(), chosen, 0));
  EXPECT_EQ(chosen.BitsPerPixel(), c.depthAtRequest0);
  EXPECT_EQ(Checksum(chosen), c.crc);

  EXPECT_EQ(Measure<Decoder>(file), std::make_pair(c.width, c.height));
}

std::string CaseName(const ::testing::TestParamInfo<CorpusCase>& info) {
  std::string name = info.param.path;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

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
