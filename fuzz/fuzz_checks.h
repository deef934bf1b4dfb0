#pragma once

// What the fuzz targets demand of every decode besides "no crash": failure reports that agree
// with the last-error record, and bitmaps whose storage really covers the geometry they report.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bitmap/image_bitmap.h"
#include "core/last_error.h"
#include "core/memory_budget.h"
#include "core/text_exception.h"
#include "decoders/image_format.h"
#include "fuzz_base.h"

namespace fuzz {

// The memory budget of one load, opened around each decode as the object opens it around each
// call (FRAMEWRIGHT_MAX_MEMORY, which LimitResources keeps small): an input whose declared counts
// would make a decoder allocate far beyond its pixels is refused through the budget's failure
// path instead of reaching libFuzzer's memory limit.
class LoadBudget {
 public:
  LoadBudget() : m_scope(fw::MemoryBudgetOfSettings()) {}

 private:
  fw::MemoryBudgetScope m_scope;
};

// Whether the input is a Mac PICT picture. Such a picture measures as its frame but decodes to
// its first raster, and grey JPEG data inside it stays at 8 bits, so both targets relax their
// size and depth checks for it.
inline bool IsPict(const uint8_t* data, size_t size) {
  uint8_t head[kDetectionBytes] = {};
  if (size > 0) std::memcpy(head, data, size < sizeof head ? size : sizeof head);
  return DetectFormatFromBytes(head, static_cast<int64_t>(size)) == ImageFormat::PICT;
}

// A thrown failure carries a code and a text, and the thread's last-error record names the same
// code, since callers read the cause from the record rather than from the exception.
inline void CheckFailureReport(const CTextException& failure) {
  Require(failure.GetCode() != 0, "a failure was thrown with code 0");
  Require(failure.GetText() != nullptr && failure.GetText()[0] != '\0',
          "a failure was thrown without a text");
  Require(LastError().code == failure.GetCode(),
          "the last-error record does not hold the code of the thrown failure");
}

// The checks' own loops are not code under test: without coverage instrumentation the walk over
// a canvas of a million pixels costs a fraction of what it did (the metafile target walks three
// per input), and its branches add no features for libFuzzer to chase.
#define FUZZ_NOT_COVERED __attribute__((no_sanitize("coverage")))

class Digest {
 public:
  FUZZ_NOT_COVERED void Mix(uint64_t value) {
    m_value = (m_value ^ value) * 0x100000001B3u;
    m_value ^= m_value >> 29;
  }

  // Words rather than bytes keep the walk over a large bitmap well inside the per-input timeout.
  FUZZ_NOT_COVERED void MixBytes(const uint8_t* bytes, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      Mix(word);
    }
    for (; i < count; ++i) Mix(bytes[i]);
  }

  uint64_t value() const { return m_value; }

 private:
  uint64_t m_value = 0x9E3779B97F4A7C15u;
};

// Digests every pixel byte the geometry promises and, for palette depths, the colour table.
// Reading all of it lets AddressSanitizer prove that rows and table are as large as reported;
// the digest lets two decodes of one input be compared.
FUZZ_NOT_COVERED inline uint64_t BitmapDigest(const CImageBitmap& bitmap) {
  Digest digest;
  const int32_t width = bitmap.Width();
  const int32_t height = bitmap.Height();
  const int bpp = bitmap.BitsPerPixel();
  Require(width >= 0 && height >= 0, "a bitmap reports a negative size");
  digest.Mix(static_cast<uint32_t>(width));
  digest.Mix(static_cast<uint32_t>(height));
  digest.Mix(static_cast<uint64_t>(bpp) << 1 | (bitmap.HasAlpha() ? 1 : 0));

  const auto rowBytes = static_cast<size_t>(CImageBitmap::PixelBytes(width, bpp));
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = bitmap.Row(y);
    if (rowBytes == 0) continue;
    Require(row != nullptr, "a bitmap row inside the reported height is missing");
    digest.MixBytes(row, rowBytes);
  }
  const int entries = CImageBitmap::PaletteEntries(bpp);
  if (entries > 0 && width > 0 && height > 0) {
    Require(bitmap.Palette() != nullptr, "a palette bitmap has no colour table");
    digest.MixBytes(bitmap.Palette(), 4 * static_cast<size_t>(entries));
  }
  return digest.value();
}

// What one decode into a fresh bitmap gave: success, or the failure's code, and the digest of
// whatever the bitmap reports afterwards.
struct DecodeOutcome {
  bool decoded = false;
  int32_t code = 0;
  uint64_t digest = 0;
};

// Decodes data into bitmap with decoder.DecodeMemory within its own memory budget. A failure must
// be reported the accepted way; either way the bitmap must be unlocked and every row it still
// reports backed by storage.
template <typename Decoder>
DecodeOutcome DecodeChecked(Decoder& decoder, const uint8_t* data, size_t size, int request,
                            CImageBitmap& bitmap) {
  const LoadBudget budget;
  DecodeOutcome outcome;
  ClearLastError();
  try {
    decoder.DecodeMemory(data, size, bitmap, request);
    outcome.decoded = true;
  } catch (const CTextException& failure) {
    CheckFailureReport(failure);
    outcome.code = failure.GetCode();
  }
  Require(bitmap.LockCount() == 0, "a decode left the bitmap locked");
  outcome.digest = BitmapDigest(bitmap);
  return outcome;
}

}  // namespace fuzz
