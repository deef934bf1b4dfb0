/*
 * Checks the byte-order helpers: free functions that build 16-, 32- and 64-bit values from a byte
 * pointer in little- or big-endian order, stores that write the low byte first, and ByteView,
 * which takes an exception type and an order as template arguments. The view's reads, slices and
 * its Has, At and Require checks are tested at the edges of one 8-byte buffer. Every refused read
 * must throw exactly the given exception type.
 */
#include "core/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// An empty tag type given to the view as its error type, so each refusal can be caught as exactly
// this type.
struct ShortRead {};

using LittleView = fw::ByteView<ShortRead>;
using BigView = fw::ByteView<ShortRead, fw::ByteOrder::kBigEndian>;

// Byte values above 0x7F in every position catch a byte that is sign-extended or shifted into
// the wrong place.
constexpr uint8_t kBytes[8] = {0x01, 0x82, 0x03, 0xF4, 0x05, 0x96, 0x07, 0xA8};

// Little-endian puts byte 0 lowest: {0x01, 0x82} gives 0x8201. Big-endian puts byte 0 highest and
// gives 0x0182. The wider reads extend the same rule over 4 and 8 bytes.
TEST(ByteOrder, PointerReadsPlaceEachByteByItsPosition) {
  EXPECT_EQ(fw::GetLE16(kBytes), 0x8201u);
  EXPECT_EQ(fw::GetBE16(kBytes), 0x0182u);
  EXPECT_EQ(fw::GetLE32(kBytes), 0xF4038201u);
  EXPECT_EQ(fw::GetBE32(kBytes), 0x018203F4u);
  EXPECT_EQ(fw::GetLE64(kBytes), 0xA8079605F4038201u);
  EXPECT_EQ(fw::GetBE64(kBytes), 0x018203F4059607A8u);
  const uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(fw::GetLE32(ones), 0xFFFFFFFFu);
  EXPECT_EQ(fw::GetBE32(ones), 0xFFFFFFFFu);
}

TEST(ByteOrder, WritesStoreTheLowByteFirstAndTouchNothingElse) {
  uint8_t out[7] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  fw::PutLE16(out, 0xABCD1234u);  // only the low 16 bits are stored
  fw::PutLE32(out + 2, 0x80FF0102u);
  // PutLE16 stores 0x34 0x12, and PutLE32 at offset 2 stores 0x02 0x01 0xFF 0x80. The last byte
  // keeps its 0xEE fill, so neither store writes past its width.
  const uint8_t expected[7] = {0x34, 0x12, 0x02, 0x01, 0xFF, 0x80, 0xEE};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], expected[i]) << "byte " << i;
}

TEST(ByteView, ReadsInTheViewsOrderWithSignedAndFloatForms) {
  const LittleView little(kBytes, sizeof kBytes);
  const BigView big(kBytes, sizeof kBytes);
  EXPECT_EQ(little.U8(3), 0xF4u);
  // Offset 1 reads bytes 0x82 and 0x03: little-endian gives 0x0382 and the big view gives 0x8203.
  EXPECT_EQ(little.U16(1), 0x0382u);
  EXPECT_EQ(big.U16(1), 0x8203u);
  EXPECT_EQ(little.I16(0), int16_t(-32255));  // 0x8201
  EXPECT_EQ(big.I16(1), int16_t(-32253));     // 0x8203
  EXPECT_EQ(little.U32(4), 0xA8079605u);
  EXPECT_EQ(big.U32(4), 0x059607A8u);
  EXPECT_EQ(little.I32(4), int32_t(-1475897851));  // 0xA8079605
  EXPECT_EQ(little.U64(0), 0xA8079605F4038201u);
  EXPECT_EQ(big.U64(0), 0x018203F4059607A8u);

  const uint8_t one[4] = {0x00, 0x00, 0x80, 0x3F};  // IEEE single 1.0, little-endian
  EXPECT_EQ(LittleView(one, 4).F32(0), 1.0f);
  const uint8_t minusTwo[4] = {0xC0, 0x00, 0x00, 0x00};  // IEEE single -2.0, big-endian
  EXPECT_EQ(BigView(minusTwo, 4).F32(0), -2.0f);
}

TEST(ByteView, RefusesEveryReadThatDoesNotFitAtTheEdges) {
  const LittleView view(kBytes, sizeof kBytes);
  constexpr size_t kHuge = std::numeric_limits<size_t>::max();
  struct Case {
    size_t offset;
    size_t count;
    bool fits;
  };
  // The buffer holds 8 bytes, so a read fits when offset + count <= 8. A read that ends exactly at
  // the end fits, even with zero bytes. The kHuge cases make offset + count wrap around size_t (1
  // + max wraps to 0), so the check must not be a plain sum. An offset past the end is refused
  // even with count 0.
  const Case cases[] = {
      {0, 8, true},      {8, 0, true},      {7, 1, true},      {0, 0, true},
      {0, 9, false},     {7, 2, false},     {8, 1, false},     {9, 0, false},
      {1, kHuge, false}, {kHuge, 1, false}, {kHuge, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view.Has(c.offset, c.count), c.fits) << c.offset << " + " << c.count;
    if (c.fits) {
      // A read that fits returns a pointer to the offset in the original buffer. For {8, 0} that
      // is the one-past-the-end pointer.
      EXPECT_EQ(view.At(c.offset, c.count), kBytes + c.offset);
    } else {
      EXPECT_THROW(view.At(c.offset, c.count), ShortRead) << c.offset << " + " << c.count;
      // Require refuses exactly the cases that At refuses.
      EXPECT_THROW(view.Require(c.offset, c.count), ShortRead);
    }
  }
  // Each width reads up to the last byte and no further.
  EXPECT_EQ(view.U8(7), 0xA8u);
  EXPECT_THROW(view.U8(8), ShortRead);
  EXPECT_EQ(view.U16(6), 0xA807u);
  EXPECT_THROW(view.U16(7), ShortRead);
  EXPECT_EQ(view.U32(4), 0xA8079605u);
  EXPECT_THROW(view.U32(5), ShortRead);
  EXPECT_THROW(view.I32(5), ShortRead);
  EXPECT_THROW(view.F32(5), ShortRead);
  EXPECT_THROW(view.U64(1), ShortRead);
  // A default-constructed view has no bytes, so even a 1-byte read at offset 0 throws.
  EXPECT_THROW(LittleView().U8(0), ShortRead);
}

TEST(ByteView, SliceIsCheckedAndReadsRelativeToItsStart) {
  const BigView view(kBytes, sizeof kBytes);
  // Slice(2, 4) covers bytes 2 to 5, and its reads count from byte 2. Big-endian U32(0) gives
  // 0x03F40596.
  const BigView slice = view.Slice(2, 4);
  EXPECT_EQ(slice.data(), kBytes + 2);
  EXPECT_EQ(slice.size(), 4u);
  EXPECT_EQ(slice.U32(0), 0x03F40596u);
  EXPECT_THROW(slice.U8(4), ShortRead);  // the byte after the slice is in the view, not in it
  // 5 + 4 = 9 passes the end of the 8-byte view. An empty slice at offset 8 is still allowed.
  EXPECT_THROW(view.Slice(5, 4), ShortRead);
  EXPECT_EQ(view.Slice(8, 0).size(), 0u);
}

}  // namespace
