#pragma once

// The files of tests/fixtures/tiff and what independent decoders make of them, recorded once by
// tests/fixtures/tiff/make_expected.py; shared by the test programs with and without LZW decoding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "support/pixels.h"

namespace tiffcorpus {

// kLzw: LZW-compressed, refused with the LZW notice unless LZW decoding is switched on, and then
// decoded to the recorded pixels like kDecodes.
enum Outcome { kDecodes, kLzw, kHostile };

struct CorpusCase {
  const char* path;
  Outcome outcome;
  int32_t width;
  int32_t height;
  uint32_t crc32;  // blue, green, red at request 32
  bool alpha;
  int depth0;     // bitmap depth at request 0
  uint32_t crc0;  // blue, green, red of the request-0 bitmap expanded through its palette
  const char* source;
};

inline void PrintTo(const CorpusCase& c, std::ostream* os) {
  *os << c.path;
}

inline const CorpusCase kCases[] = {
#include "tiff_corpus_cases.inc"
};

inline std::string FixturePath(const char* name) {
  return std::string(FIXTURES_DIR) + "/tiff/" + name;
}

inline std::vector<CorpusCase> CasesWith(Outcome outcome) {
  std::vector<CorpusCase> cases;
  std::copy_if(std::begin(kCases), std::end(kCases), std::back_inserter(cases),
               [&](const CorpusCase& c) { return c.outcome == outcome; });
  return cases;
}

// The colours of any bitmap, through its palette below 32 bits.
inline uint32_t ColourChecksum(const CImageBitmap& bitmap) {
  if (bitmap.BitsPerPixel() == 32) return fwtest::BgrChecksum(bitmap);
  CMemBitmap expanded;
  expanded.CopyFrom(bitmap, 32);
  return fwtest::BgrChecksum(expanded);
}

inline std::string CaseName(const ::testing::TestParamInfo<CorpusCase>& info) {
  std::string name = info.param.path;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

}  // namespace tiffcorpus
