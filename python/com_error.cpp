#include "com_error.h"

namespace fw::python {
namespace {

PyObject* g_comError = nullptr;

constexpr const char* kDoc =
    "A failed creation or call of an automation object.\n\n"
    "hresult: the failure code as an unsigned 32-bit number, as printed in hexadecimal\n"
    "  (0xE0000201 == 3758096897; pywin32 shows the same code signed, hresult - 2**32).\n"
    "source: who reported it (the object's ProgID, or the member that failed).\n"
    "description: what went wrong, in the object's words.\n"
    "str(error) is \"source: description (0xXXXXXXXX)\", the line framewright run prints.";

// Text from the runtime is UTF-8 made from UTF-16; a lone surrogate in it must not turn the
// error into a different one.
PyObject* Text(const std::string& text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

bool SetText(PyObject* error, const char* name, const std::string& text) {
  PyObject* value = Text(text);
  if (value == nullptr) return false;
  const int status = PyObject_SetAttrString(error, name, value);
  Py_DECREF(value);
  return status == 0;
}

}  // namespace

bool AddComError(PyObject* module) {
  PyObject* defaults =
      Py_BuildValue("{s:i,s:s,s:s}", "hresult", 0, "source", "", "description", "");
  if (defaults == nullptr) return false;
  g_comError = PyErr_NewExceptionWithDoc("framewright.ComError", kDoc, PyExc_Exception, defaults);
  Py_DECREF(defaults);
  if (g_comError == nullptr) return false;
  Py_INCREF(g_comError);
  if (PyModule_AddObject(module, "ComError", g_comError) != 0) {
    Py_DECREF(g_comError);
    return false;
  }
  return true;
}

PyObject* RaiseComError(const command::Failure& failure) {
  PyObject* message = Text(command::FailureMessage(failure));
  if (message == nullptr) return nullptr;
  PyObject* error = PyObject_CallOneArg(g_comError, message);
  Py_DECREF(message);
  if (error == nullptr) return nullptr;
  PyObject* code = PyLong_FromUnsignedLong(static_cast<uint32_t>(failure.code));
  const bool set = code != nullptr && PyObject_SetAttrString(error, "hresult", code) == 0 &&
                   SetText(error, "source", failure.source) &&
                   SetText(error, "description", failure.description);
  Py_XDECREF(code);
  if (set) PyErr_SetObject(g_comError, error);
  Py_DECREF(error);
  return nullptr;
}

}  // namespace fw::python
