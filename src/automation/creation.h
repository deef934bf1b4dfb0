#pragma once

// Classes in the registry: the entries a module's DllRegisterServer and DllUnregisterServer
// write and remove (each inside one Registry::Update), and the creation of objects from them,
// where the registry names the module file of a class, the module is loaded into the process
// and its class object makes the instance.

#include <string>

#include "automation/registry.h"
#include "framewright/com.h"

namespace fw {

struct ClassRegistration {
  CLSID clsid;
  const char* progId;                    // versioned: "Tessarine.Framewright.1"
  const char* versionIndependentProgId;  // "Tessarine.Framewright"
  const char* description;               // "Framewright Class"
  const char* threadingModel;            // "Apartment"
  GUID typeLib;
};

// Writes <ProgID>, <ProgID>\CLSID, <VIProgID>, <VIProgID>\CLSID, <VIProgID>\CurVer and
// CLSID\{clsid} with ProgID, VersionIndependentProgID, Programmable, InprocServer32 (module
// path and ThreadingModel) and TypeLib. CLSID\{clsid} is deleted first, so registering again
// leaves exactly one set of entries and nothing of an older registration below it.
// E_INVALIDARG for a missing string, an empty or non-top-level ProgID, an empty module path.
HRESULT RegisterClass(Registry& registry, const ClassRegistration& entry,
                      const std::string& modulePath);

// Removes CLSID\{clsid} with all its subkeys and the two ProgID keys, but only ProgID keys that
// still name this class: another class may have taken a ProgID over since. The CLSID key itself
// stays, it belongs to every class.
HRESULT UnregisterClass(Registry& registry, const ClassRegistration& entry);

// TypeLib\{libid}\<version> = help string, with 0\linux64 = module path, FLAGS = "0" and
// HELPDIR = helpDir. The version key is written anew.
HRESULT RegisterTypeLib(Registry& registry, const GUID& libid, const char* version,
                        const char* helpString, const std::string& modulePath,
                        const std::string& helpDir);

// Removes TypeLib\{libid}\<version>, and TypeLib\{libid} once no version is left under it.
HRESULT UnregisterTypeLib(Registry& registry, const GUID& libid, const char* version);

// The module file registered for a class: CLSID\{clsid}\InprocServer32. REGDB_E_CLASSNOTREG
// when none is, CO_E_DLLNOTFOUND when the registered path is not absolute.
HRESULT ModuleOfClass(const Registry& registry, const CLSID& clsid, std::string& path);

// The module named by CLSID\{clsid}\InprocServer32 is loaded (once per path, and kept for the
// life of the process, since objects and class objects it handed out may live anywhere), asked
// for the class object through DllGetClassObject, and the object is made with
// IClassFactory::CreateInstance without an outer object. `*out` is null on failure.
// REGDB_E_CLASSNOTREG: no module registered; CO_E_DLLNOTFOUND: the module path is not absolute
// or does not load; CO_E_ERRORINDLL: the module has no DllGetClassObject; otherwise the
// module's own HRESULT.
HRESULT CreateInstanceFromRegistry(const Registry& registry, const CLSID& clsid, const IID& iid,
                                   void** out);

// The ProgID's class (CO_E_CLASSSTRING when unknown), created as above.
HRESULT CreateInstanceByProgID(const Registry& registry, const char* progId, const IID& iid,
                               void** out);
// The same on the registry at its default location.
HRESULT CreateInstanceByProgID(const char* progId, const IID& iid, void** out);

}  // namespace fw
