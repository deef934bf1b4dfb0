#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "media/id3_tag.h"

namespace fw {

inline constexpr size_t kId3v1Size = 128;

// Reads the ID3v1 tag from the last 128 bytes of a file; empty when they do not start with "TAG".
std::optional<Id3v1Tag> ReadId3v1(const uint8_t* last128);

}  // namespace fw
