// Reading ID3v2 and ID3v1 tags into the tag list, from tag bytes built by the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "id3_tag_bytes.h"
#include "media/id3_content.h"
#include "media/id3_tag_list.h"

namespace {

using fwtest::Append;
using fwtest::Bytes;
using fwtest::BytesOf;
using fwtest::Frame;
using fwtest::TextContent;

// Wraps TagListFromBytes over a whole vector; the tests read an empty optional as "no tag at all",
// which is what plain audio bytes, an empty buffer or an unreadable path give.
std::optional<fw::Id3TagList> List(const Bytes& file) {
  return fw::TagListFromBytes(file.data(), file.size());
}

// The text of an item of the first tag, as the InfoRetriever reads it.
std::optional<std::string> FirstText(const fw::Id3TagList& list, int item) {
  // Reads index 0 of the item from list.front() only, so the list must hold at least one tag; an
  // absent item and content that does not parse as text both come out as nullopt, which is how the
  // tests express "no such field".
  const auto parsed = fw::ParseTextContent(fw::TagGetContent(list.front(), item, 0));
  if (!parsed) return std::nullopt;
  return parsed->text;
}

// Lays out a file as its ID3v2 tag, 300 bytes of audio, then the ID3v1 tag; either tag may be
// empty. The audio bytes all lie between 0x40 and 0x5E, so they never spell "ID3" ('3' is 0x33).
Bytes File(const Bytes& head, const Bytes& tail = {}) {
  Bytes file = head;
  Append(file, fwtest::Audio());
  Append(file, tail);
  return file;
}

// The version field tells the two entries apart: 2 for the ID3v2.3 tag at the front, 1 for the
// ID3v1 tag at the end, listed in that order.
TEST(Id3Reader, FileWithBothTagsListsTheV2TagFirst) {
  const Bytes v2 = fwtest::Tag(3, Frame(3, "TIT2", TextContent(0, BytesOf("Two"))));
  const Bytes v1 = fwtest::V1Tag({.title = "One", .artist = "Someone"});
  const auto list = List(File(v2, v1));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].version, 2);
  EXPECT_EQ((*list)[1].version, 1);
  EXPECT_EQ(FirstText(*list, fw::kId3Title), "Two");
  // Only the first tag is consulted: its missing artist is not taken from the ID3v1 tag.
  EXPECT_EQ(FirstText(*list, fw::kId3Artist), std::nullopt);
}

TEST(Id3Reader, NoTagsGiveNoList) {
  EXPECT_FALSE(List(fwtest::Audio(500)));
  EXPECT_FALSE(List(Bytes{}));
  EXPECT_FALSE(fw::TagListFromFile("/nonexistent/folder/file.mp3"));
}

TEST(Id3Reader, OtherMajorVersionIsKeptWithoutItems) {
  // An ID3v2.2 tag (three-letter frames) before an ID3v1 tag: the first entry has no items.
  Bytes body = BytesOf("TT2");
  // A three-byte size of 4 (the encoding byte plus "Two"), then the encoding byte 0.
  Append(body, {0, 0, 4, 0});
  Append(body, BytesOf("Two"));
  const auto list = List(File(fwtest::Tag(2, body), fwtest::V1Tag({.title = "One"})));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  // Version -1 marks a v2 tag of another major version, such as 2.2: it still takes its place in
  // the list, so the ID3v1 tag behind it is second and is not what FirstText sees.
  EXPECT_EQ((*list)[0].version, -1);
  EXPECT_TRUE((*list)[0].frames.empty());
  // Every item from kId3Artist through kId3Track is asked of the first entry, and none exists, so
  // nothing is taken over from the ID3v1 tag.
  for (int item = fw::kId3Artist; item <= fw::kId3Track; ++item) {
    EXPECT_FALSE(fw::TagGetContent(list->front(), item, 0)) << item;
  }
}

