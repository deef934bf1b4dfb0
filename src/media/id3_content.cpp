/*
 * Builds and parses the raw content of ID3 items. For an item and an instance index, TagGetContent
 * returns a copy of the matching ID3v2 frame's bytes. For an ID3v1 tag it builds bytes laid out as
 * the equivalent v2 frame would be, so ParseTextContent and ParseCommentContent read both versions
 * the same way. Both parsers refuse compressed or encrypted content and take the first byte as the
 * text encoding.
 */
#include "media/id3_content.h"

#include <cstring>
#include <string_view>

#include "media/id3_genres.h"
#include "media/id3_text.h"

namespace fw {
namespace {

// Entry item - 1 is the frame ID for an item, so the order follows the item constants from
// kId3Artist to kId3Track.
constexpr const char* kFrameIds[] = {"TPE1", "TIT2", "TALB", "TCON", "COMM", "TYER", "TRCK"};

std::optional<Id3Content> MakeContent(std::string_view bytes) {
  Id3Content content;
  // The copy goes into a fresh block; a failed allocation yields no content.
  content.data = Id3Allocate(bytes.size());
  if (!content.data) return std::nullopt;
  if (!bytes.empty()) std::memcpy(content.data.get(), bytes.data(), bytes.size());
  content.size = bytes.size();
  return content;
}

// Text content: encoding byte 0 (ISO-8859-1, as ID3v1 fields are) and the characters.
std::optional<Id3Content> TextContent(const std::optional<std::string>& field) {
  if (!field) return std::nullopt;
  // A title "Abc" becomes the four bytes 0, 'A', 'b', 'c'.
  return MakeContent(std::string(1, '\0') + *field);
}

std::optional<Id3Content> V1Content(const Id3v1Tag& tag, int item) {
  switch (item) {
    case kId3Artist:
      return TextContent(tag.artist);
    case kId3Title:
      return TextContent(tag.title);
    case kId3Album:
      return TextContent(tag.album);
    case kId3Year:
      return TextContent(tag.year);
    case kId3Genre: {
      const char* name = Id3GenreName(tag.genre);
      // A genre number with no known name yields no content.
      if (name == nullptr) return std::nullopt;
      return TextContent(std::string(name));
    }
    case kId3Comment:
      // Encoding 0, an unknown language, an empty description, then the text.
      if (!tag.comment) return std::nullopt;
      return MakeContent(std::string("\0XXX\0", 5) + *tag.comment);
    case kId3Track:
      // Track 0 stands for no track.
      if (tag.track == 0) return std::nullopt;
      return TextContent(std::to_string(tag.track));
    default:
      return std::nullopt;
  }
}

std::optional<Id3Content> V2Content(const Id3Tag& tag, int item, int index) {
  const char* id = kFrameIds[item - 1];
  int seen = 0;
  for (const Id3v2Frame& frame : tag.frames) {
    if (std::memcmp(frame.id.data(), id, 4) != 0) continue;
    // Only frames with the item's ID are counted, so index 1 is the second such frame.
    if (seen++ != index) continue;
    std::optional<Id3Content> content = MakeContent(
        std::string_view(reinterpret_cast<const char*>(frame.content.get()), frame.size));
    if (content) {
      content->compressed = frame.compressed;
      content->encrypted = frame.encrypted;
    }
    return content;
  }
  return std::nullopt;
}

bool Decodable(const std::optional<Id3Content>& content) {
  return content && content->data && !content->compressed && !content->encrypted &&
         content->size >= 1;
}

int EncodingOf(const Id3Content& content) {
  const uint8_t first = content.data[0];
  // Encoding bytes above the UTF-8 value are read as Latin-1.
  return first <= kId3Utf8 ? int{first} : int{kId3Latin1};
}

}  // namespace

std::optional<Id3Content> TagGetContent(const Id3Tag& tag, int item, int index) {
  if (item < kId3Artist || item > kId3Track || index < 0) return std::nullopt;
  if (tag.version == 1) {
    // An ID3v1 tag has one instance of each item.
    if (index != 0) return std::nullopt;
    return V1Content(tag.v1, item);
  }
  if (tag.version == 2) return V2Content(tag, item, index);
  return std::nullopt;
}

std::optional<Id3TextContent> ParseTextContent(const std::optional<Id3Content>& content) {
  if (!Decodable(content)) return std::nullopt;
  Id3TextContent parsed;
  parsed.encoding = EncodingOf(*content);
  parsed.text = DecodeId3Text(parsed.encoding, content->data.get() + 1, content->size - 1).text;
  return parsed;
}

std::optional<Id3CommentContent> ParseCommentContent(const std::optional<Id3Content>& content) {
  // Encoding byte, three bytes of language, then the description and its terminator.
  if (!Decodable(content) || content->size < 5) return std::nullopt;
  Id3CommentContent parsed;
  parsed.encoding = EncodingOf(*content);
  std::memcpy(parsed.language.data(), content->data.get() + 1, 3);
  const uint8_t* rest = content->data.get() + 4;
  const size_t restSize = content->size - 4;
  const Id3DecodedText description = DecodeId3Text(parsed.encoding, rest, restSize);
  // Without a terminator the description takes everything and the frame holds no text.
  if (!description.terminated) return std::nullopt;
  // An empty description is left unset. For the v1 layout 0, XXX, 0, 'h', 'i', the description is
  // empty and the text is "hi".
  if (!description.text.empty()) parsed.description = description.text;
  parsed.text =
      DecodeId3Text(parsed.encoding, rest + description.consumed, restSize - description.consumed)
          .text;
  return parsed;
}

}  // namespace fw
