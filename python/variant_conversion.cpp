/*
 * Converts Python values to VARIANTs for arguments and VARIANTs back to Python values for results,
 * allocating strings and arrays with the module's own functions. ToVariant tries path-like values
 * and bytes meant as text first, then bool before int, then the other scalar types, wrappers and
 * buffers. FromVariant maps each VARTYPE it knows to one Python type and raises TypeError for the
 * rest. Strings travel as UTF-16 with surrogatepass in both directions, so lone surrogates survive
 * a round trip.
 */
#include "variant_conversion.h"

#include <cstdint>
#include <cstring>

#include "dispatch_object.h"

namespace fw::python {
namespace {

bool IntegerToVariant(PyObject* value, VARIANT& variant) {
  int overflow = 0;
  // Values that fit in 32 bits become VT_I4 and larger ones VT_I8: 2147483647 stays VT_I4,
  // 2147483648 becomes VT_I8, and 2**63 raises OverflowError.
  const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (overflow != 0) {
    PyErr_SetString(PyExc_OverflowError,
                    "int out of range for a VARIANT: at most 64 bits, signed (VT_I8)");
    return false;
  }
  // -1 is also a valid number, so only a pending error marks failure.
  if (number == -1 && PyErr_Occurred()) return false;
  if (number >= INT32_MIN && number <= INT32_MAX) {
    variant.vt = VT_I4;
    variant.lVal = static_cast<int32_t>(number);
  } else {
    variant.vt = VT_I8;
    variant.llVal = number;
  }
  return true;
}

bool StringToVariant(PyObject* value, const command::ModuleRuntime& module, VARIANT& variant) {
  // surrogatepass: a lone surrogate in the str is one UTF-16 unit, as it would be in the object.
  PyObject* encoded = PyUnicode_AsEncodedString(value, "utf-16-le", "surrogatepass");
  if (encoded == nullptr) return false;
  // Half the byte count is the UTF-16 unit count; a character outside the Basic Multilingual Plane
  // takes two units.
  const Py_ssize_t units = PyBytes_GET_SIZE(encoded) / 2;
  // The BSTR's byte length must fit in 32 bits, so at most UINT32_MAX/2 units are allowed.
  if (static_cast<uint64_t>(units) > UINT32_MAX / 2) {
    Py_DECREF(encoded);
    PyErr_SetString(PyExc_OverflowError, "str too long for a BSTR");
    return false;
  }
  // The bytes are copied out unit by unit: they need not be aligned for char16_t.
  BSTR text = module.sysAllocStringLen(nullptr, static_cast<uint32_t>(units));
  if (text != nullptr) {
    std::memcpy(text, PyBytes_AS_STRING(encoded), static_cast<size_t>(units) * 2);
  }
  Py_DECREF(encoded);
  if (text == nullptr) {
    PyErr_NoMemory();
    return false;
  }
  variant.vt = VT_BSTR;
  variant.bstrVal = text;
  return true;
}

bool BytesToVariant(PyObject* value, const command::ModuleRuntime& module, VARIANT& variant) {
  Py_buffer view;
  // PyBUF_CONTIG_RO accepts any contiguous buffer, read-only or not, such as bytes, bytearray or
  // memoryview.
  if (PyObject_GetBuffer(value, &view, PyBUF_CONTIG_RO) != 0) return false;
  bool done = false;
  // SafeArrayCreateVector takes the element count as a ULONG, hence the 32-bit limit.
  if (static_cast<uint64_t>(view.len) > UINT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "bytes too long for a SAFEARRAY");
  } else if (SAFEARRAY* array =
                 module.safeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(view.len));
             array == nullptr) {
    PyErr_NoMemory();
  } else {
    void* data = nullptr;
    if (FAILED(module.safeArrayAccessData(array, &data))) {
      // Cleared by the caller's VariantClear like any other array.
      variant.vt = VT_ARRAY | VT_UI1;
      variant.parray = array;
      PyErr_SetString(PyExc_MemoryError, "cannot fill a SAFEARRAY");
    } else {
      // An empty buffer copies nothing.
      if (view.len > 0) std::memcpy(data, view.buf, static_cast<size_t>(view.len));
      module.safeArrayUnaccessData(array);
      variant.vt = VT_ARRAY | VT_UI1;
      variant.parray = array;
      done = true;
    }
  }
  PyBuffer_Release(&view);
  return done;
}