TEST(Id3Reader, DamagedExtendedHeaderDropsTheV2Tag) {
  struct Case {
    const char* name;
    Bytes extended;
    bool kept;
  };
  // Syncsafe size, one flag byte, the flags, then the data of each flag.
  const Case cases[] = {
      {"CRC of 5 bytes", {0, 0, 0, 12, 1, 0x20, 5, 1, 2, 3, 4, 5}, true},
      {"CRC of 4 bytes", {0, 0, 0, 11, 1, 0x20, 4, 1, 2, 3, 4}, false},
      {"restrictions of 1 byte", {0, 0, 0, 8, 1, 0x10, 1, 0x55}, true},
      {"restrictions of 2 bytes", {0, 0, 0, 9, 1, 0x10, 2, 0x55, 0x55}, false},
  };
  // In the v2.4 extended header the syncsafe size counts the whole header. In the first case that
  // is 4 size bytes, the flag-count byte, the flag byte 0x20, the length byte 5 and five CRC
  // bytes, making 12. These cases show that a CRC length other than 5, or a restrictions length
  // other than 1, drops the whole v2 tag.
  for (const Case& c : cases) {
    Bytes body = c.extended;
    Append(body, Frame(4, "TIT2", TextContent(0, BytesOf("Two"))));
    // Header flag 0x40 announces the extended header. When the v2 tag is dropped only the ID3v1
    // tag remains, so the title becomes "One" and the list holds one entry.
    const auto list = List(File(fwtest::Tag(4, body, 0x40), fwtest::V1Tag({.title = "One"})));
    ASSERT_TRUE(list) << c.name;
    EXPECT_EQ(FirstText(*list, fw::kId3Title), c.kept ? "Two" : "One") << c.name;
    EXPECT_EQ(list->size(), c.kept ? 2u : 1u) << c.name;
  }
}

TEST(Id3Reader, V23ExtendedHeaderIsSkippedByItsSize) {
  // Size 10 (not counting itself), flags with the CRC bit, padding size, CRC.
  Bytes body = {0, 0, 0, 10, 0x80, 0, 0, 0, 0, 16, 0xDE, 0xAD, 0xBE, 0xEF};
  Append(body, Frame(3, "TIT2", TextContent(0, BytesOf("Title"))));
  // Header flag 0x40 again. Unlike v2.4, the v2.3 size excludes its own four bytes, so 4 + 10
  // bytes lie before the TIT2 frame. The padding size 16 matches the 16 zero bytes Tag appends.
  const auto list = List(File(fwtest::Tag(3, body, 0x40)));
  ASSERT_TRUE(list);
  EXPECT_EQ(FirstText(*list, fw::kId3Title), "Title");
}

TEST(Id3Reader, FrameSizesArePlainInV23AndSyncsafeInV24) {
  // A 5000-byte picture first: its size bytes differ between the two size forms, so reading
  // them the wrong way would lose the frames after it.
  Bytes picture = {0};
  Append(picture, BytesOf("image/jpeg"));
  // MIME terminator, picture type 3, and an empty description's terminator; resize then fills up
  // to 5000 bytes with 0xAB.
  Append(picture, {0, 3, 0});
  picture.resize(5000, 0xAB);
  for (const int major : {3, 4}) {
    // 5000 is written 00 00 13 88 in version 3 and 00 00 27 08 (39 × 128 + 8) in version 4.
    Bytes body = Frame(major, "APIC", picture);
    Append(body, Frame(major, "TIT2", TextContent(0, BytesOf("After the picture"))));
    Append(body, Frame(major, "TPE1", TextContent(0, BytesOf("The artist"))));
    const auto list = List(File(fwtest::Tag(major, body)));
    ASSERT_TRUE(list) << major;
    ASSERT_EQ(list->front().frames.size(), 3u) << major;
    // A frame's size is that of its content, without the ten header bytes.
    EXPECT_EQ(list->front().frames[0].size, 5000u) << major;
    EXPECT_EQ(FirstText(*list, fw::kId3Title), "After the picture") << major;
    EXPECT_EQ(FirstText(*list, fw::kId3Artist), "The artist") << major;
  }
}

TEST(Id3Reader, FrameRunningPastTheTagEndsTheFrames) {
  Bytes body = Frame(3, "TIT2", TextContent(0, BytesOf("Kept")));
  Bytes broken = Frame(3, "TPE1", TextContent(0, BytesOf("Lost")));
  // Bytes 4 to 7 of a frame hold its size, big-endian in version 3, so byte 7 is the lowest; the
  // true size was 5 (encoding byte plus "Lost").
  broken[7] = 200;  // the size now reaches beyond the tag
  Append(body, broken);
  // No padding, so the tag ends right after the broken frame and its 200-byte claim cannot fit in
  // zeros; TIT2 is kept and reading stops there.
  const auto list = List(File(fwtest::Tag(3, body, 0, 0)));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().frames.size(), 1u);
  EXPECT_EQ(FirstText(*list, fw::kId3Title), "Kept");
  EXPECT_EQ(FirstText(*list, fw::kId3Artist), std::nullopt);
}

