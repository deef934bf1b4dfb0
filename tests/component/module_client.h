#pragma once

// A client of the module that knows only the client header: it loads libframewright.so with
// dlopen, with a registry file of its own in a temporary directory.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framewright/framewright.h"
#include "support/files.h"

namespace fwtest {

struct Module {
  void* handle = nullptr;
  decltype(&DllGetClassObject) getClassObject = nullptr;
  decltype(&DllCanUnloadNow) canUnloadNow = nullptr;
  decltype(&DllRegisterServer) registerServer = nullptr;
  decltype(&DllUnregisterServer) unregisterServer = nullptr;
  decltype(&SysAllocString) sysAllocString = nullptr;
  decltype(&SysFreeString) sysFreeString = nullptr;
  decltype(&SysStringLen) sysStringLen = nullptr;
  decltype(&VariantInit) variantInit = nullptr;
  decltype(&VariantClear) variantClear = nullptr;
  decltype(&GetErrorInfo) getErrorInfo = nullptr;
  decltype(&ProgIDFromCLSID) progIdFromClsid = nullptr;
  decltype(&CLSIDFromProgID) clsidFromProgId = nullptr;
  decltype(&CoTaskMemFree) coTaskMemFree = nullptr;

  template <typename F>
  void Resolve(F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    ASSERT_NE(function, nullptr) << name;
  }
};

// Each test gets a fresh registry file; the module is loaded once per test program (every test
// case runs as a program of its own under CTest).
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("fw-module-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    m_registry = (m_dir / "registry").string();
    ::setenv("FRAMEWRIGHT_REGISTRY", m_registry.c_str(), 1);
    m.handle = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m.handle, nullptr) << dlerror();
    m.Resolve(m.getClassObject, "DllGetClassObject");
    m.Resolve(m.canUnloadNow, "DllCanUnloadNow");
    m.Resolve(m.registerServer, "DllRegisterServer");
    m.Resolve(m.unregisterServer, "DllUnregisterServer");
    m.Resolve(m.sysAllocString, "SysAllocString");
    m.Resolve(m.sysFreeString, "SysFreeString");
    m.Resolve(m.sysStringLen, "SysStringLen");
    m.Resolve(m.variantInit, "VariantInit");
    m.Resolve(m.variantClear, "VariantClear");
    m.Resolve(m.getErrorInfo, "GetErrorInfo");
    m.Resolve(m.progIdFromClsid, "ProgIDFromCLSID");
    m.Resolve(m.clsidFromProgId, "CLSIDFromProgID");
    m.Resolve(m.coTaskMemFree, "CoTaskMemFree");
  }

  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // The module file to load; tests of how it finds its companions load a copy elsewhere.
  virtual std::string ModulePath() const { return FRAMEWRIGHT_MODULE; }

  template <typename Interface>
  Interface* Create(const CLSID& clsid, const IID& iid) {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(m.getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    if (factory == nullptr) return nullptr;
    Interface* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object)), S_OK);
    factory->Release();
    return object;
  }

  IFramewright* CreateFramewright() {
    return Create<IFramewright>(CLSID_Framewright, IID_IFramewright);
  }

  std::string RegistryText() const { return ReadFileBytes<std::string>(m_registry); }

  // A UTF-16 string from ASCII, owned by the module's allocator.
  BSTR Wide(const char* text) {
    std::u16string wide(text, text + std::char_traits<char>::length(text));
    return m.sysAllocString(wide.c_str());
  }

  std::string Narrow(const OLECHAR* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text);
    return out;
  }

  // The description of the thread's error information, taken; empty without one.
  std::string ErrorDescription() {
    IErrorInfo* info = nullptr;
    if (m.getErrorInfo(0, &info) != S_OK || info == nullptr) return "";
    BSTR text = nullptr;
    info->GetDescription(&text);
    const std::string out = Narrow(text);
    m.sysFreeString(text);
    info->Release();
    return out;
  }

  // The object's picture as a packed 32-bit DIB (header, then rows bottom-up), through a
  // picture object.
  std::vector<uint8_t> PictureDib(IFramewright* object) {
    IPictureDisp* picture = nullptr;
    EXPECT_EQ(object->SavePicture(&picture), S_OK);
    if (picture == nullptr) return {};
    const uint8_t* dib = nullptr;
    uint32_t size = 0;
    picture->GetDib(&dib, &size);
    std::vector<uint8_t> out(dib, dib + size);
    picture->Release();
    return out;
  }

  // Writes a file into the test's folder; returns its path.
  std::string WriteTestFile(const char* name, const std::vector<uint8_t>& bytes) {
    return WriteFileBytes((m_dir / name).string(), bytes);
  }

  Module m;
  std::filesystem::path m_dir;
  std::string m_registry;
};

// The module registered (error sources come from the registry) and one Framewright object,
// released after the test.
class FramewrightTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    ASSERT_EQ(m.registerServer(), S_OK);
    fw = CreateFramewright();
    ASSERT_NE(fw, nullptr);
  }
  void TearDown() override {
    if (fw != nullptr) fw->Release();
    ModuleTest::TearDown();
  }

  // Writes a picture file into the test's folder and loads it.
  void LoadPicture(const char* name, const std::vector<uint8_t>& file) {
    BSTR path = Wide(WriteTestFile(name, file).c_str());
    ASSERT_EQ(fw->LoadFromFile(path), S_OK);
    m.sysFreeString(path);
  }

  IFramewright* fw = nullptr;
};

}  // namespace fwtest
