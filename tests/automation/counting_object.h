#pragma once

// A COM object that counts its references instead of deleting itself, so a test can check that
// every AddRef made by the runtime is matched by a Release. It answers IDispatch only when asked
// to, to exercise conversions that go through QueryInterface.

#include <atomic>

#include "framewright/com.h"
#include "support/dispatch_stubs.h"

class CountingObject final : public fwtest::WithoutDispatch<IDispatch> {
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

  // References held by others than the test, which owns the first one.
  long Extra() const { return static_cast<long>(m_references.load()) - 1; }

 private:
  bool m_offersDispatch;
  std::atomic<ULONG> m_references{1};
};
