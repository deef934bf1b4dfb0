// The Python extension `framewright`: automation objects of the module, created by ProgID or
// CLSID and driven late-bound through IDispatch.
//
//   import framewright
//   picture = framewright.Dispatch("Tessarine.Framewright")
//   picture.LoadFromFile("photo.png")
//   picture.Quality = 80
//   picture.SaveToFileAsJpeg("photo.jpg")

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include "com_error.h"
#include "dispatch_object.h"
#include "hresult_text.h"
#include "module_location.h"
#include "object_creation.h"
#include "variant_conversion.h"

namespace fw::python {
namespace {

// The modules objects were made by, in the order first used. Only touched with the interpreter
// lock held.
std::vector<const command::ModuleRuntime*> g_modules;

PyObject* Dispatch(PyObject*, PyObject* argument) {
  if (!PyUnicode_Check(argument)) {
    PyErr_SetString(PyExc_TypeError, "Dispatch takes a ProgID or a CLSID (str)");
    return nullptr;
  }
  const char* name = PyUnicode_AsUTF8(argument);
  if (name == nullptr) return nullptr;
  // Creation keeps the interpreter lock: it loads the module and may register it into the
  // private registry (setting FRAMEWRIGHT_REGISTRY for the process), and neither the loader's
  // table nor the environment may change under another thread. Objects are then used without it.
  command::ObjectFactory factory;
  command::CreatedObject created;
  std::string detail;
  HRESULT hr = command::CreateClassFactory(name, FindModuleBesideExtension, factory, detail);
  if (SUCCEEDED(hr)) hr = factory.Create(created, detail);
  if (FAILED(hr)) {
    std::string description = command::HResultText(hr);
    if (!detail.empty()) description += " " + detail;
    return RaiseComError({name, description, hr});
  }
  if (std::find(g_modules.begin(), g_modules.end(), created.module) == g_modules.end()) {
    g_modules.push_back(created.module);
  }
  return WrapDispatch(created.object.get(), *created.module);
}

// Whether every module used says it may be unloaded: no object of it is alive any more.
PyObject* CanUnloadNow(PyObject*, PyObject*) {
  for (const command::ModuleRuntime* module : g_modules) {
    auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(module->handle, "DllCanUnloadNow"));
    if (canUnload == nullptr || canUnload() != S_OK) Py_RETURN_FALSE;
  }
  Py_RETURN_TRUE;
}

// A value taken to a VARIANT of the module and back, as arguments and results are.
PyObject* RoundTrip(PyObject*, PyObject* value) {
  if (g_modules.empty()) {
    PyErr_SetString(PyExc_RuntimeError, "no module is loaded yet: create an object first");
    return nullptr;
  }
  const command::ModuleRuntime& module = *g_modules.front();
  command::ModuleVariant variant(module);
  if (!ToVariant(value, module, *variant.get())) return nullptr;
  return FromVariant(*variant, module);
}

PyMethodDef g_functions[] = {
    {"Dispatch", Dispatch, METH_O,
     "Dispatch(progid_or_clsid) -> DispatchObject\n\n"
     "Creates an object of the class a ProgID (\"Tessarine.Framewright\") or a braced CLSID\n"
     "names, through the module's class factory. A class that is not registered comes from the\n"
     "module beside this extension, registered into a private registry in the cache folder.\n"
     "Raises ComError when the object cannot be made."},
    {"_can_unload_now", CanUnloadNow, METH_NOARGS,
     "True when no object of the modules used is alive (their DllCanUnloadNow)."},
    {"_roundtrip", RoundTrip, METH_O,
     "The value converted to a VARIANT of the module and back, as arguments and results are."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "framewright",
    "Framewright's automation objects, late-bound through IDispatch.\n\n"
    "Dispatch(\"Tessarine.Framewright\") and Dispatch(\"Tessarine.InfoRetriever\") make the\n"
    "objects; attributes are their properties, calls their methods; failures raise ComError.",
    -1,
    g_functions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace fw::python

PyMODINIT_FUNC PyInit_framewright() {
  PyObject* module = PyModule_Create(&fw::python::g_module);
  if (module == nullptr) return nullptr;
  if (!fw::python::AddComError(module) || !fw::python::AddDispatchTypes(module)) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
