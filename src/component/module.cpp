// The module's exports: class objects for both classes, registration, and the unload check.
#include "component/module.h"

#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>

#include "automation/creation.h"
#include "automation/registry.h"
#include "component/framewright.h"
#include "component/info_retriever.h"
#include "component/type_library.h"

namespace {

// Counts live objects and LockServer locks; DllCanUnloadNow allows unloading only at zero.
std::atomic<long> g_lockCount{0};
// Guards g_typeLibraryLoaded in LoadRegisteredTypeLibrary.
std::mutex g_moduleMutex;
bool g_typeLibraryLoaded = false;

// One class object per class, alive as long as the module.
template <typename Object>
class ClassFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factories are static objects, so reference counting does nothing and these fixed values
  // are returned.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Aggregation is allowed only when the outer object asks for IUnknown.
    if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    auto* created = new (std::nothrow) Object(outer);
    if (created == nullptr) return E_OUTOFMEMORY;
    // Hold a reference while querying, so that a failed query destroys the object.
    IUnknown* inner = created->InnerUnknown();
    inner->AddRef();
    const HRESULT hr = inner->QueryInterface(iid, object);
    inner->Release();
    return hr;
  }

  // Nonzero locks the module and zero unlocks it; each lock needs its own unlock.
  HRESULT LockServer(int32_t lock) override {
    if (lock != 0) {
      ModuleLock();
    } else {
      ModuleUnlock();
    }
    return S_OK;
  }
};

ClassFactory<CFramewright> g_framewrightFactory;
ClassFactory<CInfoRetriever> g_infoRetrieverFactory;

// Both classes are registered with apartment threading in the same type library; DllRegisterServer
// and DllUnregisterServer walk this table.
const fw::ClassRegistration kClasses[] = {
    {CLSID_Framewright, "Tessarine.Framewright.1", "Tessarine.Framewright", "Framewright Class",
     "Apartment", LIBID_FRAMEWRIGHTLib},
    {CLSID_InfoRetriever, "Tessarine.InfoRetriever.1", "Tessarine.InfoRetriever",
     "InfoRetriever Class", "Apartment", LIBID_FRAMEWRIGHTLib},
};

// Returns the part before the last slash: /a/b/m.so gives /a/b, and a bare name gives the current
// directory.
std::string Directory(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

void ModuleLock() {
  ++g_lockCount;
}
void ModuleUnlock() {
  --g_lockCount;
}
long ModuleLockCount() {
  return g_lockCount;
}

std::string ModulePath() {
  Dl_info info{};
  // dladdr on a function of this module finds the shared object file that holds it; failure gives
  // an empty string.
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  char resolved[PATH_MAX];
  // When the path cannot be resolved, the name as the loader reported it is returned.
  if (realpath(info.dli_fname, resolved) == nullptr) return info.dli_fname;
  return resolved;
}

HRESULT LoadRegisteredTypeLibrary() {
  std::lock_guard<std::mutex> lock(g_moduleMutex);
  // Only success is remembered, so a failed check is repeated on the next call.
  if (g_typeLibraryLoaded) return S_OK;
  fw::Registry registry;
  if (registry.Load(fw::Registry::DefaultPath()) < 0) return TYPE_E_LIBNOTREGISTERED;
  // The type library counts as registered when its key for version 1.0, locale 0 and linux64
  // exists.
  const std::string key =
      "TypeLib\\" + fw::GuidToString(LIBID_FRAMEWRIGHTLib) + "\\1.0\\0\\linux64";
  if (!registry.KeyExists(key)) return TYPE_E_LIBNOTREGISTERED;
  g_typeLibraryLoaded = true;
  return S_OK;
}

FW_API HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Each class hands out its single static factory.
  if (clsid == CLSID_Framewright) return g_framewrightFactory.QueryInterface(iid, object);
  if (clsid == CLSID_InfoRetriever) return g_infoRetrieverFactory.QueryInterface(iid, object);
  return CLASS_E_CLASSNOTAVAILABLE;
}

FW_API HRESULT DllCanUnloadNow() {
  return g_lockCount == 0 ? S_OK : S_FALSE;
}

FW_API HRESULT DllRegisterServer() {
  const std::string module = ModulePath();
  if (module.empty()) return E_UNEXPECTED;
  const fw::TypeLibraryDesc& library = FramewrightTypeLibrary();
  return fw::Registry::Update(fw::Registry::DefaultPath(), [&](fw::Registry& registry) {
    for (const fw::ClassRegistration& entry : kClasses) {
      // Registration stops at the first class that fails and returns its error; the type library
      // is registered only after both classes.
      if (const HRESULT hr = fw::RegisterClass(registry, entry, module); hr < 0) return hr;
    }
    return fw::RegisterTypeLib(registry, library.libid, "1.0", library.help, module,
                               Directory(module));
  });
}

FW_API HRESULT DllUnregisterServer() {
  return fw::Registry::Update(fw::Registry::DefaultPath(), [&](fw::Registry& registry) {
    for (const fw::ClassRegistration& entry : kClasses) {
      // Unregistration likewise stops at the first failing class, before the type library is
      // removed.
      if (const HRESULT hr = fw::UnregisterClass(registry, entry); hr < 0) return hr;
    }
    return fw::UnregisterTypeLib(registry, LIBID_FRAMEWRIGHTLib, "1.0");
  });
}