PyObject* BytesFromArray(SAFEARRAY* array, const command::ModuleRuntime& module) {
  // A null array reads as empty bytes.
  if (array == nullptr) return PyBytes_FromStringAndSize(nullptr, 0);
  if (array->cDims != 1 || array->cbElements != 1) {
    PyErr_SetString(PyExc_TypeError, "a byte array of more than one dimension");
    return nullptr;
  }
  void* data = nullptr;
  if (FAILED(module.safeArrayAccessData(array, &data))) {
    PyErr_SetString(PyExc_RuntimeError, "cannot read a SAFEARRAY");
    return nullptr;
  }
  // The count comes from the single bound's cElements; its lower bound does not change it.
  const ULONG count = array->rgsabound[0].cElements;
  PyObject* bytes = PyBytes_FromStringAndSize(static_cast<const char*>(data), count);
  module.safeArrayUnaccessData(array);
  return bytes;
}

PyObject* InterfaceResult(IUnknown* object, const command::ModuleRuntime& module) {
  // A null interface becomes None.
  if (object == nullptr) Py_RETURN_NONE;
  IDispatch* dispatch = nullptr;
  // A VT_UNKNOWN result is asked for IDispatch, since a wrapper only holds IDispatch.
  if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) ||
      dispatch == nullptr) {
    PyErr_SetString(PyExc_TypeError, "the object returned has no IDispatch");
    return nullptr;
  }
  PyObject* wrapped = WrapDispatch(dispatch, module);
  // WrapDispatch took its own reference, so the one from QueryInterface is released here.
  dispatch->Release();
  return wrapped;
}

// A path's text: bytes decoded strictly in the file-system encoding, as os.fsdecode would, but
// refusing what it would smuggle through as lone surrogates (no file of that name can be
// opened). A new reference, or null with TypeError set.
PyObject* PathText(PyObject* bytes) {
  // "strict" makes undecodable bytes fail instead of becoming surrogates; the UnicodeDecodeError
  // is then replaced by TypeError.
  PyObject* text = PyUnicode_Decode(PyBytes_AS_STRING(bytes), PyBytes_GET_SIZE(bytes),
                                    Py_FileSystemDefaultEncoding, "strict");
  if (text == nullptr) {
    PyErr_Format(PyExc_TypeError, "a file name in bytes must be valid %s; pass it as str instead",
                 Py_FileSystemDefaultEncoding);
  }
  return text;
}

// The text of an os.PathLike object (its os.fspath), or of bytes where the member takes text:
// a new reference, Py_None (a borrowed marker) when the value is neither, null with an error.
PyObject* TextOfPath(PyObject* value, VARTYPE declared) {
  // bytes become text only when the parameter is declared VT_BSTR; otherwise they fall through to
  // the buffer branch and become a byte array.
  if (PyBytes_Check(value)) return declared == VT_BSTR ? PathText(value) : Py_None;
  // A str is left to StringToVariant; any other object counts as a path only when it has
  // __fspath__.
  if (PyUnicode_Check(value) || !PyObject_HasAttrString(value, "__fspath__")) return Py_None;
  PyObject* path = PyOS_FSPath(value);
  // os.fspath may return a str, used as it is, or bytes, decoded by PathText.
  if (path == nullptr || PyUnicode_Check(path)) return path;
  PyObject* text = PathText(path);
  Py_DECREF(path);
  return text;
}

}  // namespace

