/*
 * Parses bounded, unsigned decimal whole numbers for options and query parameters.
 */
#include "number_text.h"

namespace fw::command {

std::optional<int32_t> ParseWholeNumber(std::string_view text, int32_t low, int32_t high) {
  // Nine digits cannot overflow 32 bits.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int32_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Leading zeros pass: "007" within 0..10 gives 7.
    number = number * 10 + (c - '0');
  }
  if (number < low || number > high) return std::nullopt;
  return number;
}

}  // namespace fw::command
