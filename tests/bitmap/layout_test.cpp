/*
 * Tests how rows sit in memory and what ExportGlobalDib produces. Row(0) is the top row for every
 * kind, but padded kinds store their rows bottom-up. The exported block must begin with a 40-byte
 * header, then the colour table, then the rows from bottom to top, each padded to 4 bytes, all
 * built independently by ExpectedDib. Copies made through the CDibBitmap constructor must
 * reproduce their source while each holds its own non-zero HBITMAP, and an export after a failed
 * Create still yields a header.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bitmap_test_util.h"
#include "core/text_exception.h"

namespace bitmap_test {
namespace {

struct Geometry {
  int32_t width;
  int32_t height;
  int bpp;
};

const Geometry kGeometries[] = {{5, 4, 8}, {9, 3, 1}, {3, 3, 32}, {7, 2, 4}};

TEST(BitmapLayoutTest, RowZeroIsTopAndPackedRowsAreStoredBottomUp) {
  for (const Kind kind : kAllKinds) {
    for (const Geometry& g : kGeometries) {
      SCOPED_TRACE(testing::Message()
                   << KindName(kind) << ", " << g.width << " x " << g.height << " at " << g.bpp);
      const auto bitmap = MakeBitmap(kind, g.width, g.height, g.bpp, false);
      const std::ptrdiff_t stride = bitmap->RowStride();
      for (int32_t y = 0; y < g.height; ++y) {
        // Distance from the row stored first in memory.
        const std::ptrdiff_t expected = IsPadded(kind) ? (g.height - 1 - y) * stride : y * stride;
        const uint8_t* first = bitmap->Row(IsPadded(kind) ? g.height - 1 : 0);
        EXPECT_EQ(bitmap->Row(y) - first, expected) << "row " << y;
      }
    }
  }
}

void PutLE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The packed DIB a bitmap with these contents exports, built byte by byte.
std::vector<uint8_t> ExpectedDib(const Snapshot& contents) {
  std::vector<uint8_t> dib;
  PutLE(dib, 40, 4);
  PutLE(dib, static_cast<uint32_t>(contents.width), 4);
  PutLE(dib, static_cast<uint32_t>(contents.height), 4);
  // The header holds size 40, width and height as 4-byte values, then planes 1 and bits per pixel
  // as 2-byte values, with the rest of the 40 bytes zero; the positive height matches the
  // bottom-up row order below.
  PutLE(dib, 1, 2);
  PutLE(dib, static_cast<uint32_t>(contents.bpp), 2);
  dib.resize(40, 0);
  dib.insert(dib.end(), contents.palette.begin(), contents.palette.end());
  for (int32_t y = contents.height - 1; y >= 0; --y) {
    const std::vector<uint8_t>& row = contents.rows[static_cast<size_t>(y)];
    dib.insert(dib.end(), row.begin(), row.end());
    // Pads each row to a multiple of 4: a 5-byte row gets 3 zero bytes, and the outer % 4 gives an
    // 8-byte row none instead of 4.
    dib.resize(dib.size() + (4 - row.size() % 4) % 4, 0);
  }
  return dib;
}

TEST(BitmapLayoutTest, ExportGlobalDibHoldsHeaderColourTableAndRowsBottomUp) {
  for (const Kind kind : {Kind::kPackedDib, Kind::kDib}) {
    for (const Geometry& g : kGeometries) {
      SCOPED_TRACE(testing::Message()
                   << KindName(kind) << ", " << g.width << " x " << g.height << " at " << g.bpp);
      const auto bitmap = MakeBitmap(kind, g.width, g.height, g.bpp, false);
      FillPattern(*bitmap, g.bpp);
      const Snapshot contents = TakeSnapshot(*bitmap);
      const int32_t locks = bitmap->LockCount();

      const fw::HeapBlock block = static_cast<CPackedDibBitmap&>(*bitmap).ExportGlobalDib();
      const std::vector<uint8_t> expected = ExpectedDib(contents);
      // The block is StorageSize bytes long, which may exceed the expected layout, so only its
      // leading bytes are compared.
      ASSERT_EQ(block.size(), static_cast<size_t>(bitmap->StorageSize()));
      ASSERT_GE(block.size(), expected.size());
      EXPECT_EQ(std::vector<uint8_t>(block.data(), block.data() + expected.size()), expected);
      EXPECT_EQ(bitmap->LockCount(), locks);
    }
  }
}

TEST(DibBitmapTest, IsACopyOfItsSource) {
  struct Source {
    Kind kind;
    Geometry geometry;
    bool alpha;
  };
  const Source sources[] = {
      {Kind::kMem, {9, 3, 1}, false},
      {Kind::kMem, {5, 2, 8}, true},
      {Kind::kPackedDib, {4, 3, 32}, true},
      {Kind::kDib, {3, 5, 8}, false},
  };
  for (const Source& s : sources) {
    const Geometry& g = s.geometry;
    SCOPED_TRACE(testing::Message()
                 << KindName(s.kind) << ", " << g.width << " x " << g.height << " at " << g.bpp);
    const auto source = MakeBitmap(s.kind, g.width, g.height, g.bpp, s.alpha);
    FillPattern(*source, 40 + g.bpp);
    const CDibBitmap first(*source);
    const CDibBitmap second(*source);
    ExpectSameSnapshot(TakeSnapshot(first), TakeSnapshot(*source));
    // Each copy gets its own handle; both are non-zero and they differ from each other.
    EXPECT_NE(first.GetHBITMAP(), 0u);
    EXPECT_NE(second.GetHBITMAP(), 0u);
    EXPECT_NE(first.GetHBITMAP(), second.GetHBITMAP());
  }
}

}  // namespace
}  // namespace bitmap_test

TEST(BitmapLayoutTest, ExportAfterAFailedCreateIsAnEmptyDib) {
  CPackedDibBitmap bitmap;
  // The failed Create leaves the bitmap at 0 x 0, yet ExportGlobalDib must still return at least a
  // full 40-byte header.
  EXPECT_THROW(bitmap.Create(-1, 4, 8, false), CTextException);
  const fw::HeapBlock block = bitmap.ExportGlobalDib();
  ASSERT_GE(block.size(), 40u);
  const uint8_t* h = block.data();
  EXPECT_EQ(h[0], 40);             // biSize
  // Only the low two bytes of width and height are read, and both must be zero.
  EXPECT_EQ(h[4] | h[5] << 8, 0);  // biWidth
  EXPECT_EQ(h[8] | h[9] << 8, 0);  // biHeight
}
