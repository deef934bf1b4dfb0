#pragma once

// framewright.ComError: a failed creation or call, with the HRESULT and the object's own source
// and description, as `framewright run` prints them; and framewright.UnknownNameError, the
// ComError of a name the object does not have, which is also an AttributeError (as other
// automation clients for Python raise), so that hasattr and getattr with a default work.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "dispatch_client.h"

namespace fw::python {

// Adds the classes to the module; false with an exception set.
bool AddComError(PyObject* module);

// Raises ComError for `failure` (UnknownNameError for DISP_E_UNKNOWNNAME); returns null, for the
// caller to return.
PyObject* RaiseComError(const command::Failure& failure);

}  // namespace fw::python
