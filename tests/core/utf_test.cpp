/*
 * Covers conversions between UTF-8, UTF-16 and code points. Lenient UTF-8 to UTF-16 replaces
 * ill-formed bytes with U+FFFD, while the strict path refuses any ill-formed input. Decoding to
 * code points has two repair modes, and UTF-16 to UTF-8 replaces unpaired surrogates. A last
 * function joins one UTF-16 unit with the next. The tables probe each sequence length at its
 * edges, along with overlong forms, encoded surrogates and values past U+10FFFF.
 */
#include "core/utf.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Characters = std::vector<char32_t>;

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

// Well-formedness as Python's strict UTF-8 decoder judges it, at the edges of each length.
struct ValidityCase {
  std::string utf8;
  std::optional<std::u16string> strict;  // empty where the text is ill-formed
};

// Each length is tried at its lowest and highest well-formed values and just outside them. C2 80
// is the smallest two-byte form, and C0 AF and C1 BF are overlong. E0 9F BF is overlong. ED A0 80
// encodes a surrogate. F4 90 80 80 and anything led by F5 lie past U+10FFFF.
const ValidityCase kValidityCases[] = {
    {"", u""},
    {std::string("\0", 1), std::u16string(1, u'\0')},
    {"\x7F", u"\x7F"},
    {"\xC2\x80", u"\x80"},
    {"\xDF\xBF", u"\x7FF"},
    {"\xE0\xA0\x80", u"\x800"},
    {"\xED\x9F\xBF", u"\xD7FF"},
    {"\xEE\x80\x80", u"\xE000"},
    {"\xEF\xBF\xBF", u"\xFFFF"},
    {"\xF0\x90\x80\x80", u"\xD800\xDC00"},
    {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
    {"Gr\xC3\xBC\xC3\x9F"
     "e \xE2\x99\xAA \xF0\x9D\x84\x9E",
     u"Gr\u00FC\u00DFe \u266A \xD834\xDD1E"},
    {"\xC3", std::nullopt},
    {"\xC0\xAF", std::nullopt},
    {"\xC1\xBF", std::nullopt},
    {"\xE0\x80\xAF", std::nullopt},
    {"\xE0\x9F\xBF", std::nullopt},
    {"\xED\xA0\x80", std::nullopt},
    {"\xF0\x8F\xBF\xBF", std::nullopt},
    {"\xF4\x90\x80\x80", std::nullopt},
    {"\xF5\x80\x80\x80", std::nullopt},
    {"\xF1\x80\x80", std::nullopt},
    {"\xFF", std::nullopt},
    {"a\x80", std::nullopt},
    {"\xE2\x82\xAC\xBF", std::nullopt},
};

TEST(Utf8Strict, RefusesEveryIllFormedText) {
  for (const ValidityCase& c : kValidityCases) {
    // A text is valid exactly when the strict conversion returns a value.
    EXPECT_EQ(fw::IsValidUtf8(c.utf8), c.strict.has_value()) << c.utf8;
    EXPECT_EQ(fw::Utf16FromUtf8Strict(c.utf8), c.strict) << c.utf8;
  }
}

// The two repairs agree on everything but a sequence cut short, which one U+FFFD stands for in
// the first and one per byte in the second.
TEST(Utf8Lenient, RepairsPerSubpartOrPerByte) {
  struct Case {
    const char* utf8;
    Characters perSubpart;
    Characters perByte;
  };
  // E2 82 is a valid start cut short by z, so it gives one U+FFFD per subpart but two per byte. C0
  // and F5 can never start a sequence, so both modes replace each byte.
  const Case cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       {'a', 0xE9, 0x20AC, 0x1F600},
       {'a', 0xE9, 0x20AC, 0x1F600}},
      {"\xC0\xAF", {0xFFFD, 0xFFFD}, {0xFFFD, 0xFFFD}},
      {"\xF5\x80", {0xFFFD, 0xFFFD}, {0xFFFD, 0xFFFD}},
      {"a\xE2\x82z", {'a', 0xFFFD, 'z'}, {'a', 0xFFFD, 0xFFFD, 'z'}},
      {"\xF0\x9F\x98", {0xFFFD}, {0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xE1\x80\xE2\x82\xAC", {0xFFFD, 0x20AC}, {0xFFFD, 0xFFFD, 0x20AC}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fw::DecodeUtf8(c.utf8, fw::Utf8Repair::kPerSubpart), c.perSubpart) << c.utf8;
    EXPECT_EQ(fw::DecodeUtf8(c.utf8, fw::Utf8Repair::kPerByte), c.perByte) << c.utf8;
  }
}

TEST(Utf8Decoding, BadBytesBecomeReplacementCharacters) {
  // As Python's bytes.decode("utf-8", "replace") gives them.
  using V = Characters;
  const auto decode = [](std::string_view text) {
    return fw::DecodeUtf8(text, fw::Utf8Repair::kPerByte);
  };
  EXPECT_EQ(decode("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), (V{'a', 0xE9, 0x20AC, 0x1F600}));
  // C3 needs a continuation byte, and '(' is not one. C3 alone becomes U+FFFD, and '(' is decoded
  // afresh.
  EXPECT_EQ(decode("a\xC3("), (V{'a', 0xFFFD, '('}));
  EXPECT_EQ(decode("\xC0\xAF"), (V{0xFFFD, 0xFFFD}));
  EXPECT_EQ(decode("\xED\xA0\x80"), (V{0xFFFD, 0xFFFD, 0xFFFD}));
  EXPECT_EQ(decode("\xF4\x90\x80\x80"), (V{0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}));
  // The embedded zero comes through an explicit length and decodes to code point 0 instead of
  // ending the text.
  EXPECT_EQ(decode(std::string_view("x\0y", 3)), (V{'x', 0, 'y'}));
}

TEST(UnicodeTest, UnpairedSurrogatesBecomeReplacementCharacters) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  // A high surrogate before a non-surrogate or the end becomes EF BF BD, the UTF-8 form of U+FFFD,
  // and so does a leading low surrogate. A reversed pair gives two replacements. The last case
  // crosses each length boundary: 7F, then 80 and 7FF, then 800 and FFFF.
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

// Callers that read units from bytes (tags, metafile records) pass the next unit themselves,
// zero at the end of their text.
TEST(Utf16Character, JoinsAPairAndNothingElse) {
  struct Case {
    char16_t unit;
    char16_t next;
    char32_t value;
    size_t length;
  };
  // Only a high surrogate (D800 to DBFF) followed by a low one (DC00 to DFFF) joins, with length
  // 2; for example, DBFF DFFF gives 10FFFF. Any other surrogate gives U+FFFD of length 1. Units
  // outside the surrogate range, such as D7FF and E000, stand alone even when a low surrogate
  // follows.
  const Case cases[] = {
      {u'A', 0xDC00, u'A', 1},      {0xD800, 0xDC00, 0x10000, 2}, {0xDBFF, 0xDFFF, 0x10FFFF, 2},
      {0xD83D, 0xDE00, 0x1F600, 2}, {0xD800, 0, 0xFFFD, 1},       {0xD800, 0xD800, 0xFFFD, 1},
      {0xDC00, 0xDC00, 0xFFFD, 1},  {0xFFFF, 0, 0xFFFF, 1},       {0xE000, 0xDC00, 0xE000, 1},
      {0xD7FF, 0xDC00, 0xD7FF, 1},
  };
  for (const Case& c : cases) {
    const fw::Utf16Character read = fw::ReadUtf16Character(c.unit, c.next);
    const std::string units = std::to_string(int{c.unit}) + " " + std::to_string(int{c.next});
    EXPECT_EQ(read.value, c.value) << units;
    EXPECT_EQ(read.length, c.length) << units;
  }
}

}  // namespace
