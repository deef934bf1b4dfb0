#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Texts of ID3 tags come in four encodings, named by a leading byte; everything downstream works
// with UTF-8, the narrow encoding of this platform.
namespace fw {

enum Id3Encoding : int {
  kId3Latin1 = 0,
  kId3Utf16 = 1,    // with a byte-order mark
  kId3Utf16BE = 2,  // without one
  kId3Utf8 = 3,
};

struct Id3DecodedText {
  std::string text;         // UTF-8
  size_t consumed = 0;      // bytes used, terminator included
  bool terminated = false;  // whether a terminator ended the text
};

// Decodes one zero-terminated text of `size` bytes at `data` into UTF-8. The text ends at its
// terminator (one zero byte, or a zero unit of two bytes for UTF-16) or at the end of the bytes.
// Unpaired surrogates become U+FFFD.
Id3DecodedText DecodeId3Text(int encoding, const uint8_t* data, size_t size);

// The longest beginning of a UTF-8 text that fits in `limit` bytes without cutting a character.
std::string CutUtf8(const std::string& text, size_t limit);

}  // namespace fw