TEST(Id3Reader, UnsynchronisedTagsReadCorrectly) {
  // Titles full of 0xFF bytes (ÿ in ISO-8859-1) next to bytes that need a zero after them.
  const Bytes title = TextContent(0, {0xFF, 0xFF, 0xE3, 'a', 0xFF});
  // The literal is split because "\xA3a" would read 'a' as one more hex digit of the escape.
  const std::string expected =
      "\xC3\xBF\xC3\xBF\xC3\xA3"
      "a\xC3\xBF";
  // Version 2.3: the whole tag is unsynchronised; frame sizes count the re-synchronised bytes.
  Bytes v23 = Frame(3, "TIT2", title);
  Append(v23, Frame(3, "TPE1", TextContent(0, BytesOf("Artist"))));
  // Version 2.4: each frame is unsynchronised on its own; sizes count the stored bytes.
  Bytes v24 = fwtest::Unsynchronise(title);
  // For the title, Unsynchronise turns 00 FF FF E3 61 FF into 00 FF 00 FF 00 E3 61 FF 00, a zero
  // after each FF because each is followed by E0 or more or ends the data. This frame's size is
  // therefore 9, while the version 3 frame counts 6. Frame flag 0x02 marks each frame as
  // unsynchronised.
  v24 = Frame(4, "TIT2", v24, 0x02);
  Append(v24, Frame(4, "TPE1", TextContent(0, BytesOf("Artist")), 0x02));
  struct Case {
    int major;
    Bytes tag;
  };
  // Header flag 0x80 marks unsynchronisation in both cases; in version 3, Unsynchronise runs over
  // the finished frames, headers included.
  const Case cases[] = {
      {3, fwtest::Tag(3, fwtest::Unsynchronise(v23), 0x80)},
      {4, fwtest::Tag(4, v24, 0x80)},
  };
  for (const Case& c : cases) {
    // The tag really holds inserted zeros.
    const Bytes pair = {0xFF, 0x00};
    // Without this check, a title needing no zeros would let the test pass without exercising
    // their removal.
    ASSERT_NE(std::search(c.tag.begin(), c.tag.end(), pair.begin(), pair.end()), c.tag.end());
    const auto list = List(File(c.tag));
    ASSERT_TRUE(list) << c.major;
    EXPECT_EQ(FirstText(*list, fw::kId3Title), expected) << c.major;
    EXPECT_EQ(FirstText(*list, fw::kId3Artist), "Artist") << c.major;
  }
}

TEST(Id3Reader, CompressedAndEncryptedFramesGiveNoText) {
  struct Case {
    int major;
    uint8_t flags2;
    bool compressed;
    bool encrypted;
  };
  // Compression and encryption sit in the second flag byte: 0x08 and 0x04 in version 4, 0x80 and
  // 0x40 in version 3. The content is still returned with its flags set, but ParseTextContent
  // refuses it.
  const Case cases[] = {{4, 0x08, true, false},
                        {4, 0x04, false, true},
                        {3, 0x80, true, false},
                        {3, 0x40, false, true}};
  for (const Case& c : cases) {
    const Bytes body = Frame(c.major, "TIT2", TextContent(0, BytesOf("xxxxxxxx")), c.flags2);
    const auto list = List(File(fwtest::Tag(c.major, body)));
    ASSERT_TRUE(list);
    const auto content = fw::TagGetContent(list->front(), fw::kId3Title, 0);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->compressed, c.compressed);
    EXPECT_EQ(content->encrypted, c.encrypted);
    EXPECT_FALSE(fw::ParseTextContent(content));
  }
}

TEST(Id3Reader, IndexCountsOccurrencesOfAnItem) {
  Bytes body = Frame(4, "TPE1", TextContent(0, BytesOf("First")));
  Append(body, Frame(4, "TIT2", TextContent(0, BytesOf("Title"))));
  Append(body, Frame(4, "TPE1", TextContent(0, BytesOf("Second"))));
  // A TIT2 stands between the two TPE1 frames. The index counts only frames of the asked-for item,
  // so index 1 is "Second".
  const auto list = List(File(fwtest::Tag(4, body)));
  ASSERT_TRUE(list);
  const auto text = [&](int index) {
    return fw::ParseTextContent(fw::TagGetContent(list->front(), fw::kId3Artist, index));
  };
  EXPECT_EQ(text(0)->text, "First");
  EXPECT_EQ(text(1)->text, "Second");
  EXPECT_FALSE(text(2));
  EXPECT_FALSE(fw::TagGetContent(list->front(), 8, 0));
  EXPECT_FALSE(fw::TagGetContent(list->front(), 0, 0));
}

