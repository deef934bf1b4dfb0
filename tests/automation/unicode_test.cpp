/*
 * Checks UTF-8 to BSTR conversion and back: well-formed text, including multi-byte sequences and
 * an embedded NUL, must round-trip, and a BSTR's length counts UTF-16 units. Utf8FromBstr follows
 * the stored length, while Utf8FromOleString stops at the first zero unit; both turn null into an
 * empty string.
 */
#include "automation/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UnicodeTest, WellFormedTextRoundTripsThroughABstr) {
  for (const std::string& text :
       {std::string(), std::string("plain"), std::string("caf\xC3\xA9 \xE2\x82\xAC"),
        std::string("\xF0\x9F\x98\x80\xF0\x9F\x8E\xA8"), std::string("nul\0inside", 10)}) {
    fw::Bstr wide(fw::BstrFromUtf8(text));
    ASSERT_NE(wide.get(), nullptr) << text;
    EXPECT_EQ(wide.length(), fw::Utf16FromUtf8(text).size()) << text;
    EXPECT_EQ(fw::Utf8FromBstr(wide.get()), text);
  }
}

TEST(UnicodeTest, BstrLengthCountsButPlainStringsEndAtZero) {
  const char16_t units[] = {u'a', u'\0', u'b'};
  fw::Bstr text(SysAllocStringLen(units, 3));
  EXPECT_EQ(fw::Utf8FromBstr(text.get()), std::string("a\0b", 3));
  EXPECT_EQ(fw::Utf8FromOleString(text.get()), "a");
  EXPECT_EQ(fw::Utf8FromOleString(u"Tessarine"), "Tessarine");
  EXPECT_EQ(fw::Utf8FromBstr(nullptr), "");
  EXPECT_EQ(fw::Utf8FromOleString(nullptr), "");
}

}  // namespace
