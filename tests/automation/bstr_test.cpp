/*
 * Checks the BSTR helpers: the 32-bit byte count stored ahead of the text, the zero unit after the
 * last character, null handled as an empty string, the refusal of sizes past kMaxBstrBytes, and
 * byte strings of odd length. It also checks that the owning Bstr wrapper frees on move
 * assignment, empties itself for out, and gives up ownership on release.
 */
#include "automation/bstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

// Reads the four bytes just before the text pointer, where the byte length is stored.
uint32_t Prefix(BSTR text) {
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const uint8_t*>(text) - sizeof(uint32_t), sizeof(bytes));
  return bytes;
}

TEST(BstrTest, PrefixHoldsByteLengthAndAZeroUnitEndsTheText) {
  BSTR text = SysAllocString(u"Tessa");
  ASSERT_NE(text, nullptr);
  // Five UTF-16 units take 10 bytes, so the prefix counts bytes, not characters.
  EXPECT_EQ(Prefix(text), 10u);
  EXPECT_EQ(SysStringLen(text), 5u);
  EXPECT_EQ(SysStringByteLen(text), 10u);
  EXPECT_EQ(std::u16string(text, 5), u"Tessa");
  EXPECT_EQ(text[5], u'\0');
  SysFreeString(text);
}

TEST(BstrTest, AllocStringLenCopiesEmbeddedZerosAndZeroesWithoutText) {
  const char16_t source[] = {u'a', u'\0', u'b', u'c'};
  BSTR copied = SysAllocStringLen(source, 4);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(SysStringLen(copied), 4u);
  EXPECT_EQ(std::u16string(copied, 4), std::u16string(source, 4));
  EXPECT_EQ(copied[4], u'\0');
  SysFreeString(copied);

  // A null source gives zero-filled units; the loop runs through index 6 so that the terminator is
  // checked too.
  BSTR zeroed = SysAllocStringLen(nullptr, 6);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(SysStringLen(zeroed), 6u);
  for (uint32_t i = 0; i <= 6; ++i) EXPECT_EQ(zeroed[i], u'\0') << "unit " << i;
  SysFreeString(zeroed);

  BSTR empty = SysAllocStringLen(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], u'\0');
  SysFreeString(empty);
}

TEST(BstrTest, NullIsAnEmptyString) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);  // must not crash
}

TEST(BstrTest, LengthsPastTheLimitAreRefused) {
  // Doubling 0xFFFFFFFF or 0x80000000 units would wrap a 32-bit byte count, and kMaxBstrBytes / 2
  // + 1 units is the first unit count whose byte length exceeds the limit.
  for (const uint32_t length : {0xFFFFFFFFu, 0x80000000u, fw::kMaxBstrBytes / 2 + 1}) {
    EXPECT_EQ(SysAllocStringLen(nullptr, length), nullptr) << length;
  }
  EXPECT_EQ(fw::BstrFromBytes(nullptr, size_t{fw::kMaxBstrBytes} + 1), nullptr);
  EXPECT_EQ(fw::BstrFromBytes(nullptr, SIZE_MAX), nullptr);
}

TEST(BstrTest, ByteStringsKeepAnOddLength) {
  const uint8_t bytes[] = {0x41, 0x00, 0x42};
  BSTR text = fw::BstrFromBytes(bytes, sizeof(bytes));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringByteLen(text), 3u);
  // Three bytes hold one whole 16-bit unit, and the odd byte is not counted as a unit.
  EXPECT_EQ(SysStringLen(text), 1u);
  EXPECT_EQ(std::memcmp(text, bytes, sizeof(bytes)), 0);
  // A whole zero unit follows the odd byte for readers that scan for the end.
  EXPECT_EQ(text[2], u'\0');
  SysFreeString(text);
}

TEST(BstrTest, OwnerFreesMovesAndReleases) {
  fw::Bstr first(SysAllocString(u"one"));
  fw::Bstr second(std::move(first));
  EXPECT_EQ(first.get(), nullptr);
  ASSERT_NE(second.get(), nullptr);
  EXPECT_EQ(second.length(), 3u);

  fw::Bstr third(SysAllocString(u"three"));
  third = std::move(second);  // frees "three"; a leak or double free shows under the sanitizer
  EXPECT_EQ(std::u16string(third.get(), third.length()), u"one");

  // out() frees the held string before handing out the slot, so whatever is written through the
  // slot replaces it without a leak.
  BSTR* slot = third.out();  // frees "one"
  EXPECT_EQ(third.get(), nullptr);
  *slot = SysAllocString(u"out");
  // The owner sees the string written through the slot, here 3 units long.
  EXPECT_EQ(third.length(), 3u);

  // After release the owner holds nothing, and the test has to free the string itself.
  BSTR released = third.release();
  EXPECT_EQ(third.get(), nullptr);
  EXPECT_EQ(std::u16string(released, 3), u"out");
  SysFreeString(released);
}

}  // namespace
