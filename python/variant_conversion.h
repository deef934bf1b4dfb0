#pragma once

// Python values as VARIANTs and back:
//   bool -> VT_BOOL, int -> VT_I4 (VT_I8 beyond 32 bits, OverflowError beyond 64), float -> VT_R8,
//   str -> VT_BSTR (UTF-16, characters beyond the BMP as surrogate pairs), None -> VT_EMPTY,
//   bytes (any bytes-like object) -> VT_ARRAY | VT_UI1, a wrapped object -> VT_DISPATCH,
//   a path (os.PathLike) -> VT_BSTR of its os.fspath;
// results the same way back, with VT_I2, VT_UI1 and VT_R4 widened and an interface wrapped.
// Where the member takes text (a BSTR parameter: file names, formats), bytes are a file name in
// the file-system encoding, decoded strictly (TypeError when they are not valid in it).

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "module_runtime.h"

namespace fw::python {

// Fills `variant`, which the module initialised, from `value`. Strings and arrays are made by the
// module's own allocators, so that its VariantClear frees them. False with a Python exception set.
// `declared` is the type the member declares for the parameter, VT_EMPTY when it is not known.
bool ToVariant(PyObject* value, const command::ModuleRuntime& module, VARIANT& variant,
               VARTYPE declared = VT_EMPTY);

// A new reference to the value of `variant` (which keeps its own references), or null with an
// exception set.
PyObject* FromVariant(const VARIANT& variant, const command::ModuleRuntime& module);

// The text of a BSTR the module made; lone surrogates are kept as they are.
PyObject* StringFromBstr(BSTR text, const command::ModuleRuntime& module);

}  // namespace fw::python
