// Entity tags, HTTP dates and conditional requests, without a server.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "http_cache.h"
#include "request_target.h"

namespace {

using fw::command::CanonicalQuery;
using fw::command::FileContent;
using fw::command::FileIdentity;
using fw::command::HttpDate;
using fw::command::IdentityOf;
using fw::command::LastModifiedSeconds;
using fw::command::NotModified;
using fw::command::ParseHttpDate;
using fw::command::SplitQuery;
using fw::command::StrongEtag;

// ---- dates ------------------------------------------------------------------------------------

// Expected texts from GNU date: date -u -d @N '+%a, %d %b %Y %H:%M:%S GMT'
struct DateCase {
  int64_t seconds;
  const char* text;
};
// Each row is checked both ways, formatted from its seconds and parsed back from its text. The
// rows cover the epoch, negative seconds, the leap days of 2000 and 2024, both sides of the 32-bit
// signed limit (2147483647 and 2147483648), and the first and last seconds that a four-digit year
// can spell.
constexpr DateCase kDates[] = {
    {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
    {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
    {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
    {-86400, "Wed, 31 Dec 1969 00:00:00 GMT"},
    {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
    {951868799, "Tue, 29 Feb 2000 23:59:59 GMT"},
    {1709164800, "Thu, 29 Feb 2024 00:00:00 GMT"},
    {1234567890, "Fri, 13 Feb 2009 23:31:30 GMT"},
    {2147483647, "Tue, 19 Jan 2038 03:14:07 GMT"},
    {2147483648, "Tue, 19 Jan 2038 03:14:08 GMT"},
    {4102444800, "Fri, 01 Jan 2100 00:00:00 GMT"},
    {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
    {-62135596800, "Mon, 01 Jan 0001 00:00:00 GMT"},
};

// The parse is given now = 0, which only matters for two-digit years, and no text in this table
// has one.
TEST(HttpDateTest, FormatsAndParsesImfFixdate) {
  for (const DateCase& c : kDates) {
    EXPECT_EQ(HttpDate(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(ParseHttpDate(c.text, 0), c.seconds) << c.text;
  }
}

// Out-of-range seconds come out as the nearest end of the range instead of failing. Anything past
// 253402300799 gives the last second of 9999, and int64 min gives the first second of year 0001
// (-62135596800).
TEST(HttpDateTest, ClampsToTheYearsTheFormatCanSpell) {
  EXPECT_EQ(HttpDate(std::numeric_limits<int64_t>::max()), "Fri, 31 Dec 9999 23:59:59 GMT");
  EXPECT_EQ(HttpDate(253402300800), "Fri, 31 Dec 9999 23:59:59 GMT");
  EXPECT_EQ(HttpDate(std::numeric_limits<int64_t>::min()), "Mon, 01 Jan 0001 00:00:00 GMT");
}

// The cases show the two-digit year rule: take the year in now's century, and go back a century if
// that year is more than 50 years after now's year. Seen from 2023, "73" is 2073 (50 ahead, kept),
// "74" is 1974 (2074 would be 51 ahead), and "99" is 1999.
TEST(HttpDateTest, ParsesTheObsoleteForms) {
  // 2023-11-14: a two-digit year is taken within 50 years after it, else a century earlier.
  // Seconds from GNU date: date -u -d '06 Nov 1994 08:49:37 UTC' +%s, and so on.
  constexpr int64_t kNow = 1700000000;
  const struct {
    const char* text;
    int64_t seconds;
  } cases[] = {
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Saturday, 01-Jan-00 00:00:00 GMT", 946684800},
      {"Friday, 31-Dec-99 23:59:59 GMT", 946684799},
      {"Sunday, 01-Jan-73 00:00:00 GMT", 3250454400},  // 2073: exactly 50 years on
      {"Tuesday, 01-Jan-74 00:00:00 GMT", 126230400},  // 2074 would be 51: 1974
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Thu Feb 29 12:00:00 2024", 1709208000},
      {"  Sun, 06 Nov 1994 08:49:37 GMT\t", 784111777},
  };
  // Every obsolete form is parsed as seen from kNow (1700000000, in 2023). The RFC 850 rows depend
  // on it, the asctime rows do not.
  for (const auto& c : cases) EXPECT_EQ(ParseHttpDate(c.text, kNow), c.seconds) << c.text;

  // Seen from 2090-01-01 (3786912000): "20" is 2020, not 2120; "99" is 2099, 9 years ahead.
  constexpr int64_t kLater = 3786912000;
  // From 2090, "20" gives 2020 because that year is not after now at all, even though 2120 would
  // be only 30 years ahead.
  EXPECT_EQ(ParseHttpDate("Wednesday, 01-Jan-20 00:00:00 GMT", kLater), 1577836800);
  EXPECT_EQ(ParseHttpDate("Thursday, 01-Jan-99 00:00:00 GMT", kLater), 4070908800);
}

TEST(HttpDateTest, RefusesGarbage) {
  const char* garbage[] = {
      "",
      "   ",
      "yesterday",
      "Sun, 06 Nov 1994 08:49:37",           // no zone
      "Sun, 06 Nov 1994 08:49:37 UTC",       // wrong zone
      "Sun, 06 Nov 1994 08:49:37 GMT junk",  // trailing text
      "Sun, 6 Nov 1994 08:49:37 GMT",        // one-digit day
      "sun, 06 nov 1994 08:49:37 gmt",       // the format is case-sensitive
      "Sun, 06 Nov 94 08:49:37 GMT",         // two-digit year in the fixed form
      "Sun, 31 Nov 1994 08:49:37 GMT",       // no such day
      "Mon, 29 Feb 2100 00:00:00 GMT",       // 2100 is not a leap year
      "Sun, 00 Nov 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 24:00:00 GMT",
      "Sun, 06 Nov 1994 08:60:00 GMT",
      "Sun, 06 Nov 1994 08:49:61 GMT",
      "Sun, 06 Xyz 1994 08:49:37 GMT",
      "Sux, 06 Nov 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 08:49:37 GMT, Mon, 07 Nov 1994 08:49:37 GMT",  // two members
      "Sun, 06 Nov 1994 8:49:37 GMT",
      "Sun, 06 Nov 1994 08:49:3",
      "Sun, 06 Nov -994 08:49:37 GMT",
      "Sun, 06-Nov-94 08:49:37 GMT",  // RFC 850 wants the long day name
      "Sunday, 06-Nov-1994 08:49:37 GMT",
      "Sun Nov 6 08:49:37 1994",  // asctime pads the day with a space
      "Sun Nov  6 08:49:37 94",
      "Sun Nov  6 08:49:37 1994 GMT",
  };
  // None of these may parse, whatever the two-digit year rule. Surrounding whitespace alone is
  // accepted (see the padded case above), but nothing else extra is.
  for (const char* text : garbage) EXPECT_EQ(ParseHttpDate(text, 0), std::nullopt) << text;
  // The length 30 keeps the trailing NUL inside the string. The parser has to go by the full
  // length and refuse it, not stop at the NUL as a C string would.
  const std::string withNul("Sun, 06 Nov 1994 08:49:37 GMT\0", 30);
  EXPECT_EQ(ParseHttpDate(withNul, 0), std::nullopt);
}

// Second 60 is accepted and rolls over. 2016-12-31 23:59:60 becomes 2017-01-01 00:00:00
// (1483228800), the same instant as the next minute, while second 61 is refused above.
TEST(HttpDateTest, LeapSecondCountsIntoTheNextMinute) {
  EXPECT_EQ(ParseHttpDate("Sat, 31 Dec 2016 23:59:60 GMT", 0), 1483228800);
}

// ---- file identity ----------------------------------------------------------------------------

class FileIdentityTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, so the template must be a writable array and not a
  // string literal. Every test starts with a fresh folder holding a five-byte file.
  void SetUp() override {
    char folder[] = "/tmp/http_cache_test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    file_ = folder_ + "/picture.jpg";
    Write("12345");
  }
  // rmdir only removes an empty folder, so the link and the file go first. std::remove failing on
  // a link that was never made is harmless.
  void TearDown() override {
    std::remove((folder_ + "/link").c_str());
    std::remove(file_.c_str());
    rmdir(folder_.c_str());
  }
  // The stream truncates and rewrites the same file, so its inode stays;
  // ReadsSizeAndNanosecondTime relies on this.
  void Write(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }
  // Both the access and the modification time are set to the same instant, to the nanosecond.
  // Flags 0 means a symlink at the path would be followed.
  void SetModified(int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
  }

  std::string folder_;
  std::string file_;
};

TEST_F(FileIdentityTest, ReadsSizeAndNanosecondTime) {
  SetModified(1700000000, 123456789);
  const auto identity = IdentityOf(file_);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->size, 5u);
  // Seconds and nanoseconds fold into one count: 1700000000 × 10^9 + 123456789.
  EXPECT_EQ(identity->modifiedNs, 1700000000123456789);
  EXPECT_NE(identity->inode, 0u);

  Write("123456");
  // The nanosecond field counts forward from the whole second, so -2 s plus 0.5 s is -1.5 s.
  SetModified(-2, 500000000);  // 1969-12-31T23:59:58.5
  const auto changed = IdentityOf(file_);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->size, 6u);
  // That is -2 × 10^9 + 500000000 = -1500000000, not -2.5 s.
  EXPECT_EQ(changed->modifiedNs, -1500000000);
  // Truncating and rewriting changes size and time but not the inode.
  EXPECT_EQ(changed->inode, identity->inode);
}

// A symlink is followed to its target, so both paths report the same device and inode. Folders,
// missing paths, a character device and the empty path give no identity.
TEST_F(FileIdentityTest, OnlyRegularFiles) {
  ASSERT_EQ(symlink(file_.c_str(), (folder_ + "/link").c_str()), 0);
  const auto viaLink = IdentityOf(folder_ + "/link");
  const auto direct = IdentityOf(file_);
  ASSERT_TRUE(viaLink && direct);
  EXPECT_EQ(viaLink->inode, direct->inode);
  EXPECT_EQ(viaLink->device, direct->device);

  EXPECT_EQ(IdentityOf(folder_), std::nullopt);
  EXPECT_EQ(IdentityOf(folder_ + "/missing.jpg"), std::nullopt);
  EXPECT_EQ(IdentityOf("/dev/null"), std::nullopt);
  EXPECT_EQ(IdentityOf(""), std::nullopt);
}

// The time is rounded down to whole seconds and capped at now. 1999999999 ns gives 1. -1 ns gives
// -1, because it rounds toward negative infinity and not toward zero. 500 s and int64 max both
// give now (100).
TEST(LastModifiedTest, WholeSecondsNeverAfterNow) {
  EXPECT_EQ(LastModifiedSeconds({0, 0, 0, 1'999'999'999}, 100), 1);
  EXPECT_EQ(LastModifiedSeconds({0, 0, 0, -1}, 100), -1);  // 1969-12-31T23:59:59.999999999
  EXPECT_EQ(LastModifiedSeconds({0, 0, 0, 500'000'000'000}, 100), 100);
  EXPECT_EQ(LastModifiedSeconds({0, 0, 0, std::numeric_limits<int64_t>::max()}, 100), 100);
}

// ---- canonical query and entity tag -----------------------------------------------------------

std::string CanonicalOf(std::string_view rawQuery) {
  // A query that fails to split is reported, and "" is returned so the comparison still runs.
  const auto pairs = SplitQuery(rawQuery);
  EXPECT_TRUE(pairs) << rawQuery;
  return pairs ? CanonicalQuery(*pairs) : "";
}

// Percent escapes decode with either hex case, in names as well as values. '+' means a space, and
// empty pairs are skipped. A name without '=' equals one with an empty value. Every sig pair is
// dropped.
TEST(CanonicalQueryTest, OneSpellingForTheSamePairs) {
  const struct {
    const char* a;
    const char* b;
  } same[] = {
      {"Resize=1%2C2", "Resize=1,2"},
      {"Resize=1%2c2", "%52esize=1,2"},
      {"Text=a+b", "Text=a%20b"},
      {"Text=%22%C3%A9%22", "Text=\"\xC3\xA9\""},
      {"Resize=1,2&sig=abc", "Resize=1,2"},
      {"sig=abc&Resize=1,2&sig=def", "Resize=1,2"},
      {"Rotate=90&&Quality=75", "Rotate=90&Quality=75"},
      {"Flip", "Flip="},
      {"Text=a%3Db", "Text=a=b"},  // the first '=' ends the name
  };
  // Each pair must reduce to one canonical text.
  for (const auto& c : same) EXPECT_EQ(CanonicalOf(c.a), CanonicalOf(c.b)) << c.a << " vs " << c.b;

  // These must stay apart. Pair order is kept, "%2B" stays a plus sign and not a space, "%26"
  // stays inside its value, names are case-sensitive, and only the exact name "sig" is dropped.
  const struct {
    const char* a;
    const char* b;
  } different[] = {
      {"Rotate=90&Quality=75", "Quality=75&Rotate=90"},  // statements run in order
      {"Text=a%2Bb", "Text=a+b"},                        // a plus sign is not a space
      {"Text=a%26b", "Text=a&b"},
      {"Resize=1,2", "resize=1,2"},
      {"Sig=abc", ""},  // only the exact name is the signature
  };
  for (const auto& c : different) {
    EXPECT_NE(CanonicalOf(c.a), CanonicalOf(c.b)) << c.a << " vs " << c.b;
  }
}

// Only unreserved characters (letters, digits, "-._~") pass through as they are. Everything else,
// UTF-8 bytes and NUL included, becomes %XX with upper-case hex.
TEST(CanonicalQueryTest, EncodesAllButUnreservedCharacters) {
  EXPECT_EQ(CanonicalQuery({{"Resize", "320,240"}, {"Quality", "75"}}),
            "Resize=320%2C240&Quality=75");
  EXPECT_EQ(CanonicalQuery({{"Text", "a b+c&d=e/\"\xC3\xA9\"~-._"}}),
            "Text=a%20b%2Bc%26d%3De%2F%22%C3%A9%22~-._");
  // CanonicalQuery drops sig itself, not only SplitQuery. An empty value still keeps its '='.
  EXPECT_EQ(CanonicalQuery({{"Flip", ""}, {"sig", "x"}}), "Flip=");
  EXPECT_EQ(CanonicalQuery({{std::string("a\0b", 3), ""}}), "a%00b=");
  EXPECT_EQ(CanonicalQuery({}), "");
}

TEST(StrongEtagTest, PinnedValueAndShape) {
  // From an independent FNV-1a 64 in Python over the same bytes:
  //   /usr/bin/python3: struct.pack("<QQQ", 5000, 0x0123456789abcdef, 0xfedcba9876543210) +
  //   pack("<Q", len(t)) + t for t in (query, version, format),
  //   h = (h ^ byte) * 0x100000001b3 mod 2^64 from 0xcbf29ce484222325.
  const FileContent content{5000, 0x0123456789abcdef, 0xfedcba9876543210};
  EXPECT_EQ(StrongEtag(content, "Resize=320%2C240&Quality=75", "2.1.0", "jpeg"),
            "\"258464daa00d902d\"");
  EXPECT_EQ(StrongEtag(content, "Resize=320%2C240&Quality=75", "2.1.0", "webp"),
            "\"276f7a6a5b64fa5d\"");
  // Any tag is a quote, 16 lower-case hex digits and a quote, 18 bytes in all. The first non-hex
  // byte after position 0 must therefore be the closing quote at 17.
  const std::string empty = StrongEtag({}, "", "", "");
  ASSERT_EQ(empty.size(), 18u);
  EXPECT_TRUE(empty.front() == '"' && empty.back() == '"') << empty;
  EXPECT_EQ(empty.find_first_not_of("0123456789abcdef", 1), 17u) << empty;
}

// Each input on its own must move the tag, while the same inputs must give the same tag.
TEST(StrongEtagTest, ChangesWithEachInput) {
  const FileContent base{5000, 0x0123456789abcdef, 0xfedcba9876543210};
  const std::string tag = StrongEtag(base, "Rotate=90", "2.1.0", "jpeg");
  EXPECT_EQ(StrongEtag(base, "Rotate=90", "2.1.0", "jpeg"), tag);

  FileContent other = base;
  other.size += 1;
  EXPECT_NE(StrongEtag(other, "Rotate=90", "2.1.0", "jpeg"), tag);
  other = base;
  other.digestHigh ^= 1;
  EXPECT_NE(StrongEtag(other, "Rotate=90", "2.1.0", "jpeg"), tag);
  other = base;
  // This flips bit 31 of digestLow, so a change in the upper half of the low word counts too.
  other.digestLow ^= 1u << 31;
  EXPECT_NE(StrongEtag(other, "Rotate=90", "2.1.0", "jpeg"), tag);
  EXPECT_NE(StrongEtag(base, "Rotate=180", "2.1.0", "jpeg"), tag);
  EXPECT_NE(StrongEtag(base, "Rotate=90", "2.1.1", "jpeg"), tag);
  for (const char* format : {"png", "webp", "avif"}) {
    EXPECT_NE(StrongEtag(base, "Rotate=90", "2.1.0", format), tag) << format;
  }
  // The texts are length-prefixed, so moving a byte from one to the other changes the tag.
  EXPECT_NE(StrongEtag(base,
                       "Rotate=90"
                       "2",
                       ".1.0", "jpeg"),
            tag);
  EXPECT_NE(StrongEtag(base, "", "Rotate=902.1.0", "jpeg"),
            StrongEtag(base, "Rotate=902.1.0", "", "jpeg"));
  EXPECT_NE(StrongEtag(base, "Rotate=90", "2.1.0jpeg", ""), tag);
}

// ---- conditional requests ---------------------------------------------------------------------

constexpr std::string_view kEtag = "\"abc\"";
// The Last-Modified instant, in whole seconds, that the dates below are compared against.
constexpr int64_t kModified = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

struct ConditionalCase {
  const char* name;
  std::optional<std::string_view> ifNoneMatch;
  std::optional<std::string_view> ifModifiedSince;
  bool notModified;
};

// If-None-Match is looked at first whenever it is present. A matching tag wins over an older date,
// and a non-matching or junk list loses even with a newer date. Tags compare weakly, and "*"
// counts only as the whole header. A comma inside a quoted tag does not split the list, and an
// unterminated quote spoils the rest of it. If-Modified-Since alone means not modified when its
// date is at or after kModified, in any of the three forms. An unparsable date means modified.
const ConditionalCase kConditionals[] = {
    {"no conditions", std::nullopt, std::nullopt, false},
    {"same tag", "\"abc\"", std::nullopt, true},
    {"other tag", "\"abd\"", std::nullopt, false},
    {"weak form of the tag", "W/\"abc\"", std::nullopt, true},
    {"star", "*", std::nullopt, true},
    {"star with spaces", "  * ", std::nullopt, true},
    {"in a list", "\"x\", \"y\",\"abc\"", std::nullopt, true},
    {"list without it", "\"x\", W/\"y\"", std::nullopt, false},
    {"spaces and empty members", " ,\t, \"abc\" , ,", std::nullopt, true},
    {"comma inside a tag", "\"a,\"abc\"", std::nullopt, false},
    {"comma inside a tag, then ours", "\"x,y\", \"abc\"", std::nullopt, true},
    {"tag holding ours", "\"x,\"abc\",y\"", std::nullopt, false},
    {"unquoted", "abc", std::nullopt, false},
    {"junk before ours", "junk, W/x, \"abc\"", std::nullopt, true},
    {"junk glued to ours", "x\"abc\"", std::nullopt, false},
    {"ours glued to junk", "\"abc\"x", std::nullopt, false},
    {"unterminated quote", "\"abc", std::nullopt, false},
    {"unterminated junk then ours", "\"x, \"abc\"", std::nullopt, false},
    {"space inside a tag", "\"ab c\", \"abc\"", std::nullopt, true},
    {"lower-case weak prefix", "w/\"abc\"", std::nullopt, false},
    {"star inside a list", "\"x\", *", std::nullopt, false},
    {"empty header", "", std::nullopt, false},
    {"date equal", std::nullopt, "Sun, 06 Nov 1994 08:49:37 GMT", true},
    {"date after", std::nullopt, "Sun, 06 Nov 1994 08:49:38 GMT", true},
    {"date before", std::nullopt, "Sun, 06 Nov 1994 08:49:36 GMT", false},
    {"date in asctime", std::nullopt, "Sun Nov  6 08:49:37 1994", true},
    {"date in RFC 850", std::nullopt, "Sunday, 06-Nov-94 08:49:37 GMT", true},
    {"invalid date", std::nullopt, "Sun, 06 Nov 1994", false},
    {"matching tag, older date", "\"abc\"", "Sun, 06 Nov 1994 08:49:36 GMT", true},
    {"other tag, newer date", "\"x\"", "Mon, 07 Nov 1994 08:49:37 GMT", false},
    {"junk tag list, newer date", "junk", "Mon, 07 Nov 1994 08:49:37 GMT", false},
};

TEST(NotModifiedTest, Table) {
  for (const ConditionalCase& c : kConditionals) {
    EXPECT_EQ(NotModified(c.ifNoneMatch, c.ifModifiedSince, kEtag, kModified), c.notModified)
        << c.name;
  }
}

// Our own tag may be weak, W/"abc", and still match "abc". A tag of ours that is not well-formed
// matches nothing.
TEST(NotModifiedTest, OurTagMayBeWeak) {
  EXPECT_TRUE(NotModified("\"abc\"", std::nullopt, "W/\"abc\"", kModified));
  EXPECT_FALSE(NotModified("\"abc\"", std::nullopt, "not a tag", kModified));
}

}  // namespace
