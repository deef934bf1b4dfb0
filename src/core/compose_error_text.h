#pragma once

#include <cstdint>
#include <string>

// Explains a failed load from the last-error record: the fixed text of codes 1-11 (for code 9
// with the reporter's sentences after it when its text begins with the fixed one), the reporter's
// own text for code 12, otherwise the generic request to contact the vendor with the recorded
// text, the system's message and the numbers. The result never exceeds kComposedTextLimit bytes.
inline constexpr size_t kComposedTextLimit = 999;  // a 1000-byte block with its terminator

std::string ComposeErrorText(int32_t code, int32_t detail, const char* text);
