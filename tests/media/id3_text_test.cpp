// Texts of ID3v2 frames in their four encodings, comments, the genre table, and cutting texts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "id3_tag_bytes.h"
#include "media/id3_content.h"
#include "media/id3_genres.h"
#include "media/id3_tag_list.h"
#include "media/id3_text.h"

namespace {

using fwtest::Append;
using fwtest::Bytes;
using fwtest::BytesOf;

// "Grüße ♪ 𝄞" in UTF-16 code units: ü U+00FC, ß U+00DF, ♪ U+266A, 𝄞 U+1D11E (D834 DD1E).
const std::u16string kUnits = {0x47, 0x72, 0xFC, 0xDF, 0x65, 0x20, 0x266A, 0x20, 0xD834, 0xDD1E};
// Split into two literals because "\x9Fe" would read 'e' as one more hex digit of the escape.
const std::string kUtf8 =
    "Gr\xC3\xBC\xC3\x9F"
    "e \xE2\x99\xAA \xF0\x9D\x84\x9E";

// Writes each code unit as two bytes, high byte first when bigEndian. The optional mark 0xFEFF
// thus comes out as FE FF big-endian or FF FE little-endian, which is how encoding 1 shows its
// byte order.
Bytes Utf16(const std::u16string& units, bool bigEndian, bool mark) {
  Bytes out;
  const auto put = [&](char16_t u) {
    const uint8_t high = static_cast<uint8_t>(u >> 8), low = static_cast<uint8_t>(u);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
  };
  if (mark) put(0xFEFF);
  for (const char16_t u : units) put(u);
  return out;
}

// Builds content straight from bytes, with every other field left at its default, so the parsers
// can be tried without a tag around them; it always returns a value.
std::optional<fw::Id3Content> Content(const Bytes& bytes) {
  fw::Id3Content content;
  content.data = fw::Id3Allocate(bytes.size());
  std::copy(bytes.begin(), bytes.end(), content.data.get());
  content.size = bytes.size();
  return content;
}

TEST(Id3Text, TitlesInEveryEncodingBecomeUtf8) {
  struct Case {
    const char* name;
    uint8_t encoding;
    Bytes text;
    std::string expected;
  };
  const Bytes terminator16 = {0, 0};
  // Encoding 1 carries a mark and may use either byte order; encoding 2 is big-endian without one.
  Bytes le = Utf16(kUnits, false, true);
  Bytes be = Utf16(kUnits, true, true);
  Bytes plainBe = Utf16(kUnits, true, false);
  const Case cases[] = {
      {"UTF-16, little-endian mark", 1, le, kUtf8},
      {"UTF-16, big-endian mark", 1, be, kUtf8},
      {"UTF-16BE", 2, plainBe, kUtf8},
      {"UTF-8", 3, BytesOf(kUtf8), kUtf8},
      {"ISO-8859-1",
       0,
       {0x47, 0x72, 0xFC, 0xDF, 0x65},
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      // An encoding byte above 3 is read as ISO-8859-1.
      {"unknown encoding", 9, {0xE9, 't', 0xE9}, "\xC3\xA9t\xC3\xA9"},
  };
  for (const Case& c : cases) {
    for (const bool terminated : {false, true}) {
      Bytes text = c.text;
      // A terminator ends the text; what follows it (a second value) is not part of it.
      if (terminated) {
        // UTF-16 texts end at two zero bytes, and the extra value 'x' is padded to a whole code
        // unit; the other encodings end at one zero byte.
        Append(text, c.encoding == 1 || c.encoding == 2 ? terminator16 : Bytes{0});
        Append(text, c.encoding == 1 || c.encoding == 2 ? Bytes{'x', 0} : Bytes{'x'});
      }
      // Each case is read from both a version 3 and a version 4 tag, because their frame sizes are
      // written differently.
      for (const int major : {3, 4}) {
        const Bytes tag =
            fwtest::Tag(major, fwtest::Frame(major, "TIT2", fwtest::TextContent(c.encoding, text)));
        const auto list = fw::TagListFromBytes(tag.data(), tag.size());
        ASSERT_TRUE(list) << c.name;
        const auto parsed =
            fw::ParseTextContent(fw::TagGetContent(list->front(), fw::kId3Title, 0));
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(parsed->text, c.expected) << c.name << " terminated " << terminated;
        // The reported encoding is the frame's own byte for 0 to 3; 9 is reported as 0, the
        // encoding it was read as.
        EXPECT_EQ(parsed->encoding, c.encoding <= 3 ? c.encoding : 0) << c.name;
      }
    }
  }
}

TEST(Id3Text, UnpairedSurrogatesBecomeReplacementCharacters) {
  Bytes text = {1};
  // Little-endian with a mark: A, a lone low surrogate, B, and a high surrogate with nothing after
  // it. Each lone half becomes U+FFFD, which is EF BF BD in UTF-8.
  Append(text, Utf16({0x41, 0xDC00, 0x42, 0xD800}, false, true));
  const auto parsed = fw::ParseTextContent(Content(text));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->text,
            "A\xEF\xBF\xBD"
            "B\xEF\xBF\xBD");
}

TEST(Id3Text, CommentsInEveryEncoding) {
  struct Case {
    uint8_t encoding;
    Bytes description;  // terminator included
    Bytes text;
    std::optional<std::string> expectedDescription;
    std::string expectedText;
  };
  const Bytes zero16 = {0, 0};
  Bytes descriptionLe = Utf16(u"Short", false, true);
  Append(descriptionLe, zero16);
  // An empty UTF-16 description still has its own mark before the two-byte terminator.
  const Bytes emptyLe = {0xFF, 0xFE, 0, 0};
  const Case cases[] = {
      {0, BytesOf(std::string("Short\0", 6)), {'T', 0xE9, 'x', 't'}, "Short", "T\xC3\xA9xt"},
      {0, {0}, BytesOf("Only text"), std::nullopt, "Only text"},
      {1, descriptionLe, Utf16(kUnits, false, true), "Short", kUtf8},
      {1, emptyLe, Utf16(kUnits, true, true), std::nullopt, kUtf8},
      {3, BytesOf(std::string("D\xC3\xA9\0", 4)), BytesOf(kUtf8), "D\xC3\xA9", kUtf8},
  };
  for (const Case& c : cases) {
    // A comment's content is the encoding byte, a three-letter language, the terminated
    // description, then the text; an empty description comes out as nullopt. In the fourth case,
    // the description's little-endian mark and the text's big-endian mark are each read on their
    // own.
    Bytes content = {c.encoding, 'e', 'n', 'g'};
    Append(content, c.description);
    Append(content, c.text);
    const auto parsed = fw::ParseCommentContent(Content(content));
    ASSERT_TRUE(parsed) << int{c.encoding};
    EXPECT_EQ(std::string(parsed->language.data()), "eng");
    EXPECT_EQ(parsed->description, c.expectedDescription) << int{c.encoding};
    EXPECT_EQ(parsed->text, c.expectedText) << int{c.encoding};
  }
}

TEST(Id3Text, CommentsTooShortForTheirHeaderGiveNothing) {
  // Three bytes cannot hold both the encoding byte and the language.
  EXPECT_FALSE(fw::ParseCommentContent(Content({0, 'e', 'n'})));
  // Encoding and language alone, with no terminated description after them.
  EXPECT_FALSE(fw::ParseCommentContent(Content({0, 'e', 'n', 'g'})));
  // A description without its terminator leaves no room for a text.
  EXPECT_FALSE(fw::ParseCommentContent(Content({0, 'e', 'n', 'g', 'a', 'b'})));
  // An absent content, and a text without even its encoding byte, also give nothing.
  EXPECT_FALSE(fw::ParseCommentContent(std::nullopt));
  EXPECT_FALSE(fw::ParseTextContent(Content({})));
}

TEST(Id3Text, CutKeepsWholeCharacters) {
  // "é" is two bytes, "♪" three, "𝄞" four.
  const std::string text = "a\xC3\xA9\xE2\x99\xAA\xF0\x9D\x84\x9E";
  // cuts[limit] is the longest prefix of at most limit bytes that ends on a whole character. For
  // limit 5, 'a' and é take 3 bytes and ♪ would reach 6, so "aé" is kept.
  const std::string cuts[] = {"",
                              "a",
                              "a",
                              "a\xC3\xA9",
                              "a\xC3\xA9",
                              "a\xC3\xA9",
                              "a\xC3\xA9\xE2\x99\xAA",
                              "a\xC3\xA9\xE2\x99\xAA",
                              "a\xC3\xA9\xE2\x99\xAA",
                              "a\xC3\xA9\xE2\x99\xAA",
                              text};
  for (size_t limit = 0; limit <= text.size(); ++limit) {
    EXPECT_EQ(fw::CutUtf8(text, limit), cuts[limit]) << limit;
  }
  // A limit past the text's 10 bytes returns the text whole.
  EXPECT_EQ(fw::CutUtf8(text, 100), text);
}

// The table against the list id3lib prints (id3v2 -L), recorded beside the audio fixtures.
TEST(Id3Text, GenreTableFollowsThePublishedList) {
  // Each line of the fixture holds a genre number and name, numbered from 0 in order.
  std::ifstream in(FIXTURES_DIR "/audio/tagged_genres.txt");
  ASSERT_TRUE(in);
  std::string text;
  int count = 0;
  while (std::getline(in, text)) {
    // "  17: Rock"
    const size_t colon = text.find(": ");
    ASSERT_NE(colon, std::string::npos) << text;
    const int number = std::stoi(text.substr(0, colon));
    std::string name = text.substr(colon + 2);
    EXPECT_EQ(number, count) << "the list is in number order";
    // id3lib has two slips of its own: a trailing space after "Christian Rock" and "Britpop" for
    // the published "BritPop" (eyeD3 and mutagen both have the published spellings).
    if (number == 141) name = "Christian Rock";
    if (number == 132) name = "BritPop";
    ASSERT_NE(fw::Id3GenreName(number), nullptr) << number;
    EXPECT_EQ(fw::Id3GenreName(number), name) << number;
    ++count;
  }
  // The table holds exactly as many names as the list has lines, and numbers outside it, 148 and
  // -1 here, give nullptr.
  EXPECT_EQ(count, fw::kId3GenreCount);
  EXPECT_EQ(fw::Id3GenreName(148), nullptr);
  EXPECT_EQ(fw::Id3GenreName(-1), nullptr);
}

}  // namespace
