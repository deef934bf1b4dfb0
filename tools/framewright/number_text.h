#pragma once

// Whole numbers as options and query parameters write them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace fw::command {

// A number in plain decimal digits (no sign, no spaces, at most nine digits) from `low` to
// `high`; null for anything else.
std::optional<int32_t> ParseWholeNumber(std::string_view text, int32_t low, int32_t high);

}  // namespace fw::command
