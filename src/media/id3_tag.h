#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/id3_memory.h"

// What the tag reader finds in an audio file: an ID3v2 tag at the start, an ID3v1 tag in the
// last 128 bytes, or both.
namespace fw {

struct Id3v2ExtendedHeader {
  uint32_t size = 0;
  uint8_t flagBytes = 0;
  bool update = false;
  bool crc = false;
  bool restrictions = false;
  std::array<uint8_t, 5> crcData{};
  uint8_t restrictionsData = 0;
};

struct Id3v2Header {
  uint8_t major = 0;
  uint8_t revision = 0;
  uint8_t flags = 0;
  bool unsynchronisation = false;  // bit 7
  bool extended = false;           // bit 6
  bool experimental = false;       // bit 5
  bool footer = false;             // bit 4
  uint64_t end = 0;                // file position after the tag (header, body and footer)
  std::optional<Id3v2ExtendedHeader> extendedHeader;
};

struct Id3v2Frame {
  std::array<char, 5> id{};  // four characters and a terminator
  uint32_t size = 0;         // of content, as kept (after re-synchronisation)
  uint8_t flags1 = 0;
  uint8_t flags2 = 0;
  bool compressed = false;
  bool encrypted = false;
  Id3Bytes content;
};

// Fields as stored (ISO-8859-1 bytes up to the first zero); absent fields are empty optionals.
struct Id3v1Tag {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> year;
  std::optional<std::string> comment;
  uint8_t track = 0;  // 0: none
  uint8_t genre = 0;
};

// One entry of the tag list. version 2: an ID3v2.3 or 2.4 tag; -1: an ID3v2 header of another
// version, kept without frames; 1: an ID3v1 tag.
struct Id3Tag {
  int version = 0;
  Id3v2Header header;
  std::vector<Id3v2Frame> frames;
  Id3v1Tag v1;
};

using Id3TagList = std::vector<Id3Tag>;

}  // namespace fw
