#pragma once

// Conversions between the UTF-8 of our narrow strings and BSTR or OLECHAR strings. Malformed
// input never fails a conversion: each ill-formed UTF-8 sequence (its longest valid beginning,
// as Unicode recommends) and each unpaired surrogate becomes U+FFFD, as in core/utf.h, which
// also provides the plain string conversions these build on.

#include <string>
#include <string_view>

#include "automation/bstr.h"
#include "core/utf.h"
#include "framewright/com.h"

namespace fw {

// A new BSTR (an empty one for empty text); null only when the text is too long or memory ran
// out.
BSTR BstrFromUtf8(std::string_view text);

// text must be a BSTR or null: its length prefix decides, so embedded zero units survive. For
// a plain zero-terminated OLECHAR string (names, ICreateErrorInfo texts) use Utf8FromOleString.
std::string Utf8FromBstr(const OLECHAR* text);
std::string Utf8FromOleString(const OLECHAR* text);

}  // namespace fw
