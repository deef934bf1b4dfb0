#pragma once

// framewright.ComError: a failed creation or call, with the HRESULT and the object's own source
// and description, as `framewright run` prints them.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "dispatch_client.h"

namespace fw::python {

// Adds the class to the module; false with an exception set.
bool AddComError(PyObject* module);

// Raises ComError for `failure`; returns null, for the caller to return.
PyObject* RaiseComError(const command::Failure& failure);

}  // namespace fw::python
