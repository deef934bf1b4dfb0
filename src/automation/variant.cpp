/*
 * Manages the lifetime and coercion of VARIANTs: VariantClear frees what a value owns, VariantCopy
 * duplicates strings and arrays and adds references to interfaces, and VariantChangeType runs
 * Convert. Convert first resolves BYREF through Dereference into a borrowed view, then chooses by
 * target type among ToNumber, ToString, ToInterface and ToByteArray. ToNumber passes every value
 * through a double, parsed from text by ParseNumber or ParseBool, then rounded half-even and
 * range-checked in StoreNumber. A helper sets result's type only on success, and Convert zeroes
 * result after any failure, so VariantChangeType can clear the destination and then move the
 * finished result in.
 */
#include "automation/variant.h"

#include <locale.h>

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "automation/bstr.h"
#include "automation/safe_array.h"
#include "core/ascii_case.h"

// Compilation stops here if the VARIANT or SAFEARRAY definitions drift from these sizes and
// offsets.
static_assert(sizeof(VARIANT) == 24, "VARIANT must keep the 64-bit Windows layout");
static_assert(offsetof(VARIANT, llVal) == 8);
static_assert(sizeof(SAFEARRAY) == 32 && offsetof(SAFEARRAY, pvData) == 16);

namespace fw {
namespace {

// The mask keeps the low twelve bits, the base type, below the VT_BYREF and VT_ARRAY flags;
// kByteArray is the only array type Convert produces or reads.
constexpr VARTYPE kTypeMask = 0x0FFF;
constexpr VARTYPE kByteArray = VT_ARRAY | VT_UI1;

// Plain value types; 6, 7, 14, 16, 18, 19, 21 and 23 are CY, DATE, DECIMAL, I1, UI2, UI4, UI8,
// UINT, which own nothing and so may pass through Clear and Copy.
bool IsValidBaseType(VARTYPE base) {
  // Plain VT_VARIANT is absent here, so it is accepted only in its BYREF or ARRAY forms, which
  // IsValidVariantType checks separately.
  switch (base) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case 6:
    case 7:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case 14:
    case 16:
    case VT_UI1:
    case 18:
    case 19:
    case VT_I8:
    case 21:
    case VT_INT:
    case 23:
      return true;
    default:
      return false;
  }
}

// A VARIANT with BYREF resolved: the value is borrowed from the source and owned by nobody.
HRESULT Dereference(const VARIANT& source, VARIANT& view, bool insideVariant = false) {
  // A non-reference value is copied bitwise, so the view shares the source's string, array or
  // interface and must never be cleared.
  if ((source.vt & VT_BYREF) == 0) {
    view = source;
    return S_OK;
  }
  // A null reference pointer is refused before anything is read through it.
  if (source.byref == nullptr) return E_POINTER;
  VariantInit(&view);
  const VARTYPE base = source.vt & ~VT_BYREF;
  view.vt = base;
  // A BYREF array of any element type yields its SAFEARRAY pointer; whether the elements fit is
  // left to the conversion.
  if ((base & VT_ARRAY) != 0) {
    view.parray = *source.pparray;
    return S_OK;
  }
  switch (base) {
    case VT_I2:
      view.iVal = *source.piVal;
      return S_OK;
    case VT_I4:
      view.lVal = *source.plVal;
      return S_OK;
    case VT_R4:
      std::memcpy(&view.fltVal, source.byref, sizeof(float));
      return S_OK;
    case VT_R8:
      view.dblVal = *source.pdblVal;
      return S_OK;
    case VT_BOOL:
      view.boolVal = *source.pboolVal;
      return S_OK;
    case VT_BSTR:
      view.bstrVal = *source.pbstrVal;
      return S_OK;
    case VT_UNKNOWN:
      view.punkVal = *source.ppunkVal;
      return S_OK;
    case VT_DISPATCH:
      view.pdispVal = *source.ppdispVal;
      return S_OK;
    case VT_UI1:
      view.bVal = *source.pbVal;
      return S_OK;
    case VT_VARIANT:
      // A referenced VARIANT may itself hold a reference, but not to another VARIANT.
      if (insideVariant) return DISP_E_TYPEMISMATCH;
      // With insideVariant set, the recursion ends after one level, so a chain of VARIANT
      // references that points back at itself cannot recurse without end.
      return Dereference(*source.pvarVal, view, true);
    // BYREF forms of VT_I8, VT_ERROR and the other bases not listed above fail with a type
    // mismatch.
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Only these types pass through a double. Empty counts as 0, and a boolean keeps its stored value,
// so True (VARIANT_TRUE, -1) converts to -1 in VT_I2. VT_NULL, interfaces and arrays return false.
bool NumericValue(const VARIANT& value, double& number) {
  switch (value.vt) {
    case VT_EMPTY:
      number = 0;
      return true;
    case VT_I2:
      number = value.iVal;
      return true;
    case VT_I4:
      number = value.lVal;
      return true;
    case VT_UI1:
      number = value.bVal;
      return true;
    case VT_I8:
      // Exact up to 2^53; beyond that the value is out of range of every integer target anyway.
      number = static_cast<double>(value.llVal);
      return true;
    case VT_R4:
      number = value.fltVal;
      return true;
    case VT_R8:
      number = value.dblVal;
      return true;
    case VT_BOOL:
      number = value.boolVal;
      return true;
    default:
      return false;
  }
}

bool IsBlank(char16_t c) {
  // Blank means a space, or any of tab, line feed, vertical tab, form feed and carriage return.
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char16_t c) {
  return c >= '0' && c <= '9';
}

// The text without surrounding blanks, as ASCII; false when a non-ASCII unit is left.
bool TrimmedAscii(BSTR text, std::string& out) {
  const char16_t* begin = text;
  // The length comes from the BSTR prefix, so an embedded zero unit stays in out and is later
  // rejected by the parser instead of ending the text early.
  const char16_t* end = text + SysStringLen(text);
  while (begin != end && IsBlank(*begin)) ++begin;
  while (end != begin && IsBlank(end[-1])) --end;
  out.clear();
  for (const char16_t* p = begin; p != end; ++p) {
    if (*p >= 0x80) return false;
    out += static_cast<char>(*p);
  }
  return true;
}

locale_t CLocale() {
  // The C locale is created once for the process, so strtod_l always reads '.' as the decimal
  // point. If newlocale fails, the cached null makes every later parse report out of memory.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// Sign, digits with an optional decimal point, optional exponent; blanks around. strtod alone
// would also take hexadecimal, "inf", "nan" and the host's decimal separator.
HRESULT ParseNumber(BSTR text, double& number) {
  std::string ascii;
  if (!TrimmedAscii(text, ascii)) return DISP_E_TYPEMISMATCH;
  size_t i = 0;
  const size_t n = ascii.size();
  if (i < n && (ascii[i] == '+' || ascii[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && IsDigit(ascii[i])) ++i, ++digits;
  if (i < n && ascii[i] == '.') {
    ++i;
    while (i < n && IsDigit(ascii[i])) ++i, ++digits;
  }
  // digits counts both sides of the point, so ".5" and "5." pass, while "." or a lone sign fail.
  if (digits == 0) return DISP_E_TYPEMISMATCH;
  if (i < n && (ascii[i] == 'e' || ascii[i] == 'E')) {
    ++i;
    if (i < n && (ascii[i] == '+' || ascii[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < n && IsDigit(ascii[i])) ++i, ++exponentDigits;
    // "1e" and "1e+" fail because no exponent digit follows.
    if (exponentDigits == 0) return DISP_E_TYPEMISMATCH;
  }
  // Anything left over, such as "0x10", "inf" or "1,5", fails here, before strtod_l can accept it.
  if (i != n) return DISP_E_TYPEMISMATCH;
  const locale_t locale = CLocale();
  if (locale == static_cast<locale_t>(nullptr)) return E_OUTOFMEMORY;
  // errno is cleared first because strtod_l sets it only on a range error; "1e400" gives infinity
  // with ERANGE and therefore overflow.
  errno = 0;
  number = strtod_l(ascii.c_str(), nullptr, locale);
  // Underflow gives zero or a subnormal, which is the nearest value; only overflow fails.
  if (errno == ERANGE && std::isinf(number)) return DISP_E_OVERFLOW;
  return S_OK;
}

HRESULT ParseBool(BSTR text, VARIANT_BOOL& value) {
  std::string ascii;
  // Words are tried first, in any ASCII case; other text must be a number, with nonzero meaning
  // True, so " 2 " gives True and "0.0" gives False.
  if (TrimmedAscii(text, ascii)) {
    if (EqualsIgnoringAsciiCase(ascii, "true")) {
      value = VARIANT_TRUE;
      return S_OK;
    }
    if (EqualsIgnoringAsciiCase(ascii, "false")) {
      value = VARIANT_FALSE;
      return S_OK;
    }
  }
  double number;
  if (const HRESULT hr = ParseNumber(text, number); hr < 0) return hr;
  value = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT ToInteger(double number, double low, double high, double& rounded) {
  // NaN has no integer value and counts as overflow; infinities survive rounding and then fail the
  // range test.
  if (std::isnan(number)) return DISP_E_OVERFLOW;
  rounded = RoundHalfEven(number);
  // Bounds are compared after rounding: for VT_I2, 32767.4 rounds to 32767 and passes, while
  // 32767.5 rounds to 32768 and fails.
  if (rounded < low || rounded > high) return DISP_E_OVERFLOW;
  return S_OK;
}

// result.vt is set only after the value fits, so a failure leaves result's type as Convert passed
// it in.
HRESULT StoreNumber(const VARIANT& source, double number, VARTYPE type, VARIANT& result) {
  double rounded = 0;
  switch (type) {
    case VT_I2:
      if (const HRESULT hr = ToInteger(number, INT16_MIN, INT16_MAX, rounded); hr < 0) return hr;
      result.iVal = static_cast<int16_t>(rounded);
      break;
    case VT_I4:
      if (const HRESULT hr = ToInteger(number, INT32_MIN, INT32_MAX, rounded); hr < 0) return hr;
      result.lVal = static_cast<int32_t>(rounded);
      break;
    case VT_UI1:
      if (source.vt == VT_BOOL) {
        // True is all bits set, in a byte 255, as Basic's CByte(True) gives.
        result.bVal = static_cast<uint8_t>(source.boolVal);
        break;
      }
      if (const HRESULT hr = ToInteger(number, 0, UINT8_MAX, rounded); hr < 0) return hr;
      result.bVal = static_cast<uint8_t>(rounded);
      break;
    case VT_R4:
      // Only finite values beyond FLT_MAX fail; infinities and NaN pass into the float as they
      // are.
      if (std::isfinite(number) && std::fabs(number) > FLT_MAX) return DISP_E_OVERFLOW;
      result.fltVal = static_cast<float>(number);
      break;
    case VT_R8:
      result.dblVal = number;
      break;
    case VT_BOOL:
      result.boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  result.vt = type;
  return S_OK;
}

HRESULT ToNumber(const VARIANT& source, VARTYPE type, VARIANT& result) {
  double number = 0;
  if (source.vt == VT_BSTR) {
    // Only a VT_BOOL target accepts the words True and False, so "True" converted to VT_I4 is a
    // type mismatch.
    if (type == VT_BOOL) {
      VARIANT_BOOL value;
      if (const HRESULT hr = ParseBool(source.bstrVal, value); hr < 0) return hr;
      result.vt = VT_BOOL;
      result.boolVal = value;
      return S_OK;
    }
    if (const HRESULT hr = ParseNumber(source.bstrVal, number); hr < 0) return hr;
  } else if (!NumericValue(source, number)) {
    return DISP_E_TYPEMISMATCH;
  }
  return StoreNumber(source, number, type, result);
}

HRESULT StoreString(const std::string& ascii, VARIANT& result) {
  // The text holds only characters below 0x80 (digits, signs, E and the words), so each byte
  // widens to one UTF-16 unit without decoding.
  BSTR text = BstrFromBytes(nullptr, ascii.size() * sizeof(OLECHAR));
  if (text == nullptr) return E_OUTOFMEMORY;
  for (size_t i = 0; i < ascii.size(); ++i) text[i] = static_cast<char16_t>(ascii[i]);
  result.vt = VT_BSTR;
  result.bstrVal = text;
  return S_OK;
}

HRESULT ToString(const VARIANT& source, VARIANT& result) {
  switch (source.vt) {
    case VT_EMPTY:
      return StoreString("", result);
    case VT_I2:
      return StoreString(std::to_string(source.iVal), result);
    case VT_I4:
      return StoreString(std::to_string(source.lVal), result);
    case VT_UI1:
      return StoreString(std::to_string(source.bVal), result);
    case VT_R4:
      // VT_R4 is written with 7 significant digits and VT_R8 with 15, so 0.1f becomes "0.1" rather
      // than its longer double value, and 1/3.0 becomes "0.333333333333333".
      return StoreString(FormatNumber(source.fltVal, 7), result);
    case VT_R8:
      return StoreString(FormatNumber(source.dblVal, 15), result);
    case VT_BOOL:
      // Booleans become words, not their stored -1 or 0.
      return StoreString(source.boolVal != 0 ? "True" : "False", result);
    case kByteArray: {
      // The bytes become the string's bytes unchanged, the way binary data travels as a BSTR.
      const SAFEARRAY* array = source.parray;
      if (array == nullptr) return StoreString("", result);
      // Only a one-dimensional array of one-byte elements is accepted; its byte count is
      // cElements, and the lower bound plays no part.
      if (array->cDims != 1 || array->cbElements != 1) return DISP_E_TYPEMISMATCH;
      BSTR text = BstrFromBytes(array->pvData, array->rgsabound[0].cElements);
      if (text == nullptr) return E_OUTOFMEMORY;
      result.vt = VT_BSTR;
      result.bstrVal = text;
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToByteArray(const VARIANT& source, VARIANT& result) {
  if (source.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
  // The array receives the string's bytes, not its characters, so a two-unit string gives four
  // bytes.
  const uint32_t size = SysStringByteLen(source.bstrVal);
  SAFEARRAY* array = ByteArray(reinterpret_cast<const uint8_t*>(source.bstrVal), size);
  if (array == nullptr) return E_OUTOFMEMORY;
  result.vt = kByteArray;
  result.parray = array;
  return S_OK;
}

HRESULT ToInterface(const VARIANT& source, VARTYPE type, VARIANT& result) {
  if (source.vt != VT_UNKNOWN && source.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
  // Either interface type converts to either, and QueryInterface supplies the reference that
  // result then owns.
  IUnknown* object = source.vt == VT_DISPATCH ? source.pdispVal : source.punkVal;
  result.vt = type;
  result.punkVal = nullptr;
  if (object == nullptr) return S_OK;  // Nothing stays Nothing in either type
  void* found = nullptr;
  const HRESULT hr =
      object->QueryInterface(type == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &found);
  if (hr < 0 || found == nullptr) {
    // result goes back to VT_EMPTY, so nothing looks owned after the failure.
    result.vt = VT_EMPTY;
    return DISP_E_TYPEMISMATCH;
  }
  if (type == VT_DISPATCH) {
    result.pdispVal = static_cast<IDispatch*>(found);
  } else {
    result.punkVal = static_cast<IUnknown*>(found);
  }
  return S_OK;
}

// Builds the converted value in result (VT_EMPTY on entry, left so on failure).
HRESULT Convert(const VARIANT& original, VARTYPE type, VARIANT& result) {
  // An identical declared type, BYREF forms included, is a plain copy, so a BYREF source stays a
  // reference to the same storage.
  if (type == original.vt) return VariantCopy(&result, &original);
  VARIANT source;
  if (const HRESULT hr = Dereference(original, source); hr < 0) return hr;
  // After dereferencing, an equal type copies the borrowed value, so result owns its own string,
  // array or interface reference.
  if (type == source.vt) return VariantCopy(&result, &source);
  // Null converts only to Empty; Null to Null was already handled as an equal type above.
  if (source.vt == VT_NULL && type != VT_EMPTY) return DISP_E_TYPEMISMATCH;
  HRESULT hr;
  switch (type) {
    case VT_EMPTY:
      return S_OK;
    case VT_I2:
    case VT_I4:
    case VT_UI1:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
      hr = ToNumber(source, type, result);
      break;
    case VT_BSTR:
      hr = ToString(source, result);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      hr = ToInterface(source, type, result);
      break;
    case kByteArray:
      hr = ToByteArray(source, result);
      break;
    default:
      hr = DISP_E_TYPEMISMATCH;
      break;
  }
  // A helper may have written part of result before failing, but never anything owned, so zeroing
  // it frees nothing that would leak.
  if (hr < 0) VariantInit(&result);
  return hr;
}

}  // namespace

bool IsValidVariantType(VARTYPE type) {
  // Any bit outside the BYREF flag, the ARRAY flag and the base mask fails. For example,
  // VT_ARRAY|VT_VARIANT passes while plain VT_VARIANT fails, and VT_BYREF|VT_EMPTY fails because a
  // flagged form must carry data.
  if ((type & ~(VT_BYREF | VT_ARRAY | kTypeMask)) != 0) return false;
  const VARTYPE base = type & kTypeMask;
  if ((type & (VT_BYREF | VT_ARRAY)) == 0) return IsValidBaseType(base);
  if (base == VT_EMPTY || base == VT_NULL) return false;
  return base == VT_VARIANT || IsValidBaseType(base);
}

double RoundHalfEven(double value) {
  // Infinities and NaN are returned unchanged.
  if (!std::isfinite(value)) return value;
  const double below = std::floor(value);
  const double fraction = value - below;  // exact: just the fractional bits of value
  if (fraction > 0.5) return below + 1;
  if (fraction < 0.5) return below;
  // floor is taken first, so negative halves work too: for -2.5, below is -3 and fmod(-3, 2) is
  // -1, not 0, so the result is -2.
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

std::string FormatNumber(double value, int digits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";  // also for -0
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, digits);
  if (error != std::errc{}) return "0";
  std::string text(buffer, end);
  for (char& c : text) {
    if (c == 'e') c = 'E';
  }
  return text;
}

}  // namespace fw

extern "C" {

void VariantInit(VARIANT* value) {
  // Zeroing gives VT_EMPTY and null pointers; a null argument is ignored.
  if (value != nullptr) std::memset(value, 0, sizeof(*value));
}

HRESULT VariantClear(VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  // An unknown type is refused before anything is freed, leaving the value as it was.
  if (!fw::IsValidVariantType(value->vt)) return DISP_E_BADVARTYPE;
  // BYREF values own nothing, so only the tag is reset.
  if ((value->vt & VT_BYREF) == 0) {
    if ((value->vt & VT_ARRAY) != 0) {
      // If destroying the array fails, the value keeps its array and the error is returned.
      if (const HRESULT hr = SafeArrayDestroy(value->parray); hr < 0) return hr;
    } else if (value->vt == VT_BSTR) {
      SysFreeString(value->bstrVal);
    } else if (value->vt == VT_UNKNOWN) {
      if (value->punkVal != nullptr) value->punkVal->Release();
    } else if (value->vt == VT_DISPATCH) {
      if (value->pdispVal != nullptr) value->pdispVal->Release();
    }
  }
  VariantInit(value);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  // Copying a VARIANT onto itself does nothing; clearing the destination first would free the
  // source.
  if (destination == source) return S_OK;
  if (!fw::IsValidVariantType(source->vt)) return DISP_E_BADVARTYPE;
  // The copy is made before the destination is cleared, in case the source lives in it.
  VARIANT copy = *source;
  HRESULT hr = S_OK;
  // BYREF copies stay bitwise and share the referenced storage; strings are duplicated by byte
  // length, so embedded zeros survive, and interfaces gain a reference.
  if ((source->vt & VT_BYREF) == 0) {
    if ((source->vt & VT_ARRAY) != 0) {
      hr = fw::SafeArrayCopy(source->parray, &copy.parray);
    } else if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
      copy.bstrVal = fw::BstrFromBytes(source->bstrVal, SysStringByteLen(source->bstrVal));
      if (copy.bstrVal == nullptr) hr = E_OUTOFMEMORY;
    } else if (source->vt == VT_UNKNOWN && source->punkVal != nullptr) {
      source->punkVal->AddRef();
    } else if (source->vt == VT_DISPATCH && source->pdispVal != nullptr) {
      source->pdispVal->AddRef();
    }
  }
  // If clearing fails, a successful copy is released and the destination keeps its old value.
  if (const HRESULT cleared = VariantClear(destination); cleared < 0) {
    if (hr >= 0) VariantClear(&copy);
    return cleared;
  }
  // A failed copy still leaves the destination cleared to VT_EMPTY.
  if (hr < 0) return hr;
  *destination = copy;
  return S_OK;
}

// The flags are not consulted.
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, uint16_t /*flags*/,
                          VARTYPE type) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = fw::Convert(*source, type, result);
  // A failed in-place conversion leaves the source untouched; with a separate destination, a
  // failure leaves that destination cleared.
  if (hr < 0 && destination == source) return hr;
  // The destination is cleared only after the conversion, so it may be the source itself: result
  // already holds values of its own.
  if (const HRESULT cleared = VariantClear(destination); cleared < 0) {
    VariantClear(&result);
    return cleared;
  }
  if (hr < 0) return hr;
  *destination = result;
  return S_OK;
}

}  // extern "C"