TEST(Id3Reader, V1Fields) {
  Bytes comment = BytesOf("A comment of exactly 28 char");
  ASSERT_EQ(comment.size(), 28u);
  // A zero at byte 28 followed by the track byte 5 is the ID3v1.1 layout, where byte 29 holds the
  // track.
  comment.push_back(0);
  comment.push_back(5);
  const auto list = List(File({}, fwtest::V1Tag({.title = std::string(30, ' '),
                                                 .artist = "Abc" + std::string(27, ' '),
                                                 .album = "Album",
                                                 .year = "1999",
                                                 .comment = comment,
                                                 .genre = 17})));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  // A title made only of spaces counts as empty, while the artist keeps its 27 trailing spaces:
  // fields are not trimmed.
  EXPECT_EQ(FirstText(*list, fw::kId3Title), std::nullopt);
  EXPECT_EQ(FirstText(*list, fw::kId3Artist), "Abc" + std::string(27, ' '));
  EXPECT_EQ(FirstText(*list, fw::kId3Album), "Album");
  EXPECT_EQ(FirstText(*list, fw::kId3Year), "1999");
  EXPECT_EQ(FirstText(*list, fw::kId3Track), "5");
  EXPECT_EQ(FirstText(*list, fw::kId3Genre), "Rock");
  const auto parsed = fw::ParseCommentContent(fw::TagGetContent(list->front(), fw::kId3Comment, 0));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->text, "A comment of exactly 28 char");
  // An ID3v1 comment carries no language, so "XXX" is reported, with no description.
  EXPECT_EQ(std::string(parsed->language.data()), "XXX");
  EXPECT_FALSE(parsed->description);
  // Only index 0 exists in an ID3v1 tag.
  EXPECT_FALSE(fw::TagGetContent(list->front(), fw::kId3Album, 1));
}

TEST(Id3Reader, V1CommentWithoutTrackAndEmptyFields) {
  Bytes comment = BytesOf(std::string(28, ' '));
  comment.push_back('x');  // byte 28 is not zero: no track, and the comment is all it is
  // The "\0" ends the std::string at construction, so the title is three spaces followed by the
  // zeros V1Tag pads with, and it reads as empty.
  const auto list = List(File({}, fwtest::V1Tag({.title = "   \0", .comment = comment})));
  ASSERT_TRUE(list);
  EXPECT_EQ(FirstText(*list, fw::kId3Title), std::nullopt);
  EXPECT_EQ(FirstText(*list, fw::kId3Artist), std::nullopt);
  EXPECT_EQ(FirstText(*list, fw::kId3Track), std::nullopt);
  // The first 28 bytes are spaces: no comment.
  EXPECT_FALSE(fw::TagGetContent(list->front(), fw::kId3Comment, 0));
}

TEST(Id3Reader, V1GenreNumbers) {
  struct Case {
    uint8_t genre;
    std::optional<std::string> name;
  };
  const Case cases[] = {{0, "Blues"},      {17, "Rock"},        {32, "Classical"},  {85, "Bebob"},
                        {147, "Synthpop"}, {148, std::nullopt}, {255, std::nullopt}};
  for (const Case& c : cases) {
    // Numbers past the genre table, 148 and 255 here, yield no genre item.
    const auto list = List(File({}, fwtest::V1Tag({.title = "t", .genre = c.genre})));
    ASSERT_TRUE(list);
    EXPECT_EQ(FirstText(*list, fw::kId3Genre), c.name) << int{c.genre};
  }
}

TEST(Id3Reader, FileAndMemoryGiveTheSameTags) {
  const Bytes file = File(fwtest::Tag(4, Frame(4, "TALB", TextContent(3, BytesOf("Album")))),
                          fwtest::V1Tag({.title = "One"}));
  // The process id keeps concurrent runs from sharing the temporary file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("fw-id3-" + std::to_string(::getpid()) + ".mp3");
  {
    // The inner scope closes the stream so the bytes are flushed before the reader opens the file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
  }
  const auto list = fw::TagListFromFile(path.c_str());
  // Removed before any ASSERT can return early, so a failing run leaves no file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(FirstText(*list, fw::kId3Album), "Album");
  // FirstText only reads the first tag, so the ID3v1 entry is reached directly by index 1.
  EXPECT_EQ(fw::ParseTextContent(fw::TagGetContent((*list)[1], fw::kId3Title, 0))->text, "One");
}

}  // namespace
