#include "value_text.h"

#include <charconv>
#include <cstdio>

#include "core/utf.h"

namespace fw::command {
namespace {

// The fewest digits that read back to the same value, in plain notation except for very large
// and very small magnitudes ("3000000000", "0.25", "1e+21", "1e-07"), as scripting languages
// print numbers.
template <typename Number>
std::string Shortest(Number value) {
  char text[512];  // the longest plain form, below 1e21, has 21 digits and a sign
  const Number magnitude = value < 0 ? -value : value;
  const bool plain = magnitude == 0 || (magnitude >= Number(1e-6) && magnitude < Number(1e21));
  const auto result = plain
                          ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                          : std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

std::string ValueText(const VARIANT& value, uint32_t (*stringLength)(BSTR)) {
  switch (value.vt) {
    case VT_EMPTY:
      return "Empty";
    case VT_NULL:
      return "Null";
    case VT_I2:
      return std::to_string(value.iVal);
    case VT_I4:
    case VT_INT:
      return std::to_string(value.lVal);
    case VT_I8:
      return std::to_string(value.llVal);
    case VT_UI1:
      return std::to_string(value.bVal);
    case VT_R4:
      return Shortest(value.fltVal);
    case VT_R8:
      return Shortest(value.dblVal);
    case VT_BOOL:
      return value.boolVal != VARIANT_FALSE ? "True" : "False";
    case VT_BSTR:
      if (value.bstrVal == nullptr) return {};
      return Utf8FromUtf16(std::u16string_view(value.bstrVal, stringLength(value.bstrVal)));
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return value.punkVal != nullptr ? "<object>" : "Nothing";
    case VT_ERROR: {
      char text[32];
      std::snprintf(text, sizeof text, "Error 0x%08X", static_cast<uint32_t>(value.scode));
      return text;
    }
    case VT_ARRAY | VT_UI1:
      // A picture's bytes (SaveToMemory): their count, not the bytes themselves.
      if (value.parray != nullptr && value.parray->cDims == 1) {
        return "<" + std::to_string(value.parray->rgsabound[0].cElements) + " bytes>";
      }
      [[fallthrough]];
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "<value of type 0x%04X>", value.vt);
      return text;
    }
  }
}

}  // namespace fw::command
