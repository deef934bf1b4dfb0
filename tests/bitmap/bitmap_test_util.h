#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/bitmap_operation.h"
#include "bitmap/dib_bitmap.h"
#include "bitmap/image_bitmap.h"
#include "bitmap/mem_bitmap.h"
#include "bitmap/packed_dib_bitmap.h"
#include "core/text_exception.h"

namespace bitmap_test {

enum class Kind { kMem, kPackedDib, kDib };

inline constexpr Kind kAllKinds[] = {Kind::kMem, Kind::kPackedDib, Kind::kDib};

inline const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kMem:
      return "CMemBitmap";
    case Kind::kPackedDib:
      return "CPackedDibBitmap";
    case Kind::kDib:
      return "CDibBitmap";
  }
  return "?";
}

// Packed and DIB bitmaps pad their rows to 4 bytes.
inline bool IsPadded(Kind kind) {
  return kind != Kind::kMem;
}

// A fresh bitmap of the kind; a CDibBitmap starts as a copy of a fresh CMemBitmap.
inline std::unique_ptr<CImageBitmap> MakeBitmap(Kind kind) {
  switch (kind) {
    case Kind::kMem:
      return std::make_unique<CMemBitmap>();
    case Kind::kPackedDib:
      return std::make_unique<CPackedDibBitmap>();
    case Kind::kDib:
      break;
  }
  return std::make_unique<CDibBitmap>(CMemBitmap());
}

inline std::unique_ptr<CImageBitmap> MakeBitmap(Kind kind, int32_t width, int32_t height, int bpp,
                                                bool alpha) {
  auto bitmap = MakeBitmap(kind);
  bitmap->Create(width, height, bpp, alpha);
  return bitmap;
}

// ceil(width * bpp / 8): the bytes of a row that hold pixels.
inline size_t UsedRowBytes(const CImageBitmap& bitmap) {
  return (static_cast<size_t>(bitmap.Width()) * size_t(bitmap.BitsPerPixel()) + 7) / 8;
}

inline size_t ColourTableBytes(int bpp) {
  return bpp < 16 ? size_t{4} << bpp : 0;
}

// Everything a reader of a bitmap can see, rows without their padding.
struct Snapshot {
  int32_t width = 0;
  int32_t height = 0;
  int bpp = 0;
  bool alpha = false;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint8_t> palette;
};

inline Snapshot TakeSnapshot(const CImageBitmap& bitmap) {
  Snapshot snapshot{
      bitmap.Width(), bitmap.Height(), bitmap.BitsPerPixel(), bitmap.HasAlpha(), {}, {}};
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    snapshot.rows.emplace_back(bitmap.Row(y), bitmap.Row(y) + UsedRowBytes(bitmap));
  const size_t paletteBytes = ColourTableBytes(bitmap.BitsPerPixel());
  if (paletteBytes > 0 && bitmap.Palette() != nullptr)
    snapshot.palette.assign(bitmap.Palette(), bitmap.Palette() + paletteBytes);
  return snapshot;
}

inline void ExpectSameSnapshot(const Snapshot& actual, const Snapshot& expected) {
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
  EXPECT_EQ(actual.bpp, expected.bpp);
  EXPECT_EQ(actual.alpha, expected.alpha);
  EXPECT_EQ(actual.rows, expected.rows);
  EXPECT_EQ(actual.palette, expected.palette);
}

// Gives the pixel bytes and the colour table entries values that differ from row to row, from
// byte to byte and from seed to seed (the padding stays as it is).
inline void FillPattern(CImageBitmap& bitmap, int seed) {
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    for (size_t i = 0; i < UsedRowBytes(bitmap); ++i)
      bitmap.Row(y)[i] = static_cast<uint8_t>(seed + 37 * y + 11 * int(i) + 1);
  }
  const size_t paletteBytes = ColourTableBytes(bitmap.BitsPerPixel());
  for (size_t i = 0; i < paletteBytes && bitmap.Palette() != nullptr; ++i)
    bitmap.Palette()[i] = static_cast<uint8_t>(seed * 3 + 7 * i + i / 4);
}

// Runs the operation in place on a picture it must refuse: it fails with `code`, and the picture
// is left as it was and unlocked.
inline void ExpectRefusedInPlace(CBitmapOperation&& operation, CImageBitmap& picture,
                                 int32_t code) {
  const Snapshot before = TakeSnapshot(picture);
  try {
    operation.RunInPlace(picture);
    ADD_FAILURE() << "no exception";
  } catch (const CTextException& e) {
    EXPECT_EQ(e.GetCode(), code);
  }
  ExpectSameSnapshot(TakeSnapshot(picture), before);
  EXPECT_EQ(picture.LockCount(), 0);
}

}  // namespace bitmap_test
