/*
 * Reads UTF-8 one character at a time, narrowing the second byte's range, and reports ill-formed
 * parts as U+FFFD; it also encodes scalar values as UTF-8 and UTF-16. The lenient converters pair
 * ReadUtf8Character with AppendUtf16 and ReadUtf16Character with AppendUtf8, and the strict one
 * validates the whole text first.
 */
#include "core/utf.h"

namespace fw {
namespace {

// Calls `use` with each character of `text`, ill-formed parts replaced as `repair` says.
template <typename Use>
void ForEachCharacter(std::string_view text, Utf8Repair repair, Use use) {
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Character character = ReadUtf8Character(text, i);
    use(character.value);
    // Per-byte repair advances one byte past an ill-formed part: for E2 82 41, kPerSubpart gives
    // U+FFFD then A, while kPerByte gives U+FFFD twice (the lone 82 is its own) then A.
    const bool wholeSubpart = character.wellFormed || repair == Utf8Repair::kPerSubpart;
    i += wholeSubpart ? character.length : 1;
  }
}

}  // namespace

Utf8Character ReadUtf8Character(std::string_view text, size_t at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  const size_t length = Utf8SequenceLength(lead);
  // Continuation bytes, C0, C1 and F5 to FF lead nothing and are one replacement each.
  if (length == 1) return {kReplacementCharacter, 1, false};
  // Narrowing the second byte's range excludes overlong forms, surrogates and values past
  // U+10FFFF, so every sequence that completes is a scalar value and a refused second byte
  // ends the maximal subpart right after the lead.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  // E0 80 80 is refused at its second byte because 80 is below A0, giving U+FFFD of length 1; each
  // following 80 is then read as its own byte.
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  // 0x7F >> length keeps the lead's payload bits: 0x1F for a 2-byte lead, 0x0F for 3 and 0x07 for
  // 4.
  char32_t value = lead & (0x7F >> length);
  size_t used = 1;
  // Stops at the end of the text, so a sequence cut off there becomes a subpart made of the bytes
  // present.
  for (; used < length && at + used < text.size(); ++used) {
    const auto next = static_cast<uint8_t>(text[at + used]);
    if (next < low || next > high) break;
    value = (value << 6) | (next & 0x3F);
    // Only the second byte has a narrowed range; later bytes accept any continuation byte.
    low = 0x80;
    high = 0xBF;
  }
  // The subpart length is the lead plus the continuation bytes accepted, so it is at least 1.
  if (used < length) return {kReplacementCharacter, used, false};
  return {value, length, true};
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Character character = ReadUtf8Character(text, i);
    if (!character.wellFormed) return false;
    i += character.length;
  }
  return true;
}

std::vector<char32_t> DecodeUtf8(std::string_view text, Utf8Repair repair) {
  std::vector<char32_t> characters;
  // At most one character per byte, so a single reserve is enough.
  characters.reserve(text.size());
  ForEachCharacter(text, repair, [&](char32_t value) { characters.push_back(value); });
  return characters;
}

void AppendUtf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t value) {
  if (value < 0x10000) {
    out += static_cast<char16_t>(value);
    return;
  }
  // U+1F600 becomes 0xF600, giving D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
  value -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (value >> 10));
  out += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  // Each character read yields no more UTF-16 units than the bytes it consumed, so the byte count
  // bounds the output.
  out.reserve(text.size());
  ForEachCharacter(text, Utf8Repair::kPerSubpart, [&](char32_t value) { AppendUtf16(out, value); });
  return out;
}

std::optional<std::u16string> Utf16FromUtf8Strict(std::string_view text) {
  // With valid input the lenient conversion never needs to replace anything.
  if (!IsValidUtf8(text)) return std::nullopt;
  return Utf16FromUtf8(text);
}

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const Utf16Character character =
        ReadUtf16Character(text[i], i + 1 < text.size() ? text[i + 1] : char16_t{0});
    AppendUtf8(out, character.value);
    i += character.length;
  }
  return out;
}

}  // namespace fw
