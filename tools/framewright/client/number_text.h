#pragma once

// Whole numbers as options and query parameters write them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace fw::command {

// A number in plain decimal digits (no sign, no spaces, at most nine digits) from `low` to
// `high`; null for anything else.
std::optional<int32_t> ParseWholeNumber(std::string_view text, int32_t low, int32_t high);

// The same for numbers too large for 32 bits (byte counts): at most eighteen digits.
std::optional<int64_t> ParseLargeWholeNumber(std::string_view text, int64_t low, int64_t high);

}  // namespace fw::command
