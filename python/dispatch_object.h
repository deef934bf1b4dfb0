#pragma once

// framewright.DispatchObject: an automation object driven late-bound, by name. Attribute reads
// are property gets (or a bound method, for a method), attribute writes property puts, and a
// bound method's call invokes it with positional arguments. Names are resolved with
// GetIDsOfNames once per object and kept.
//
// Every call into the object runs without the interpreter lock, so threads work on their own
// objects in parallel; calls on one object from several threads take turns (the classes are
// apartment-threaded: an object is not made to be entered twice at once).

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "module_runtime.h"

namespace fw::python {

// Adds DispatchObject and BoundMethod to the module; false with an exception set.
bool AddDispatchTypes(PyObject* module);

// A new wrapper holding its own reference to `object` (made by `module`); null with an
// exception set.
PyObject* WrapDispatch(IDispatch* object, const command::ModuleRuntime& module);

// The interface a wrapper holds (no reference added), or null when `value` is no wrapper.
IDispatch* DispatchOf(PyObject* value);

}  // namespace fw::python
