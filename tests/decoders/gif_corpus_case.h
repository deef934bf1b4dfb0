#pragma once

// The files of tests/fixtures/gif and what Pillow or ImageMagick makes of their first image on
// the logical screen, recorded once by tests/fixtures/gif/make_expected.py (each case names its
// peer); shared by the test programs with and without LZW decoding.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "bitmap/image_bitmap.h"
#include "support/corpus.h"
#include "support/files.h"
#include "support/pixels.h"

namespace gifcorpus {

enum Outcome { kDecodes, kRefused };

struct CorpusCase {
  const char* path;
  Outcome outcome;
  int32_t width;  // the picture's, also what measuring reports
  int32_t height;
  uint32_t indexCrc;  // index rows at request 0
  uint32_t crc32;     // blue, green, red, alpha at request 32
  bool alpha;         // some pixel is transparent: the alpha flag at request 32
  int code;           // of the failure
  const char* why;
};

inline void PrintTo(const CorpusCase& c, std::ostream* os) {
  *os << c.path;
}

inline const CorpusCase kCases[] = {
#include "gif_corpus_cases.inc"
};

inline std::string FixturePath(const char* name) {
  return fwtest::FixturePath(std::string("gif/") + name);
}

// crc32 of the 8-bit rows, rows from the top.
inline uint32_t IndexChecksum(const CImageBitmap& bitmap) {
  return fwtest::RowsChecksum(bitmap, 1);
}

// crc32 of the 32-bit rows (blue, green, red, alpha), rows from the top.
inline uint32_t BgraChecksum(const CImageBitmap& bitmap) {
  return fwtest::RowsChecksum(bitmap, 4);
}

inline constexpr auto CaseName = fwtest::NameByPath<CorpusCase>;

}  // namespace gifcorpus
