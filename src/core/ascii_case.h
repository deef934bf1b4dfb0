#pragma once

// Case folding of ASCII letters only, whatever locale the host process has set: names of
// members, registry keys, file extensions and keywords are ASCII by definition, and a locale's
// rules (a dotless i, Latin-1 letters) must not change what they match. Bytes outside A-Z and
// a-z, including every byte of a multi-byte character, stay as they are.

#include <cstddef>
#include <string>
#include <string_view>

namespace fw {

constexpr char ToAsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char ToAsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string ToAsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToAsciiLower(c);
  return out;
}

inline std::string ToAsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToAsciiUpper(c);
  return out;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToAsciiLower(a[i]) != ToAsciiLower(b[i])) return false;
  }
  return true;
}

// Negative, zero or positive as `a` sorts before, with or after `b` once both are lowered: the
// bytes compare as unsigned values and a text sorts before the longer ones it begins.
constexpr int CompareIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(ToAsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(ToAsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace fw
