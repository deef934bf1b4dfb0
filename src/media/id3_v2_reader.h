#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "media/id3_tag.h"

namespace fw {

inline constexpr size_t kId3v2HeaderSize = 10;

// How many bytes from the start of the file the ID3v2 tag whose 10-byte header is at `header`
// takes (header, body and footer); 0 when the bytes are not an ID3v2 header.
uint64_t Id3v2TagEnd(const uint8_t* header);

// Reads the ID3v2 tag at the start of a file from `size` bytes of it (the whole tag, or as much
// of it as the file holds). Empty when there is no tag, or when a damaged extended header drops
// the tag. Tags of versions other than 2.3 and 2.4 come back with version -1 and no frames.
std::optional<Id3Tag> ReadId3v2(const uint8_t* data, size_t size);

}  // namespace fw
