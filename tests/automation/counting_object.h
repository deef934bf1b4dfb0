#pragma once

// A COM object that counts its references instead of deleting itself, so a test can check that
// every AddRef made by the runtime is matched by a Release. It answers IDispatch only when asked
// to, to exercise conversions that go through QueryInterface.

#include <atomic>

#include "framewright/com.h"

class CountingObject final : public IDispatch {
 public:
  explicit CountingObject(bool offersDispatch = true) : m_offersDispatch(offersDispatch) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || (m_offersDispatch && iid == IID_IDispatch)) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_references; }
  ULONG Release() override { return --m_references; }

  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, uint32_t, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT Invoke(DISPID, const IID&, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    return E_NOTIMPL;
  }

  // References held by others than the test, which owns the first one.
  long Extra() const { return static_cast<long>(m_references.load()) - 1; }

 private:
  bool m_offersDispatch;
  std::atomic<ULONG> m_references{1};
};
