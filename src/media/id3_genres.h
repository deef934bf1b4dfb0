#pragma once

// The genre names of ID3v1 tags, which store only a genre number.
namespace fw {

inline constexpr int kId3GenreCount = 148;

// The name of a genre number; null for numbers without one (148 and above).
const char* Id3GenreName(int number);

}  // namespace fw
