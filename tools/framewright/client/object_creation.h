#pragma once

// Creating the object of a ProgID the way a client of the component does: the registry names
// the class and the module file, the module's class object makes the instance. When the ProgID
// is not registered at all, the module installed beside the command is used instead (side by
// side): it is registered into a private registry in the user's cache folder, never into the
// user's own, so a fresh build works at once without changing anything the user set up.

#include <string>
#include <vector>

#include "com_ptr.h"
#include "module_runtime.h"

namespace fw::command {

// The class that run, describe, batch and serve create unless told otherwise.
inline constexpr const char* kDefaultProgId = "Tessarine.Framewright";

struct CreatedObject {
  ComPtr<IDispatch> object;
  const ModuleRuntime* module = nullptr;  // the module that made it
  bool sideBySide = false;                // made by the module beside the command
};

// The class object of a ProgID, kept to make many objects: a server makes one per request
// without looking at the registry again. Create is safe to call from several threads at once.
struct ObjectFactory {
  ComPtr<IClassFactory> factory;
  const ModuleRuntime* module = nullptr;
  bool sideBySide = false;

  HRESULT Create(CreatedObject& created, std::string& detail) const;
};

// Finds and loads the class of a ProgID as CreateObject does, without making an object.
HRESULT CreateFactory(const std::string& progId, ObjectFactory& factory, std::string& detail);

// Where a client looks for the module to use side by side; empty when there is none, with the
// folders looked in added to `searched` when given.
using ModuleFinder = std::string (*)(std::vector<std::string>* searched);

// CreateFactory for other clients of the module (the Python extension): `name` is a ProgID or a
// braced CLSID ("{C4EF2DBF-...}"), and a class that is not registered comes from the module
// `findModule` names, registered into the private registry as the command does.
HRESULT CreateClassFactory(const std::string& name, ModuleFinder findModule, ObjectFactory& factory,
                           std::string& detail);

// On failure `detail` may add what the HRESULT cannot say (a registry line, a loader message).
HRESULT CreateObject(const std::string& progId, CreatedObject& created, std::string& detail);

// Reports a failed creation of `progId` on standard error; exit status 1.
int CreationFailed(const std::string& progId, HRESULT hr, const std::string& detail);

// The folder of the running program (its real path, from the kernel); empty when unknown.
std::string CommandFolder();

// The module beside the command, as an absolute path without symbolic links: the command's own
// folder, then ../lib and ../lib/<multiarch> relative to it. Empty when there is none; the
// folders looked in are added to `searched` when given.
std::string FindModuleBesideCommand(std::vector<std::string>* searched = nullptr);

// The module file in the first of `folders` that holds one, as FindModuleBesideCommand.
std::string FindModuleIn(const std::vector<std::string>& folders,
                         std::vector<std::string>* searched = nullptr);

// $XDG_CACHE_HOME/framewright/registry, else ~/.cache/framewright/registry; empty without a
// home folder.
std::string PrivateRegistryPath();

}  // namespace fw::command