bool ToVariant(PyObject* value, const command::ModuleRuntime& module, VARIANT& variant,
               VARTYPE declared) {
  // Py_None here only means "not a path"; the Python value None is handled further down.
  if (PyObject* text = TextOfPath(value, declared); text != Py_None) {
    if (text == nullptr) return false;
    const bool converted = StringToVariant(text, module, variant);
    Py_DECREF(text);
    return converted;
  }
  // bool first: it is an int to Python.
  if (PyBool_Check(value)) {
    variant.vt = VT_BOOL;
    variant.boolVal = value == Py_True ? VARIANT_TRUE : VARIANT_FALSE;
    return true;
  }
  if (PyLong_Check(value)) return IntegerToVariant(value, variant);
  if (PyFloat_Check(value)) {
    variant.vt = VT_R8;
    variant.dblVal = PyFloat_AS_DOUBLE(value);
    return true;
  }
  if (PyUnicode_Check(value)) return StringToVariant(value, module, variant);
  if (value == Py_None) {
    variant.vt = VT_EMPTY;
    return true;
  }
  // A wrapper's interface is passed with a reference added, which clearing the VARIANT releases.
  if (IDispatch* object = DispatchOf(value); object != nullptr) {
    object->AddRef();
    variant.vt = VT_DISPATCH;
    variant.pdispVal = object;
    return true;
  }
  // Buffers are tried last, after str and after bytes taken as text.
  if (PyObject_CheckBuffer(value)) return BytesToVariant(value, module, variant);
  PyErr_Format(PyExc_TypeError,
               "%.200s cannot be passed to an automation object (use bool, int, float, str, "
               "a path, None, bytes or an object of this module)",
               Py_TYPE(value)->tp_name);
  return false;
}

PyObject* FromVariant(const VARIANT& variant, const command::ModuleRuntime& module) {
  switch (variant.vt) {
    case VT_EMPTY:
    case VT_NULL:
      Py_RETURN_NONE;
    case VT_BOOL:
      // Any nonzero VARIANT_BOOL is True, not only VARIANT_TRUE.
      return PyBool_FromLong(variant.boolVal != VARIANT_FALSE);
    case VT_I2:
      return PyLong_FromLong(variant.iVal);
    case VT_I4:
    case VT_INT:
      return PyLong_FromLong(variant.lVal);
    case VT_I8:
      return PyLong_FromLongLong(variant.llVal);
    case VT_UI1:
      // VT_UI1 is unsigned, so 255 comes back as 255.
      return PyLong_FromLong(variant.bVal);
    case VT_ERROR:
      // An SCODE comes back as its unsigned 32-bit value, the same form ComError.hresult uses.
      return PyLong_FromUnsignedLong(static_cast<uint32_t>(variant.scode));
    case VT_R4:
      return PyFloat_FromDouble(variant.fltVal);
    case VT_R8:
      return PyFloat_FromDouble(variant.dblVal);
    case VT_BSTR:
      return StringFromBstr(variant.bstrVal, module);
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // One member serves both cases because pdispVal and punkVal share the union's storage.
      return InterfaceResult(variant.punkVal, module);
    case VT_ARRAY | VT_UI1:
      return BytesFromArray(variant.parray, module);
    default:
      PyErr_Format(PyExc_TypeError,
                   "the object returned a VARIANT of type 0x%04X, which has no "
                   "Python value here",
                   static_cast<unsigned>(variant.vt));
      return nullptr;
  }
}

PyObject* StringFromBstr(BSTR text, const command::ModuleRuntime& module) {
  // A null BSTR is the empty string.
  if (text == nullptr) return PyUnicode_FromStringAndSize(nullptr, 0);
  // The length comes from sysStringLen, not from a terminator, so embedded zero units are kept.
  const uint32_t units = module.sysStringLen(text);
  // With -1 the data is read as little-endian, and a byte order mark at the start is kept as a
  // character rather than consumed.
  int order = -1;  // little-endian, no byte order mark expected
  return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text),
                               static_cast<Py_ssize_t>(units) * 2, "surrogatepass", &order);
}

}  // namespace fw::python
