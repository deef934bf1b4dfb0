/*
 * Writes and removes the registry entries of classes and type libraries, and creates objects from
 * those entries. To create an object, the class's module file is looked up in the registry, loaded
 * with dlopen, and its DllGetClassObject is asked for a class factory. Loaded modules live in a
 * process-wide map guarded by a mutex, both reached through function-local statics allocated once.
 * Creation by ProgID resolves the CLSID first and then takes the same path as creation by CLSID.
 * Registration validates its names, clears the old tree and gathers every write through All, so
 * the first failure is the one reported.
 */
#include "automation/creation.h"

#include <dlfcn.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "automation/guid.h"
#include "automation/prog_id.h"

namespace fw {
namespace {

using GetClassObjectFunction = HRESULT (*)(const CLSID&, const IID&, void**);

// Modules are never unloaded: objects, class objects and error information they handed out
// may be held anywhere in the process, and nothing tracks them all. One handle per path keeps
// the map small however often a class is created. Deliberately never destroyed, so that a
// creation from another static destructor at exit still finds it.
std::mutex& ModuleMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::map<std::string, void*>& LoadedModules() {
  static auto* modules = new std::map<std::string, void*>;
  return *modules;
}

// Lookup and dlopen happen under one lock, so two threads loading the same path store a single
// handle; a failed dlopen is not remembered and is tried again on the next call.
void* LoadModule(const std::string& path) {
  const std::lock_guard<std::mutex> guard(ModuleMutex());
  auto& modules = LoadedModules();
  if (const auto found = modules.find(path); found != modules.end()) return found->second;
  // RTLD_NOW resolves every symbol at load, so a module with missing dependencies fails here
  // rather than during a later call. RTLD_LOCAL keeps its symbols out of the global namespace, so
  // several modules can each export DllGetClassObject.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) modules.emplace(path, handle);
  return handle;
}

// A ProgID or version is one key name: a '\' in it would reach into some other key.
bool IsKeyName(const char* name) {
  // "Word.Application" passes; null, "" and "A\B" are rejected.
  return name != nullptr && *name != '\0' && std::strchr(name, '\\') == nullptr;
}

// The first failure of a set of changes; the caller's Update then writes none of them.
HRESULT All(std::initializer_list<HRESULT> results) {
  for (const HRESULT hr : results) {
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// True unless the ProgID's CLSID entry names some other class.
bool NamesClass(const Registry& registry, const char* progId, const CLSID& clsid) {
  const std::string key = std::string(progId) + "\\CLSID";
  const auto value = registry.GetValue(key, "");
  // A missing default value counts as naming this class only when the <ProgID>\CLSID key is absent
  // altogether; a key that exists without a value, or with text that does not parse as a GUID,
  // keeps the ProgID.
  if (!value) return !registry.KeyExists(key);
  GUID named{};
  return GuidFromString(*value, named) && named == clsid;
}

}  // namespace

HRESULT ModuleOfClass(const Registry& registry, const CLSID& clsid, std::string& path) {
  const auto value = registry.GetValue("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", "");
  // An empty value is treated like a missing one.
  if (!value || value->empty()) return REGDB_E_CLASSNOTREG;
  // Registration always writes the full path. A relative one would depend on the host's current
  // folder and a bare name on the loader's search path, neither of which is what was registered.
  if (value->front() != '/') return CO_E_DLLNOTFOUND;
  path = *value;
  return S_OK;
}

HRESULT CreateInstanceFromRegistry(const Registry& registry, const CLSID& clsid, const IID& iid,
                                   void** out) try {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::string path;
  if (const HRESULT hr = ModuleOfClass(registry, clsid, path); FAILED(hr)) return hr;
  void* module = LoadModule(path);
  if (module == nullptr) return CO_E_DLLNOTFOUND;
  const auto getClassObject =
      reinterpret_cast<GetClassObjectFunction>(dlsym(module, "DllGetClassObject"));
  if (getClassObject == nullptr) return CO_E_ERRORINDLL;
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // A module that reports success but stores no factory would otherwise be dereferenced.
  if (factory == nullptr) return E_UNEXPECTED;
  hr = factory->CreateInstance(nullptr, iid, out);
  // The one factory reference obtained from DllGetClassObject is dropped on success and failure
  // alike.
  factory->Release();
  // Clears *out even when the module wrote to it before failing.
  if (FAILED(hr)) *out = nullptr;
  return hr;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT CreateInstanceByProgID(const Registry& registry, const char* progId, const IID& iid,
                               void** out) try {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (progId == nullptr) return E_INVALIDARG;
  CLSID clsid{};
  const HRESULT hr = ClsidFromProgId(registry, progId, clsid);
  if (FAILED(hr)) return hr;
  return CreateInstanceFromRegistry(registry, clsid, iid, out);
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT CreateInstanceByProgID(const char* progId, const IID& iid, void** out) try {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // A fresh Registry is loaded from the default path on each call, so entries written since the
  // previous call are seen.
  Registry registry;
  const HRESULT hr = registry.Load(Registry::DefaultPath());
  if (FAILED(hr)) return hr;
  return CreateInstanceByProgID(registry, progId, iid, out);
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT RegisterClass(Registry& registry, const ClassRegistration& entry,
                      const std::string& modulePath) try {
  if (!IsKeyName(entry.progId) || !IsKeyName(entry.versionIndependentProgId) ||
      entry.description == nullptr || entry.threadingModel == nullptr || modulePath.empty()) {
    return E_INVALIDARG;
  }
  const std::string clsid = GuidToString(entry.clsid);
  const std::string progId = entry.progId;
  const std::string independent = entry.versionIndependentProgId;
  const std::string classKey = "CLSID\\" + clsid;
  const HRESULT cleared = registry.DeleteTree(classKey);
  // A failure to clear returns before any value is written.
  if (FAILED(cleared)) return cleared;
  // Every element of the braced list is evaluated, in order, before All sees it, so every SetValue
  // and CreateKey runs; All only reports the first failed result.
  return All({
      registry.SetValue(progId, "", entry.description),
      registry.SetValue(progId + "\\CLSID", "", clsid),
      registry.SetValue(independent, "", entry.description),
      registry.SetValue(independent + "\\CLSID", "", clsid),
      registry.SetValue(independent + "\\CurVer", "", progId),
      registry.SetValue(classKey, "", entry.description),
      registry.SetValue(classKey + "\\ProgID", "", progId),
      registry.SetValue(classKey + "\\VersionIndependentProgID", "", independent),
      registry.CreateKey(classKey + "\\Programmable"),
      registry.SetValue(classKey + "\\InprocServer32", "", modulePath),
      registry.SetValue(classKey + "\\InprocServer32", "ThreadingModel", entry.threadingModel),
      registry.SetValue(classKey + "\\TypeLib", "", GuidToString(entry.typeLib)),
  });
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT UnregisterClass(Registry& registry, const ClassRegistration& entry) try {
  if (!IsKeyName(entry.progId) || !IsKeyName(entry.versionIndependentProgId)) {
    return E_INVALIDARG;
  }
  for (const char* progId : {entry.progId, entry.versionIndependentProgId}) {
    // If <VIProgID>\CLSID now holds another GUID, NamesClass gives false and that key stays.
    if (NamesClass(registry, progId, entry.clsid)) registry.DeleteTree(progId);
  }
  registry.DeleteTree("CLSID\\" + GuidToString(entry.clsid));
  return S_OK;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT RegisterTypeLib(Registry& registry, const GUID& libid, const char* version,
                        const char* helpString, const std::string& modulePath,
                        const std::string& helpDir) try {
  if (!IsKeyName(version) || helpString == nullptr || modulePath.empty()) return E_INVALIDARG;
  // For version "1.0" the key is TypeLib\{libid}\1.0; IsKeyName has rejected any version with a
  // backslash, so the key sits exactly one level below the library key.
  const std::string versionKey = "TypeLib\\" + GuidToString(libid) + "\\" + version;
  const HRESULT cleared = registry.DeleteTree(versionKey);
  if (FAILED(cleared)) return cleared;
  return All({
      registry.SetValue(versionKey, "", helpString),
      registry.SetValue(versionKey + "\\0\\linux64", "", modulePath),
      registry.SetValue(versionKey + "\\FLAGS", "", "0"),
      registry.SetValue(versionKey + "\\HELPDIR", "", helpDir),
  });
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT UnregisterTypeLib(Registry& registry, const GUID& libid, const char* version) try {
  if (!IsKeyName(version)) return E_INVALIDARG;
  const std::string libraryKey = "TypeLib\\" + GuidToString(libid);
  registry.DeleteTree(libraryKey + "\\" + version);
  // A version still present, such as 2.0 beside a removed 1.0, keeps the library key; the
  // KeyExists test skips the deletion when the library was never registered.
  if (registry.KeyExists(libraryKey) && registry.ListSubkeys(libraryKey).empty()) {
    registry.DeleteTree(libraryKey);
  }
  return S_OK;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

}  // namespace fw
