#pragma once

// The module the command drives, loaded with dlopen, and the runtime functions of that very
// module instance.
//
// The automation runtime (BSTR, VARIANT, SAFEARRAY, error information) lives inside the module,
// and error information is kept per thread inside it: a second copy of the runtime in the
// command would neither see the object's errors nor be the allocator of its strings. Which file
// the module is comes from the registry at run time, so the command is not linked against the
// module either (that could load a second module instance beside the registered one): it calls
// the runtime only through the functions resolved here from the module that made the object.

#include <string>

#include "framewright/framewright.h"

namespace fw::command {

struct ModuleRuntime {
  std::string path;  // the absolute path it was loaded from
  void* handle = nullptr;
  decltype(&DllGetClassObject) getClassObject = nullptr;
  decltype(&DllRegisterServer) registerServer = nullptr;
  decltype(&DllUnregisterServer) unregisterServer = nullptr;
  decltype(&SysAllocStringLen) sysAllocStringLen = nullptr;
  decltype(&SysFreeString) sysFreeString = nullptr;
  decltype(&SysStringLen) sysStringLen = nullptr;
  decltype(&VariantInit) variantInit = nullptr;
  decltype(&VariantClear) variantClear = nullptr;
  decltype(&GetErrorInfo) getErrorInfo = nullptr;
  decltype(&SafeArrayCreateVector) safeArrayCreateVector = nullptr;
  decltype(&SafeArrayAccessData) safeArrayAccessData = nullptr;
  decltype(&SafeArrayUnaccessData) safeArrayUnaccessData = nullptr;
};

// Loads the module at an absolute path and resolves its entries. A module stays loaded for the
// life of the process (objects and strings it handed out may be anywhere), and loading the same
// file again gives the same instance. Null, with `problem` saying why, when the file does not
// load or lacks one of the entries.
const ModuleRuntime* LoadModule(const std::string& path, std::string& problem);

// A BSTR made or handed out by the module, freed by it.
class ModuleString {
 public:
  explicit ModuleString(const ModuleRuntime& module, BSTR owned = nullptr)
      : m_module(module), m_value(owned) {}
  ModuleString(const ModuleString&) = delete;
  ModuleString& operator=(const ModuleString&) = delete;
  ~ModuleString() { m_module.sysFreeString(m_value); }

  BSTR get() const { return m_value; }
  BSTR* out() {
    m_module.sysFreeString(m_value);
    m_value = nullptr;
    return &m_value;
  }
  // The text as UTF-8; empty for null.
  std::string Utf8() const;

 private:
  const ModuleRuntime& m_module;
  BSTR m_value;
};

// A VARIANT cleared by the module.
class ModuleVariant {
 public:
  explicit ModuleVariant(const ModuleRuntime& module) : m_module(module) {
    m_module.variantInit(&m_value);
  }
  ModuleVariant(const ModuleVariant&) = delete;
  ModuleVariant& operator=(const ModuleVariant&) = delete;
  ~ModuleVariant() { m_module.variantClear(&m_value); }

  VARIANT* get() { return &m_value; }
  const VARIANT& operator*() const { return m_value; }

 private:
  const ModuleRuntime& m_module;
  VARIANT m_value;
};

}  // namespace fw::command
