#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "media/id3_memory.h"
#include "media/id3_tag.h"

// Queries on one tag of the list: the content of an item, and its parsed forms.
namespace fw {

enum Id3Item : int {
  kId3Artist = 1,   // TPE1
  kId3Title = 2,    // TIT2
  kId3Album = 3,    // TALB
  kId3Genre = 4,    // TCON
  kId3Comment = 5,  // COMM
  kId3Year = 6,     // TYER
  kId3Track = 7,    // TRCK
};

struct Id3Content {
  Id3Bytes data;
  size_t size = 0;
  bool compressed = false;
  bool encrypted = false;
};

struct Id3TextContent {
  int encoding = 0;
  std::string text;  // UTF-8
};

struct Id3CommentContent {
  int encoding = 0;
  std::array<char, 4> language{};          // three characters and a terminator
  std::optional<std::string> description;  // UTF-8; absent when empty
  std::string text;                        // UTF-8
};

// The index-th occurrence (from 0) of an item in one tag; empty when there is none.
std::optional<Id3Content> TagGetContent(const Id3Tag& tag, int item, int index);

// The text of a text frame, decoded by its encoding byte into UTF-8 up to its first terminator.
// Empty for missing, compressed or encrypted content.
std::optional<Id3TextContent> ParseTextContent(const std::optional<Id3Content>& content);

// Language, short description and text of a comment frame. Empty for missing, compressed or
// encrypted content, and for content too short to hold its header and description.
std::optional<Id3CommentContent> ParseCommentContent(const std::optional<Id3Content>& content);

}  // namespace fw
