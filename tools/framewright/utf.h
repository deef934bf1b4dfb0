#pragma once

// UTF-8 <-> UTF-16 for the command. The module's converters live in the automation library
// beside its BSTR allocator, which the command must not carry a copy of, so the command has its
// own; and unlike the module's, reading is strict: a statement that is not valid UTF-8 is
// refused rather than silently altered.

#include <optional>
#include <string>
#include <string_view>

namespace fw::command {

// Null for ill-formed UTF-8 (overlong forms, surrogates, values above U+10FFFF, cut sequences).
std::optional<std::u16string> Utf16FromUtf8(std::string_view text);

// Unpaired surrogates, which a BSTR may hold, become U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text);

}  // namespace fw::command
