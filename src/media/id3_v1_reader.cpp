#include "media/id3_v1_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace fw {
namespace {

bool AllSpaces(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t c) { return c == ' '; });
}

// A fixed-size field: its bytes up to the first zero. Writers fill unused fields with zeros or
// with spaces, so a field that starts with a zero or holds only spaces is absent. Trailing spaces
// of a real text are kept.
std::optional<std::string> Field(const uint8_t* p, size_t n) {
  const size_t length = static_cast<size_t>(std::find(p, p + n, 0) - p);
  if (length == 0 || AllSpaces(p, length)) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(p), length);
}

}  // namespace

std::optional<Id3v1Tag> ReadId3v1(const uint8_t* last128) {
  if (std::memcmp(last128, "TAG", 3) != 0) return std::nullopt;
  Id3v1Tag tag;
  tag.title = Field(last128 + 3, 30);
  tag.artist = Field(last128 + 33, 30);
  tag.album = Field(last128 + 63, 30);
  tag.year = Field(last128 + 93, 4);

  std::array<uint8_t, 30> comment;
  std::memcpy(comment.data(), last128 + 97, comment.size());
  // ID3v1.1: a zero at byte 28 followed by a non-zero byte makes that byte the track number.
  if (comment[28] == 0 && comment[29] != 0) {
    tag.track = comment[29];
    comment[29] = 0;
  }
  if (comment[0] != 0 && !AllSpaces(comment.data(), 28)) {
    const size_t length =
        static_cast<size_t>(std::find(comment.begin(), comment.end(), 0) - comment.begin());
    tag.comment = std::string(reinterpret_cast<const char*>(comment.data()), length);
  }
  tag.genre = last128[127];
  return tag;
}

}  // namespace fw
