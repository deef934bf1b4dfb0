#pragma once

// Exact conversions between the UTF-8 of our narrow strings and the UTF-16 of BSTR and OLECHAR.
// Malformed input never fails a conversion: each ill-formed UTF-8 sequence (its longest valid
// beginning, as Unicode recommends) and each unpaired surrogate becomes U+FFFD.

#include <string>
#include <string_view>

#include "automation/bstr.h"
#include "framewright/com.h"

namespace fw {

std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);

// A new BSTR (an empty one for empty text); null only when the text is too long or memory ran
// out.
BSTR BstrFromUtf8(std::string_view text);

// text must be a BSTR or null: its length prefix decides, so embedded zero units survive. For
// a plain zero-terminated OLECHAR string (names, ICreateErrorInfo texts) use Utf8FromOleString.
std::string Utf8FromBstr(const OLECHAR* text);
std::string Utf8FromOleString(const OLECHAR* text);

}  // namespace fw
