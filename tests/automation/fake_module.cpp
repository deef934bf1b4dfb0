// A minimal in-process module: one class, one interface, a class object and DllGetClassObject.

#include <atomic>
#include <new>

#include "fake_module.h"

namespace {

// Heap-allocated and deleted when its count reaches zero; the count starts at 1 for whoever
// created it.
class Greeter final : public IFakeGreeter {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The out pointer is nulled before the interface check, so every failure leaves the caller
    // holding null.
    if (iid != IID_IUnknown && iid != IID_IFakeGreeter) return E_NOINTERFACE;
    *object = static_cast<IFakeGreeter*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_references; }
  ULONG Release() override {
    // The result of the decrement is kept in a local so the return value does not read the object
    // after delete.
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Answer(int32_t* value) override {
    if (value == nullptr) return E_POINTER;
    *value = 42;
    return S_OK;
  }

 private:
  std::atomic<ULONG> m_references{1};
};

// Lives as long as the module; the count only tells the tests whether callers release it.
class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_references; }
  ULONG Release() override { return --m_references; }
  // The new Greeter starts at 1, QueryInterface adds one for the caller, and the following Release
  // drops the creation reference. On success the caller holds the only reference; if the interface
  // is refused, the count reaches 0 and the Greeter is deleted.
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // A non-throwing new, so running out of memory comes back as E_OUTOFMEMORY rather than as an
    // exception.
    auto* greeter = new (std::nothrow) Greeter;
    if (greeter == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = greeter->QueryInterface(iid, object);
    greeter->Release();
    return hr;
  }
  HRESULT LockServer(int32_t) override { return S_OK; }

  ULONG References() const { return m_references; }

 private:
  // Starts at 0 because the static instance is held by no caller; each successful QueryInterface
  // adds one that the caller must release.
  std::atomic<ULONG> m_references{0};
};

Factory g_factory;

}  // namespace

// Serves only CLSID_FakeGreeter; every success hands out a reference on the single g_factory,
// which FakeModuleFactoryReferences lets tests check.
FW_API HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_FakeGreeter) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, object);
}

FW_API ULONG FakeModuleFactoryReferences() {
  return g_factory.References();
}
