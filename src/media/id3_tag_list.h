#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "media/id3_tag.h"

namespace fw {

// The tags of a file in order of discovery: the ID3v2 tag first (when the file starts with one),
// then the ID3v1 tag (when the file ends with one). Empty when the file cannot be opened or holds
// neither. The file is read as it is, without any translation.
std::optional<Id3TagList> TagListFromFile(const char* path);

// The same for a whole file already in memory.
std::optional<Id3TagList> TagListFromBytes(const uint8_t* data, size_t size);

}  // namespace fw
