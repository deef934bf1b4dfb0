#include "automation/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// Ill-formed input follows Unicode's "maximal subpart" practice: each longest valid beginning of
// a sequence, and each byte that cannot begin one, becomes a single U+FFFD.
const Utf8Case kUtf8Cases[] = {
    {"ascii", "Frame 42", u"Frame 42"},
    {"two bytes", "caf\xC3\xA9", u"caf\u00E9"},
    {"three bytes", "\xE2\x82\xAC 5", u"\u20AC 5"},
    {"surrogate pair", "\xF0\x9F\x98\x80!", u"\xD83D\xDE00!"},
    {"highest scalar", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
    {"stray continuation", "a\x80z", u"a\uFFFDz"},
    {"byte FF", "\xFF", u"\uFFFD"},
    {"truncated at end", "a\xC3", u"a\uFFFD"},
    {"truncated three-byte", "\xE2\x82z", u"\uFFFDz"},
    {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
};

TEST(UnicodeTest, Utf8ToUtf16) {
  for (const Utf8Case& c : kUtf8Cases) {
    EXPECT_EQ(fw::Utf16FromUtf8(c.utf8), c.utf16) << c.name;
  }
}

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

TEST(UnicodeTest, UnpairedSurrogatesBecomeReplacementCharacters) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {u"\xD800", "\xEF\xBF\xBD"},
      {u"\xDC00x", "\xEF\xBF\xBDx"},
      {u"\xD800"
       u"a",
       "\xEF\xBF\xBD"
       "a"},
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {u"\x7F\x80\x7FF\x800\xFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) EXPECT_EQ(fw::Utf8FromUtf16(c.utf16), c.utf8);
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
