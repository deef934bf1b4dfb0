/*
 * Converts GUIDs to and from the 38-character braced registry form. GuidToString writes each field
 * as fixed-width upper-case hex with AppendHex. GuidFromString checks the braces and dash
 * positions first, then reads each field with ReadHex at fixed offsets, and writes the caller's
 * GUID only after every field has parsed.
 */
#include "automation/guid.h"

#include <cstdint>

namespace fw {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Emits the low `digits` nibbles, most significant first; for Data2 0x971D with 4 digits, the
// shifts 12, 8, 4 and 0 give "971D".
void AppendHex(std::string& text, uint64_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    text += kHexDigits[(value >> shift) & 0xF];
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// `digits` hex digits at `position`; false when any of them is not a hex digit.
bool ReadHex(std::string_view text, size_t position, int digits, uint64_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    const int digit = HexValue(text[position + i]);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  return true;
}

}  // namespace

std::string GuidToString(const GUID& guid) {
  std::string text;
  // 32 hex digits, four dashes and two braces.
  text.reserve(38);
  text += '{';
  AppendHex(text, guid.Data1, 8);
  text += '-';
  AppendHex(text, guid.Data2, 4);
  text += '-';
  AppendHex(text, guid.Data3, 4);
  text += '-';
  AppendHex(text, guid.Data4[0], 2);
  AppendHex(text, guid.Data4[1], 2);
  text += '-';
  for (int i = 2; i < 8; ++i) AppendHex(text, guid.Data4[i], 2);
  text += '}';
  return text;
}

bool GuidFromString(std::string_view text, GUID& guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-') {
    return false;
  }
  GUID result{};
  uint64_t value = 0;
  if (!ReadHex(text, 1, 8, value)) return false;
  result.Data1 = static_cast<uint32_t>(value);
  if (!ReadHex(text, 10, 4, value)) return false;
  result.Data2 = static_cast<uint16_t>(value);
  if (!ReadHex(text, 15, 4, value)) return false;
  result.Data3 = static_cast<uint16_t>(value);
  // Offsets of the eight Data4 bytes: two in the fourth group after the dash at 19, and six in the
  // last group after the dash at 24.
  static constexpr size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kBytePositions[i], 2, value)) return false;
    result.Data4[i] = static_cast<uint8_t>(value);
  }
  guid = result;
  return true;
}

}  // namespace fw
