#pragma once

// UTF-8, the narrow text of this platform, and UTF-16, the text of BSTR, OLECHAR and of the
// wide strings stored in files. Every conversion in the tree goes through here.
//
// Well-formed UTF-8 has no overlong forms, no encoded surrogates and nothing above U+10FFFF. The
// strict readers refuse anything else; the lenient ones replace it with U+FFFD in one of the two
// ways Utf8Repair names, and they never read past the end of their text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// How a lenient reader replaces ill-formed UTF-8.
enum class Utf8Repair {
  // One U+FFFD for each maximal subpart: the longest beginning of a well-formed sequence, or
  // else a single byte (Unicode's recommended practice, and what Python's "replace" gives).
  kPerSubpart,
  // One U+FFFD for each byte that does not start a well-formed sequence, so that a cut sequence
  // shows as many replacements as it has bytes.
  kPerByte,
};

// The length a sequence starting with `lead` has: 2, 3 or 4 for the bytes that can lead one,
// else 1 (ASCII, continuation bytes and the bytes that never occur).
constexpr size_t Utf8SequenceLength(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// One character read from UTF-8.
struct Utf8Character {
  char32_t value;  // U+FFFD when ill-formed
  size_t length;   // bytes read; for an ill-formed sequence its maximal subpart (at least 1)
  bool wellFormed;
};

// Reads the character that starts at text[at]; `at` must be less than text.size().
Utf8Character ReadUtf8Character(std::string_view text, size_t at);

bool IsValidUtf8(std::string_view text);

// The characters of `text`, ill-formed parts replaced as `repair` says.
std::vector<char32_t> DecodeUtf8(std::string_view text, Utf8Repair repair);

// `value` must be a Unicode scalar value (not a surrogate, at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t value);

constexpr bool IsHighSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}
constexpr bool IsSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDFFF;
}

// One character read from UTF-16.
struct Utf16Character {
  char32_t value;  // U+FFFD for an unpaired surrogate
  size_t length;   // units read: 2 for a surrogate pair, else 1
};

// The character that starts with `unit`, given the unit after it (0 at the end of the text:
// zero is never half of a pair). This is where surrogate pairs are joined.
constexpr Utf16Character ReadUtf16Character(char16_t unit, char16_t next) {
  if (IsHighSurrogate(unit) && IsLowSurrogate(next)) {
    return {0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{next} - 0xDC00), 2};
  }
  return {IsSurrogate(unit) ? kReplacementCharacter : char32_t{unit}, 1};
}

// `value` must be a Unicode scalar value.
void AppendUtf16(std::u16string& out, char32_t value);

// Ill-formed UTF-8 is replaced per maximal subpart.
std::u16string Utf16FromUtf8(std::string_view text);
// Empty for ill-formed UTF-8.
std::optional<std::u16string> Utf16FromUtf8Strict(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text);

}  // namespace fw
