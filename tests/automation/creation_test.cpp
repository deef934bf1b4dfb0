/*
 * Tests COM object creation from registry entries: by CLSID through an in-memory Registry, by
 * ProgID through a registry file that an environment variable points to, and the HRESULT each
 * failure returns, always with the out pointer set to null. The objects come from a fake module
 * built alongside the test and loaded from its absolute path, and a module exported count lets the
 * test see whether the class object was released.
 */
#include "automation/creation.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "automation/guid.h"
#include "automation/registry.h"
#include "fake_module.h"
#include "registry_test_util.h"

namespace {

using fw::Registry;

// A CLSID the fake module does not serve, used to reach CLASS_E_CLASSNOTAVAILABLE.
constexpr GUID kOtherClsid = {
    0x2B7C1E90, 0x4D5A, 0x4C3B, {0x8E, 0x21, 0x6F, 0x90, 0xAB, 0x13, 0x57, 0xC4}};

const fw::ClassRegistration kGreeter = {CLSID_FakeGreeter, "Fake.Greeter.1", "Fake.Greeter",
                                        "Greeter Class",   "Apartment",      GUID_NULL};

// The key whose default (empty-named) value holds the module path for a CLSID.
std::string ServerKey(const CLSID& clsid) {
  return "CLSID\\" + fw::GuidToString(clsid) + "\\InprocServer32";
}

// Asks the (already loaded) test module how many references its class object holds.
ULONG FactoryReferences() {
  // With RTLD_NOLOAD, dlopen returns a handle only when the module is already loaded, so the query
  // never loads it; dlclose balances the reference this call took.
  void* module = dlopen(FAKE_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
  // The ~0u result can never equal the expected 0, so a missing module or export fails the check.
  if (module == nullptr) return ~0u;
  using Count = ULONG (*)();
  const auto count = reinterpret_cast<Count>(dlsym(module, "FakeModuleFactoryReferences"));
  const ULONG references = count != nullptr ? count() : ~0u;
  dlclose(module);
  return references;
}

TEST(CreationTest, CreatesTheObjectThroughTheRegisteredModule) {
  Registry registry;
  ASSERT_EQ(fw::RegisterClass(registry, kGreeter, FAKE_MODULE_PATH), S_OK);
  // A second round shows that creation still works after the first class object was released.
  for (int round = 0; round < 2; ++round) {
    IFakeGreeter* greeter = nullptr;
    ASSERT_EQ(fw::CreateInstanceFromRegistry(registry, CLSID_FakeGreeter, IID_IFakeGreeter,
                                             reinterpret_cast<void**>(&greeter)),
              S_OK);
    ASSERT_NE(greeter, nullptr);
    int32_t answer = 0;
    EXPECT_EQ(greeter->Answer(&answer), S_OK);
    EXPECT_EQ(answer, 42);
    // A Release that returns 0 shows the caller held the only reference to the new object.
    EXPECT_EQ(greeter->Release(), 0u);
    EXPECT_EQ(FactoryReferences(),
              0u);  // the class object was released after use
  }
}

TEST(CreationTest, CreatesByProgIdFromTheRegistryFile) {
  TempFolder folder;
  ASSERT_TRUE(folder.Valid());
  const std::string path = folder.Path("registry");
  ASSERT_EQ(Registry::Update(
                path, [](Registry& r) { return fw::RegisterClass(r, kGreeter, FAKE_MODULE_PATH); }),
            S_OK);
  const ScopedEnvironment location("FRAMEWRIGHT_REGISTRY", path);
  // The second ProgID differs in case and carries the version suffix, and both must resolve to the
  // same class.
  for (const char* progId : {"Fake.Greeter", "fake.greeter.1"}) {
    SCOPED_TRACE(progId);
    IUnknown* object = nullptr;
    ASSERT_EQ(fw::CreateInstanceByProgID(progId, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    IFakeGreeter* greeter = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IFakeGreeter, reinterpret_cast<void**>(&greeter)), S_OK);
    int32_t answer = 0;
    EXPECT_EQ(greeter->Answer(&answer), S_OK);
    EXPECT_EQ(answer, 42);
    greeter->Release();
    EXPECT_EQ(object->Release(), 0u);
  }
  // out starts non-null so that the check below proves a failure clears it.
  void* out = &folder;
  EXPECT_EQ(fw::CreateInstanceByProgID("Unknown.Class", IID_IUnknown, &out), CO_E_CLASSSTRING);
  EXPECT_EQ(out, nullptr);
}

TEST(CreationTest, EachFailureHasItsHresultAndANullResult) {
  TempFolder folder;
  ASSERT_TRUE(folder.Valid());
  // A file that exists but is not a loadable module, to be reported the same way as a missing one.
  std::ofstream(folder.Path("text.so")) << "not a module\n";
  struct Case {
    const char* what;
    const char* module;  // registered for the CLSID; null: nothing registered
    CLSID clsid;
    IID iid;
    HRESULT expected;
  };
  const std::string missing = folder.Path("missing.so");
  const std::string text = folder.Path("text.so");
  // A relative module name is expected to fail with CO_E_DLLNOTFOUND, and an empty path is treated
  // as not registered.
  const Case cases[] = {
      {"not registered", nullptr, CLSID_FakeGreeter, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"empty module path", "", CLSID_FakeGreeter, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"missing module", missing.c_str(), CLSID_FakeGreeter, IID_IUnknown, CO_E_DLLNOTFOUND},
      {"not a module", text.c_str(), CLSID_FakeGreeter, IID_IUnknown, CO_E_DLLNOTFOUND},
      {"relative path", "libfake_module.so", CLSID_FakeGreeter, IID_IUnknown, CO_E_DLLNOTFOUND},
      {"no DllGetClassObject", FAKE_MODULE_WITHOUT_EXPORT_PATH, CLSID_FakeGreeter, IID_IUnknown,
       CO_E_ERRORINDLL},
      {"class unknown to the module", FAKE_MODULE_PATH, kOtherClsid, IID_IUnknown,
       CLASS_E_CLASSNOTAVAILABLE},
      {"interface not supported", FAKE_MODULE_PATH, CLSID_FakeGreeter, IID_IDispatch,
       E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Registry registry;
    if (c.module != nullptr) {
      ASSERT_EQ(registry.SetValue(ServerKey(c.clsid), "", c.module), S_OK);
    }
    // Seeded with a non-null address so that each case proves the failure writes null.
    void* out = &registry;
    EXPECT_EQ(fw::CreateInstanceFromRegistry(registry, c.clsid, c.iid, &out), c.expected);
    EXPECT_EQ(out, nullptr);
  }
  Registry registry;
  // A null out pointer fails with E_POINTER even when the class is simply not registered.
  EXPECT_EQ(fw::CreateInstanceFromRegistry(registry, CLSID_FakeGreeter, IID_IUnknown, nullptr),
            E_POINTER);
}

}  // namespace
