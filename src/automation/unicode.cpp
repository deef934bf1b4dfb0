/*
 * Wraps the core/utf.h conversions for OLE strings: BSTR input is measured by its length prefix,
 * plain OLECHAR input by its terminator, and null input gives empty text.
 */
#include "automation/unicode.h"

namespace fw {

BSTR BstrFromUtf8(std::string_view text) {
  const std::u16string wide = Utf16FromUtf8(text);
  if (wide.size() > kMaxBstrBytes / sizeof(OLECHAR)) return nullptr;
  return BstrFromBytes(wide.data(), wide.size() * sizeof(OLECHAR));
}

std::string Utf8FromBstr(const OLECHAR* text) {
  if (text == nullptr) return {};
  return Utf8FromUtf16({text, SysStringLen(const_cast<BSTR>(text))});
}

std::string Utf8FromOleString(const OLECHAR* text) {
  if (text == nullptr) return {};
  return Utf8FromUtf16(text);
}

}  // namespace fw
