#include "core/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only A-Z and a-z change; the neighbours of both ranges, digits and every byte above 0x7F
// (Latin-1 letters, parts of UTF-8 characters) stay as they are.
TEST(AsciiCase, FoldsLettersAndNothingElse) {
  const std::string all = [] {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
  }();
  const std::string lower = fw::ToAsciiLower(all);
  const std::string upper = fw::ToAsciiUpper(all);
  ASSERT_EQ(lower.size(), 256u);
  ASSERT_EQ(upper.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    const bool capital = b >= 'A' && b <= 'Z';
    const bool small = b >= 'a' && b <= 'z';
    EXPECT_EQ(static_cast<unsigned char>(lower[b]), capital ? b + 32 : b) << b;
    EXPECT_EQ(static_cast<unsigned char>(upper[b]), small ? b - 32 : b) << b;
    EXPECT_EQ(fw::ToAsciiLower(all[b]), lower[b]) << b;
    EXPECT_EQ(fw::ToAsciiUpper(all[b]), upper[b]) << b;
  }
}

TEST(AsciiCase, ComparesIgnoringCase) {
  struct Case {
    std::string a;
    std::string b;
    int order;  // the sign glibc's strcasecmp gives; it would stop at the NUL of the last two
  };
  const Case cases[] = {
      {"", "", 0},
      {"LoadFromFile", "loadfromfile", 0},
      {"CLSID\\{ABC}", "clsid\\{abc}", 0},
      {"a", "B", -1},
      {"B", "a", 1},
      {"ab", "AB c", -1},
      {"abc", "ab", 1},
      {"_", "a", -1},  // '_' sits between the capitals and the small letters: lowering decides
      {"[", "a", -1},
      {"\xC9", "\xE9", -1},  // Latin-1 É and é are not letters here
      {"\xC3\xA9", "\xC3\x89", 1},
      {"z", "\x80", -1},  // bytes compare unsigned
      {std::string("a\0b", 3), std::string("A\0B", 3), 0},
      {std::string("a\0b", 3), "a", 1},
  };
  for (const Case& c : cases) {
    const int order = fw::CompareIgnoringAsciiCase(c.a, c.b);
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " / " << c.b;
    EXPECT_EQ(fw::EqualsIgnoringAsciiCase(c.a, c.b), c.order == 0) << c.a << " / " << c.b;
  }
}

}  // namespace
