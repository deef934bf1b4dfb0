/*
 * Tests CImageBitmap::CopyFrom on every ordered pair of bitmap kinds. It covers same-depth copies,
 * copies of a bitmap onto itself, and conversions between 1, 8 and 32 bits per pixel. Each test
 * builds a source with MakeBitmap and writes its rows and colour table bytes directly through Row
 * and Palette. It then copies into a fresh target and compares raw bytes against values worked out
 * by hand or taken from a snapshot made before the copy. Several tests also record LockCount on
 * both bitmaps first, so any lock CopyFrom takes must be released by the time it returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap_test_util.h"
#include "core/text_exception.h"

namespace bitmap_test {
namespace {

using Bytes = std::vector<uint8_t>;

struct KindPair {
  Kind source;
  Kind target;
};

// Yields every ordered (source, target) combination of kAllKinds, including same-kind pairs, so
// each conversion is tried both within one storage kind and across kinds.
std::vector<KindPair> AllKindPairs() {
  std::vector<KindPair> pairs;
  for (const Kind source : kAllKinds)
    for (const Kind target : kAllKinds) pairs.push_back({source, target});
  return pairs;
}

testing::Message Describe(const KindPair& pair) {
  return testing::Message() << KindName(pair.source) << " -> " << KindName(pair.target);
}

// Copies only UsedRowBytes(bitmap) bytes from the row pointer, so comparisons stop at that count
// and any stride bytes past it never enter them.
Bytes RowBytes(const CImageBitmap& bitmap, int32_t y) {
  return Bytes(bitmap.Row(y), bitmap.Row(y) + UsedRowBytes(bitmap));
}

// Each colour table entry spans four bytes, so entries first to first + count - 1 occupy bytes 4 *
// first up to 4 * (first + count); first 0 and count 2 gives bytes 0 to 7.
Bytes PaletteBytes(const CImageBitmap& bitmap, int first, int count) {
  return Bytes(bitmap.Palette() + 4 * first, bitmap.Palette() + 4 * (first + count));
}

// The size check is a fatal assertion inside a void helper, so on a mismatch it returns from
// SetRow without writing, and the calling test continues and fails its later expectations.
void SetRow(CImageBitmap& bitmap, int32_t y, const Bytes& bytes) {
  ASSERT_EQ(bytes.size(), UsedRowBytes(bitmap));
  std::copy(bytes.begin(), bytes.end(), bitmap.Row(y));
}

TEST(CopyFromTest, SameDepthIsAnExactCopy) {
  struct Source {
    int32_t width;
    int32_t height;
    int bpp;
    bool alpha;
  };
  const Source sources[] = {{9, 3, 1, false}, {5, 4, 8, true}, {3, 2, 32, true}, {7, 3, 4, false}};
  for (const KindPair& pair : AllKindPairs()) {
    for (const Source& s : sources) {
      // A request of 0 is expected to keep the source depth, so both 0 and the explicit depth must
      // yield the identical snapshot; the seed s.bpp + bpp gives the two runs different pixel
      // data.
      for (const int bpp : {0, s.bpp}) {
        SCOPED_TRACE(Describe(pair) << ", " << s.width << " x " << s.height << " at " << s.bpp
                                    << ", requested " << bpp);
        const auto source = MakeBitmap(pair.source, s.width, s.height, s.bpp, s.alpha);
        FillPattern(*source, s.bpp + bpp);
        const Snapshot before = TakeSnapshot(*source);
        // Lock counts are sampled before the copy so the checks below catch a lock that CopyFrom
        // takes on either bitmap and does not release.
        const int32_t sourceLocks = source->LockCount();
        const auto target = MakeBitmap(pair.target);
        const int32_t targetLocks = target->LockCount();

        target->CopyFrom(*source, bpp);
        ExpectSameSnapshot(TakeSnapshot(*target), before);
        // The source is compared as well, confirming that reading from it leaves its pixels and
        // colour table unchanged.
        ExpectSameSnapshot(TakeSnapshot(*source), before);
        EXPECT_EQ(source->LockCount(), sourceLocks);
        EXPECT_EQ(target->LockCount(), targetLocks);
      }
    }
  }
}

TEST(CopyFromTest, CopyingItselfChangesNothing) {
  for (const Kind kind : kAllKinds) {
    for (const int bpp : {0, 8}) {
      SCOPED_TRACE(testing::Message() << KindName(kind) << ", requested " << bpp);
      const auto bitmap = MakeBitmap(kind, 5, 4, 8, true);
      FillPattern(*bitmap, 3);
      const Snapshot before = TakeSnapshot(*bitmap);
      // Source and target are the same object, so CopyFrom has to cope with the aliasing; with 0
      // or the existing depth of 8, nothing may change.
      bitmap->CopyFrom(*bitmap, bpp);
      ExpectSameSnapshot(TakeSnapshot(*bitmap), before);
    }
  }
}

// An 8-bit picture whose colour table entries differ in all four bytes.
void FillEightBitSource(CImageBitmap& source) {
  // Entry i gets bytes i, 255 - i, 3 * i and i ^ 0x5A, with 3 * i wrapping modulo 256 through the
  // cast, so a byte taken from the wrong entry or the wrong position shows up as a mismatch.
  for (int i = 0; i < 256; ++i) {
    uint8_t* entry = source.Palette() + 4 * i;
    entry[0] = static_cast<uint8_t>(i);
    entry[1] = static_cast<uint8_t>(255 - i);
    entry[2] = static_cast<uint8_t>(3 * i);
    entry[3] = static_cast<uint8_t>(i ^ 0x5A);
  }
  // The rows use indexes at both ends of the table, 0 and 255, plus interior ones, on a 4 x 2
  // picture.
  SetRow(source, 0, {0, 1, 200, 255});
  SetRow(source, 1, {17, 128, 127, 3});
}

// Each 32-bit pixel must be the 4 bytes of the colour table entry its source pixel indexes.
void ExpectColourTableLookup(const CImageBitmap& target, const Snapshot& source) {
  ASSERT_EQ(target.BitsPerPixel(), 32);
  ASSERT_EQ(target.Width(), source.width);
  ASSERT_EQ(target.Height(), source.height);
  for (int32_t y = 0; y < source.height; ++y) {
    Bytes expected;
    // Every byte of a snapshot row is a colour index, and the expected 32-bit row appends that
    // entry's four bytes unchanged, fourth byte included; index 200 expands to 200, 55, 88, 146.
    for (const uint8_t index : source.rows[static_cast<size_t>(y)]) {
      const auto entry = source.palette.begin() + 4 * index;
      expected.insert(expected.end(), entry, entry + 4);
    }
    EXPECT_EQ(RowBytes(target, y), expected) << "row " << y;
  }
}

TEST(CopyFromTest, EightToThirtyTwoTakesColourTableEntries) {
  for (const KindPair& pair : AllKindPairs()) {
    for (const bool alpha : {false, true}) {
      SCOPED_TRACE(Describe(pair) << (alpha ? ", with alpha" : ", without alpha"));
      const auto source = MakeBitmap(pair.source, 4, 2, 8, alpha);
      FillEightBitSource(*source);
      const auto target = MakeBitmap(pair.target);
      const int32_t sourceLocks = source->LockCount();
      const int32_t targetLocks = target->LockCount();

      target->CopyFrom(*source, 32);
      ExpectColourTableLookup(*target, TakeSnapshot(*source));
      // The alpha flag of the 32-bit result must follow the source's flag, not any default of the
      // fresh target.
      EXPECT_EQ(target->HasAlpha(), alpha);
      EXPECT_EQ(source->LockCount(), sourceLocks);
      EXPECT_EQ(target->LockCount(), targetLocks);
    }
  }
}

TEST(CopyFromTest, ConvertsItselfInPlace) {
  for (const Kind kind : kAllKinds) {
    SCOPED_TRACE(KindName(kind));
    const auto bitmap = MakeBitmap(kind, 4, 2, 8, false);
    FillEightBitSource(*bitmap);
    const Snapshot before = TakeSnapshot(*bitmap);
    // The expectation is built from the snapshot taken before the call, so CopyFrom has to read
    // the old 8-bit indexes and colour table even though they belong to the bitmap it is
    // rebuilding.
    bitmap->CopyFrom(*bitmap, 32);
    ExpectColourTableLookup(*bitmap, before);
    EXPECT_FALSE(bitmap->HasAlpha());
  }
}

// Pixels of a 10 x 2 one-bit source, leftmost first; its rows have the 6 padding bits set.
const std::array<std::array<int, 10>, 2> kOneBitPixels = {{
    {1, 0, 1, 1, 0, 0, 1, 0, 0, 1},
    {0, 1, 0, 0, 1, 1, 0, 1, 1, 0},
}};

std::unique_ptr<CImageBitmap> MakeOneBitSource(Kind kind) {
  auto source = MakeBitmap(kind, 10, 2, 1, false);
  // Eight bytes cover colour table entries 0 and 1 of a 1-bit picture: entry 0 is 10, 20, 30, 40
  // and entry 1 is 50, 60, 70, 80.
  const uint8_t entries[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  std::copy(entries, entries + 8, source->Palette());
  SetRow(*source, 0, {0xB2, 0x7F});  // 1011 0010 | 01 111111
  SetRow(*source, 1, {0x4D, 0xBF});  // 0100 1101 | 10 111111
  return source;
}

TEST(CopyFromTest, OneToThirtyTwoTakesEntryZeroOrOne) {
  const Bytes entry[2] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
  for (const KindPair& pair : AllKindPairs()) {
    SCOPED_TRACE(Describe(pair));
    const auto source = MakeOneBitSource(pair.source);
    const auto target = MakeBitmap(pair.target);
    // The expected rows hold exactly 10 four-byte pixels, so the six set padding bits in each
    // source row must not turn into extra pixels.
    target->CopyFrom(*source, 32);
    ASSERT_EQ(target->BitsPerPixel(), 32);
    ASSERT_EQ(target->Width(), 10);
    ASSERT_EQ(target->Height(), 2);
    for (int32_t y = 0; y < 2; ++y) {
      Bytes expected;
      // A bit selects the whole entry, fourth byte included, so a 1 contributes 50, 60, 70, 80.
      for (const int bit : kOneBitPixels[static_cast<size_t>(y)])
        expected.insert(expected.end(), entry[bit].begin(), entry[bit].end());
      EXPECT_EQ(RowBytes(*target, y), expected) << "row " << y;
    }
  }
}

TEST(CopyFromTest, OneToEightGivesIndexesZeroAndOne) {
  for (const KindPair& pair : AllKindPairs()) {
    SCOPED_TRACE(Describe(pair));
    const auto source = MakeOneBitSource(pair.source);
    const auto target = MakeBitmap(pair.target);
    target->CopyFrom(*source, 8);
    ASSERT_EQ(target->BitsPerPixel(), 8);
    ASSERT_EQ(target->Width(), 10);
    ASSERT_EQ(target->Height(), 2);
    for (int32_t y = 0; y < 2; ++y) {
      const auto& bits = kOneBitPixels[static_cast<size_t>(y)];
      // Each pixel becomes its bit value used as an index, so row 0 reads 1, 0, 1, 1, 0, 0, 1, 0,
      // 0, 1.
      EXPECT_EQ(RowBytes(*target, y), Bytes(bits.begin(), bits.end())) << "row " << y;
    }
    // The two entries keep blue, green and red from the source table but get a fourth byte of 255
    // instead of the source's 40 and 80. In the 8-to-32 case, by contrast, the fourth byte is
    // copied.
    EXPECT_EQ(PaletteBytes(*target, 0, 2), (Bytes{10, 20, 30, 255, 50, 60, 70, 255}));
  }
}

// Colours (blue, green, red) and whether they count as dark, i.e. become bit 1.
struct Shade {
  std::array<uint8_t, 3> bgr;
  int bit;
};

// Read against their bits, these shades agree with a pixel counting as dark exactly when all three
// channels are at most 127; a single channel at 128, as in entries 1 to 3 and 9, makes it light.
const Shade kShades[10] = {
    {{127, 127, 127}, 1}, {{128, 0, 0}, 0},     {{0, 128, 0}, 0},   {{0, 0, 128}, 0},
    {{0, 0, 0}, 1},       {{255, 255, 255}, 0}, {{127, 0, 127}, 1}, {{100, 200, 50}, 0},
    {{0, 0, 127}, 1},     {{128, 128, 128}, 0},
};
// Row 0 holds the shades in order, row 1 in reverse: bits 1000 1010 10 and 0101 0100 01,
// padding bits clear.
const Bytes kExpectedOneBitRows[2] = {{0x8A, 0x80}, {0x54, 0x40}};

// Entry 0 of the result is white and entry 1 black, both with a fourth byte of 255, which reverses
// the black-then-white table Create gives a 1-bit bitmap; a 1 bit here therefore means dark.
void ExpectBlackAndWhite(const CImageBitmap& target) {
  ASSERT_EQ(target.BitsPerPixel(), 1);
  ASSERT_EQ(target.Width(), 10);
  ASSERT_EQ(target.Height(), 2);
  EXPECT_EQ(RowBytes(target, 0), kExpectedOneBitRows[0]);
  EXPECT_EQ(RowBytes(target, 1), kExpectedOneBitRows[1]);
  EXPECT_EQ(PaletteBytes(target, 0, 2), (Bytes{255, 255, 255, 255, 0, 0, 0, 255}));
}

TEST(CopyFromTest, EightToOneMarksDarkColours) {
  for (const KindPair& pair : AllKindPairs()) {
    SCOPED_TRACE(Describe(pair));
    const auto source = MakeBitmap(pair.source, 10, 2, 8, false);
    // Entries 10 to 19 hold the shades (with a zero fourth byte); the rest stay grey.
    for (int i = 0; i < 10; ++i) {
      uint8_t* entry = source->Palette() + 4 * (10 + i);
      std::copy(kShades[i].bgr.begin(), kShades[i].bgr.end(), entry);
      // This zero fourth byte and the varied alpha of the 32-bit test below lead to the same
      // expected bits, so that byte plays no part in the dark decision.
      entry[3] = 0;
    }
    for (int x = 0; x < 10; ++x) {
      // Row 0 indexes entries 10 to 19 from left to right and row 1 from right to left, matching
      // the order kExpectedOneBitRows assumes.
      source->Row(0)[x] = static_cast<uint8_t>(10 + x);
      source->Row(1)[x] = static_cast<uint8_t>(19 - x);
    }
    const auto target = MakeBitmap(pair.target);
    target->CopyFrom(*source, 1);
    ExpectBlackAndWhite(*target);
  }
}

TEST(CopyFromTest, ThirtyTwoToOneMarksDarkColours) {
  for (const KindPair& pair : AllKindPairs()) {
    SCOPED_TRACE(Describe(pair));
    const auto source = MakeBitmap(pair.source, 10, 2, 32, true);
    for (int x = 0; x < 10; ++x) {
      for (int32_t y = 0; y < 2; ++y) {
        const Shade& shade = kShades[y == 0 ? x : 9 - x];
        uint8_t* pixel = source->Row(y) + 4 * x;
        std::copy(shade.bgr.begin(), shade.bgr.end(), pixel);
        // Alpha rises in steps of 25, from 0 at x = 0 to 225 at x = 9, changing across each row
        // while the expected bits stay fixed.
        pixel[3] = static_cast<uint8_t>(x * 25);
      }
    }
    const auto target = MakeBitmap(pair.target);
    target->CopyFrom(*source, 1);
    ExpectBlackAndWhite(*target);
  }
}

TEST(CopyFromTest, ThirtyTwoToEightUsesTheFixedPalette) {
  // Entries 0, 255, 1, 15, 224 and 245 of the fixed palette, each alone in its 15-bit cell, so
  // each must come back as exactly its own colour.
  const std::array<std::array<uint8_t, 3>, 6> colours = {
      {{0, 0, 0}, {255, 255, 255}, {191, 0, 0}, {0, 128, 128}, {217, 255, 255}, {155, 207, 207}}};
  for (const KindPair& pair : AllKindPairs()) {
    SCOPED_TRACE(Describe(pair));
    const auto source = MakeBitmap(pair.source, 3, 2, 32, true);
    for (int32_t i = 0; i < 6; ++i) {
      const auto& c = colours[size_t(i)];
      // SetPixel packs blue into the low byte, then green and red, leaving alpha 0; i % 3 and i /
      // 3 put pixels 0 to 2 in row 0 and 3 to 5 in row 1.
      source->SetPixel(i % 3, i / 3, uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16);
    }
    const int32_t sourceLocks = source->LockCount();
    const auto target = MakeBitmap(pair.target);
    const int32_t targetLocks = target->LockCount();
    target->CopyFrom(*source, 8);
    EXPECT_EQ(target->BitsPerPixel(), 8);
    // The 8-bit result has no alpha, even though the source was created with it.
    EXPECT_FALSE(target->HasAlpha());
    for (int32_t i = 0; i < 6; ++i) {
      // Each result pixel is read as an index and resolved through the target's colour table, so
      // the check asserts the colour the pixel ends up with, not a particular index value.
      const uint8_t* entry = target->Palette() + 4 * target->Row(i / 3)[i % 3];
      const auto& c = colours[size_t(i)];
      // The fourth byte of each chosen entry must be 255, although the source pixels had alpha 0.
      EXPECT_EQ(Bytes(entry, entry + 4), Bytes({c[0], c[1], c[2], 255})) << "pixel " << i;
    }
    EXPECT_EQ(source->LockCount(), sourceLocks);
    EXPECT_EQ(target->LockCount(), targetLocks);
  }
}

}  // namespace
}  // namespace bitmap_test
