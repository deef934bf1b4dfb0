/*
 * Defines the two exception classes raised for failed automation calls and turns a
 * command::Failure into a raised instance of one of them. AddComError must run during module
 * initialisation before RaiseComError is used, because RaiseComError reads the class pointers it
 * stores in g_comError and g_unknownName. A raised error gets its message as its single
 * constructor argument and hresult, source and description as instance attributes. The class-level
 * defaults cover instances that never get their own attributes.
 */
#include "com_error.h"

#include <cstring>

namespace fw::python {
namespace {

// Set by AddComError and then kept for the process, since AddClass holds one reference of its own
// beside the module's.
PyObject* g_comError = nullptr;
// Derives from both g_comError and AttributeError; RaiseComError chooses it only for
// DISP_E_UNKNOWNNAME.
PyObject* g_unknownName = nullptr;

constexpr const char* kDoc =
    "A failed creation or call of an automation object.\n\n"
    "hresult: the failure code as an unsigned 32-bit number, as printed in hexadecimal\n"
    "  (0xE0000201 == 3758096897; pywin32 shows the same code signed, hresult - 2**32).\n"
    "source: who reported it (the object's ProgID, or the member that failed).\n"
    "description: what went wrong, in the object's words.\n"
    "str(error) is \"source: description (0xXXXXXXXX)\", the line framewright run prints.";

constexpr const char* kUnknownNameDoc =
    "The object has no member of that name (DISP_E_UNKNOWNNAME): a ComError that is also an\n"
    "AttributeError, so hasattr() answers False and getattr() with a default returns it.";

// Adds a new class to the module under `name` (after "framewright."); false with an error set.
bool AddClass(PyObject* module, const char* qualified, const char* doc, PyObject* bases,
              PyObject* dictionary, PyObject*& created) {
  // `dictionary` becomes the class namespace, so its entries act as class attributes; null leaves
  // the class with only what it inherits.
  created = PyErr_NewExceptionWithDoc(qualified, doc, bases, dictionary);
  if (created == nullptr) return false;
  Py_INCREF(created);  // one reference for the module, one kept here
  // The attribute name is the part of `qualified` after the prefix, so `qualified` must start with
  // "framewright."; for example "framewright.ComError" is added to the module as ComError.
  if (PyModule_AddObject(module, qualified + std::strlen("framewright."), created) != 0) {
    Py_DECREF(created);
    return false;
  }
  return true;
}

// Text from the runtime is UTF-8 made from UTF-16; a lone surrogate in it must not turn the
// error into a different one.
PyObject* Text(const std::string& text) {
  // "replace" turns bytes that are not valid UTF-8 into U+FFFD, so malformed text still decodes
  // instead of raising.
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// Sets attribute `name` of `error` to the decoded `text`; false with a Python error set when
// decoding or setting fails.
bool SetText(PyObject* error, const char* name, const std::string& text) {
  PyObject* value = Text(text);
  if (value == nullptr) return false;
  const int status = PyObject_SetAttrString(error, name, value);
  Py_DECREF(value);
  return status == 0;
}

}  // namespace

bool AddComError(PyObject* module) {
  // These become class attributes: hresult 0 and empty source and description for any instance
  // that never gets its own, such as one raised from Python.
  PyObject* defaults =
      Py_BuildValue("{s:i,s:s,s:s}", "hresult", 0, "source", "", "description", "");
  if (defaults == nullptr) return false;
  const bool added =
      AddClass(module, "framewright.ComError", kDoc, PyExc_Exception, defaults, g_comError);
  Py_DECREF(defaults);
  if (!added) return false;
  // ComError comes first in the bases, so `except ComError` still catches UnknownNameError, and
  // AttributeError second.
  PyObject* bases = PyTuple_Pack(2, g_comError, PyExc_AttributeError);
  if (bases == nullptr) return false;
  const bool unknown = AddClass(module, "framewright.UnknownNameError", kUnknownNameDoc, bases,
                                nullptr, g_unknownName);
  Py_DECREF(bases);
  return unknown;
}

PyObject* RaiseComError(const command::Failure& failure) {
  PyObject* message = Text(command::FailureMessage(failure));
  if (message == nullptr) return nullptr;
  // Only the exact code DISP_E_UNKNOWNNAME selects the AttributeError subclass; every other
  // failure raises plain ComError.
  PyObject* type = failure.code == DISP_E_UNKNOWNNAME ? g_unknownName : g_comError;
  PyObject* error = PyObject_CallOneArg(type, message);
  Py_DECREF(message);
  if (error == nullptr) return nullptr;
  // The cast makes the attribute the unsigned 32-bit value of the HRESULT, never a negative int.
  PyObject* code = PyLong_FromUnsignedLong(static_cast<uint32_t>(failure.code));
  // The && chain stops at the first failed step, leaving that step's Python error as the one set,
  // and the half-built error is then dropped.
  const bool set = code != nullptr && PyObject_SetAttrString(error, "hresult", code) == 0 &&
                   SetText(error, "source", failure.source) &&
                   SetText(error, "description", failure.description);
  Py_XDECREF(code);
  // The error is raised only when all three attributes were set.
  if (set) PyErr_SetObject(type, error);
  Py_DECREF(error);
  // Null in every case, whether the ComError or an error from building it is pending, so callers
  // can return it directly.
  return nullptr;
}

}  // namespace fw::python
