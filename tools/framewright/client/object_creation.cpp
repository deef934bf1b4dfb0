#include "object_creation.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "automation/creation.h"
#include "automation/guid.h"
#include "automation/prog_id.h"
#include "automation/registry.h"
#include "core/file_io.h"
#include "hresult_text.h"
#include "usage.h"

namespace fw::command {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

HRESULT FactoryOf(const ModuleRuntime& module, const CLSID& clsid, ObjectFactory& made) {
  ComPtr<IClassFactory> factory;
  const HRESULT hr = module.getClassObject(clsid, IID_IClassFactory, factory.out_void());
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;
  made.factory = std::move(factory);
  made.module = &module;
  return S_OK;
}

// `clsid` is the class when the client named it by CLSID, null for a ProgID.
HRESULT SideBySideFactory(const std::string& progId, const CLSID* named, ModuleFinder findModule,
                          HRESULT notRegistered, ObjectFactory& made, std::string& detail) {
  std::vector<std::string> searched;
  const std::string modulePath = findModule(&searched);
  if (modulePath.empty()) {
    detail = progId + " is not registered, and there is no module beside the command (looked in";
    for (const std::string& folder : searched) detail += " " + folder;
    detail += ")";
    return notRegistered;
  }
  const std::string registryPath = PrivateRegistryPath();
  if (registryPath.empty()) {
    detail = progId + " is not registered, and there is no cache folder for a private registry";
    return notRegistered;
  }
  // The module reads the registry location on every call, so from here on it registers into,
  // and later finds its type library in, the private registry.
  setenv("FRAMEWRIGHT_REGISTRY", registryPath.c_str(), 1);
  const ModuleRuntime* module = LoadModule(modulePath, detail);
  if (module == nullptr) return CO_E_DLLNOTFOUND;
  HRESULT hr = module->registerServer();
  if (FAILED(hr)) {
    detail = "cannot register " + modulePath + " in " + registryPath;
    return hr;
  }
  Registry registry;
  hr = registry.Load(registryPath, &detail);
  if (FAILED(hr)) return hr;
  CLSID clsid = named != nullptr ? *named : CLSID{};
  if (named == nullptr) hr = ClsidFromProgId(registry, progId, clsid);
  if (FAILED(hr)) {
    detail = progId + " is neither registered nor a class of " + modulePath;
    return hr;
  }
  // The class is made by the module just registered, not by whatever the private registry names
  // by now: a command of another build folder may have registered its own module there since.
  hr = FactoryOf(*module, clsid, made);
  made.sideBySide = SUCCEEDED(hr);
  return hr;
}

HRESULT FactoryOfName(const std::string& name, bool clsidAllowed, ModuleFinder findModule,
                      ObjectFactory& made, std::string& detail) {
  made = ObjectFactory{};
  const std::string registryPath = Registry::DefaultPath();
  Registry registry;
  if (!registryPath.empty()) {
    if (const HRESULT hr = registry.Load(registryPath, &detail); FAILED(hr)) {
      detail = registryPath + ": " + detail;
      return hr;
    }
  }
  CLSID clsid{};
  const bool byClsid = clsidAllowed && GuidFromString(name, clsid);
  HRESULT hr = byClsid ? S_OK : ClsidFromProgId(registry, name, clsid);
  std::string modulePath;
  if (SUCCEEDED(hr)) hr = ModuleOfClass(registry, clsid, modulePath);
  // Only a ProgID the registry does not know falls back; a registration that names a module
  // which is gone is the user's to repair, and taking another module would hide it.
  if (hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG) {
    return SideBySideFactory(name, byClsid ? &clsid : nullptr, findModule, hr, made, detail);
  }
  if (FAILED(hr)) {
    detail = "the module registered for " + name + " is not an absolute path";
    return hr;
  }
  const ModuleRuntime* module = LoadModule(modulePath, detail);
  if (module == nullptr) return CO_E_DLLNOTFOUND;
  return FactoryOf(*module, clsid, made);
}

}  // namespace

HRESULT ObjectFactory::Create(CreatedObject& created, std::string& detail) const {
  created = CreatedObject{};
  const HRESULT hr = factory->CreateInstance(nullptr, IID_IDispatch, created.object.out_void());
  if (FAILED(hr)) {
    created.object.reset();
    ComPtr<IErrorInfo> info;
    if (module->getErrorInfo(0, info.out()) == S_OK && info) {
      ModuleString description(*module);
      if (SUCCEEDED(info->GetDescription(description.out()))) detail = description.Utf8();
    }
    return hr;
  }
  if (!created.object) return E_UNEXPECTED;
  created.module = module;
  created.sideBySide = sideBySide;
  return S_OK;
}

HRESULT CreateObject(const std::string& progId, CreatedObject& created, std::string& detail) {
  created = CreatedObject{};
  ObjectFactory factory;
  const HRESULT hr = CreateFactory(progId, factory, detail);
  if (FAILED(hr)) return hr;
  return factory.Create(created, detail);
}

HRESULT CreateFactory(const std::string& progId, ObjectFactory& made, std::string& detail) {
  return FactoryOfName(progId, false, FindModuleBesideCommand, made, detail);
}

HRESULT CreateClassFactory(const std::string& name, ModuleFinder findModule, ObjectFactory& made,
                           std::string& detail) {
  return FactoryOfName(name, true, findModule, made, detail);
}

int CreationFailed(const std::string& progId, HRESULT hr, const std::string& detail) {
  PrintError(progId + ": " + HResultText(hr) + " (" + HResultHex(hr) + ")");
  if (!detail.empty()) PrintError(detail);
  return 1;
}

std::string CommandFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string command(path, static_cast<size_t>(length));
  return command.substr(0, command.find_last_of('/'));
}

std::string FindModuleBesideCommand(std::vector<std::string>* searched) {
  const std::string folder = CommandFolder();
  if (folder.empty()) return {};
  std::vector<std::string> folders = {folder, folder + "/../lib"};
  const std::string architecture = FRAMEWRIGHT_LIBRARY_ARCHITECTURE;
  if (!architecture.empty()) folders.push_back(folder + "/../lib/" + architecture);
  return FindModuleIn(folders, searched);
}

std::string FindModuleIn(const std::vector<std::string>& folders,
                         std::vector<std::string>* searched) {
  // The development name first; an installation without development files has only the
  // versioned one.
  for (const std::string& candidate : folders) {
    if (searched != nullptr) searched->push_back(candidate);
    for (const char* name : {FRAMEWRIGHT_MODULE_NAME, FRAMEWRIGHT_MODULE_SONAME}) {
      const std::string path = candidate + "/" + name;
      if (IsRegularFile(path)) return RealPath(path);
    }
  }
  return {};
}

std::string PrivateRegistryPath() {
  // Relative values are invalid by the XDG rules and must be ignored.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    return std::string(cache) + "/framewright/registry";
  }
  const std::string home = fw::HomeFolder();
  if (home.empty()) return {};
  return home + "/.cache/framewright/registry";
}

}  // namespace fw::command
