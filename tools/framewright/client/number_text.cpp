#include "number_text.h"

namespace fw::command {

namespace {

// Plain decimal digits, at most `digits` of them (few enough not to overflow 64 bits).
std::optional<int64_t> ParseDigits(std::string_view text, size_t digits) {
  if (text.empty() || text.size() > digits) return std::nullopt;
  int64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

std::optional<int32_t> ParseWholeNumber(std::string_view text, int32_t low, int32_t high) {
  // Nine digits cannot overflow 32 bits.
  const std::optional<int64_t> number = ParseDigits(text, 9);
  if (!number || *number < low || *number > high) return std::nullopt;
  return static_cast<int32_t>(*number);
}

std::optional<int64_t> ParseLargeWholeNumber(std::string_view text, int64_t low, int64_t high) {
  const std::optional<int64_t> number = ParseDigits(text, 18);
  if (!number || *number < low || *number > high) return std::nullopt;
  return number;
}

}  // namespace fw::command
