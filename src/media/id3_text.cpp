#include "media/id3_text.h"

#include "core/utf.h"

namespace fw {
namespace {

Id3DecodedText DecodeLatin1(const uint8_t* data, size_t size) {
  Id3DecodedText out;
  size_t i = 0;
  for (; i < size && data[i] != 0; ++i) AppendUtf8(out.text, data[i]);
  out.terminated = i < size;
  out.consumed = out.terminated ? i + 1 : size;
  return out;
}

Id3DecodedText DecodeUtf8(const uint8_t* data, size_t size) {
  Id3DecodedText out;
  size_t i = 0;
  while (i < size && data[i] != 0) ++i;
  out.text.assign(reinterpret_cast<const char*>(data), i);
  out.terminated = i < size;
  out.consumed = out.terminated ? i + 1 : size;
  return out;
}

// UTF-16 in units of two bytes; a trailing odd byte is ignored. With `withMark` set a
// byte-order mark decides, and little-endian is assumed without one (what writers of such
// tags produce).
Id3DecodedText DecodeUtf16(const uint8_t* data, size_t size, bool withMark) {
  const size_t units = size / 2;
  bool bigEndian = !withMark;
  size_t i = 0;
  auto unit = [&](size_t k) -> char16_t {
    const uint8_t a = data[2 * k];
    const uint8_t b = data[2 * k + 1];
    return static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  if (units > 0 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
    bigEndian = data[0] == 0xFE;
    i = 1;
  }
  Id3DecodedText out;
  while (i < units) {
    const char16_t u = unit(i);
    if (u == 0) break;
    const Utf16Character character = ReadUtf16Character(u, i + 1 < units ? unit(i + 1) : 0);
    AppendUtf8(out.text, character.value);
    i += character.length;
  }
  out.terminated = i < units;
  out.consumed = out.terminated ? 2 * (i + 1) : size;
  return out;
}

}  // namespace

Id3DecodedText DecodeId3Text(int encoding, const uint8_t* data, size_t size) {
  switch (encoding) {
    case kId3Utf16:
      return DecodeUtf16(data, size, true);
    case kId3Utf16BE:
      return DecodeUtf16(data, size, false);
    case kId3Utf8:
      return DecodeUtf8(data, size);
    default:
      return DecodeLatin1(data, size);
  }
}

std::string CutUtf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  // Step back over continuation bytes to the start of the character that does not fit.
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace fw
