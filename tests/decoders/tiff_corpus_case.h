#pragma once

// The files of tests/fixtures/tiff and what independent decoders make of them, recorded once by
// tests/fixtures/tiff/make_expected.py; shared by the test programs with and without LZW decoding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "bitmap/mem_bitmap.h"
#include "support/corpus.h"
#include "support/files.h"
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
  return fwtest::FixturePath(std::string("tiff/") + name);
}

inline std::vector<CorpusCase> CasesWith(Outcome outcome) {
  std::vector<CorpusCase> cases;
  std::copy_if(std::begin(kCases), std::end(kCases), std::back_inserter(cases),
               [&](const CorpusCase& c) { return c.outcome == outcome; });
  return cases;
}

using fwtest::ColourChecksum;

inline constexpr auto CaseName = fwtest::NameByPath<CorpusCase>;

}  // namespace tiffcorpus
