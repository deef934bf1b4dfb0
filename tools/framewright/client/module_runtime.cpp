/*
 * Loads a module with dlopen at most once per path string and resolves its runtime entries from
 * that one instance into a ModuleRuntime kept until the process exits. A module-owned BSTR is
 * turned into UTF-8 using that module's own length function. A failed load is not cached, so a
 * later call with the same path tries again.
 */
#include "module_runtime.h"

#include <dlfcn.h>

#include <map>
#include <memory>

#include "core/utf.h"

namespace fw::command {
namespace {

// Stores the symbol, null when absent, and appends its name to the comma-separated `missing` list.
// One pass over all twelve entries therefore names every absent one at once, e.g. "SysStringLen,
// VariantInit".
template <typename Function>
bool Resolve(void* handle, Function& function, const char* name, std::string& missing) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  if (function == nullptr) {
    if (!missing.empty()) missing += ", ";
    missing += name;
  }
  return function != nullptr;
}

}  // namespace

const ModuleRuntime* LoadModule(const std::string& path, std::string& problem) {
  // Entries are never erased, so each returned pointer stays valid until exit and the same path
  // string always yields the same ModuleRuntime.
  static std::map<std::string, std::unique_ptr<ModuleRuntime>> loaded;
  if (const auto found = loaded.find(path); found != loaded.end()) return found->second.get();

  // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps the
  // module's symbols out of the global namespace, so they are reached only through dlsym.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    // dlerror may return null, so a plain message naming the path takes its place.
    problem = why != nullptr ? why : "cannot load " + path;
    return nullptr;
  }
  auto module = std::make_unique<ModuleRuntime>();
  module->path = path;
  module->handle = handle;
  std::string missing;
  Resolve(handle, module->getClassObject, "DllGetClassObject", missing);
  Resolve(handle, module->registerServer, "DllRegisterServer", missing);
  Resolve(handle, module->unregisterServer, "DllUnregisterServer", missing);
  Resolve(handle, module->sysAllocStringLen, "SysAllocStringLen", missing);
  Resolve(handle, module->sysFreeString, "SysFreeString", missing);
  Resolve(handle, module->sysStringLen, "SysStringLen", missing);
  Resolve(handle, module->variantInit, "VariantInit", missing);
  Resolve(handle, module->variantClear, "VariantClear", missing);
  Resolve(handle, module->getErrorInfo, "GetErrorInfo", missing);
  Resolve(handle, module->safeArrayCreateVector, "SafeArrayCreateVector", missing);
  Resolve(handle, module->safeArrayAccessData, "SafeArrayAccessData", missing);
  Resolve(handle, module->safeArrayUnaccessData, "SafeArrayUnaccessData", missing);
  if (!missing.empty()) {
    // The handle stays open: unloading a library whose constructors ran is not worth the risk
    // for a command that is about to stop.
    problem = path + " is not a Framewright module (it lacks " + missing + ")";
    return nullptr;
  }
  // The map owns the ModuleRuntime through its unique_ptr; the caller gets a non-owning pointer.
  return loaded.emplace(path, std::move(module)).first->second.get();
}

std::string ModuleString::Utf8() const {
  // A null BSTR gives empty text without calling into the module.
  if (m_value == nullptr) return {};
  // The length comes from SysStringLen rather than a scan for a terminator, so embedded NUL
  // characters are kept.
  return Utf8FromUtf16(std::u16string_view(m_value, m_module.sysStringLen(m_value)));
}

}  // namespace fw::command
