#include "media/id3_text.h"

namespace fw {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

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
  for (; i < units; ++i) {
    const char16_t u = unit(i);
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char16_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out.text, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out.text, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : char32_t{u});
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

bool IsValidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const uint8_t b = p[i];
    size_t length = 0;
    char32_t c = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      c = b & 0x07;
    } else {
      return false;
    }
    if (n - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = c << 6 | (p[i + k] & 0x3F);
    }
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF))) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    i += length;
  }
  return true;
}

}  // namespace fw
