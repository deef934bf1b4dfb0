#pragma once

// Reference counting and aggregation for the objects of the module. An object's interfaces
// forward their IUnknown entries to the controlling unknown: the outer object when the object
// is aggregated, otherwise the object's own inner unknown, which owns the reference count.

#include <atomic>

#include "framewright/com.h"

namespace fw {

class ComObject {
 public:
  explicit ComObject(IUnknown* outer) : m_inner(this), m_outer(outer) {}
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // The unknown that owns the object's lifetime; handed to an aggregating outer object.
  IUnknown* InnerUnknown() { return &m_inner; }
  IUnknown* ControllingUnknown() { return m_outer != nullptr ? m_outer : &m_inner; }

 protected:
  // The object's interface for iid (not IUnknown), or null.
  virtual IUnknown* FindInterface(const IID& iid) = 0;

  HRESULT ForwardQueryInterface(const IID& iid, void** object) {
    return ControllingUnknown()->QueryInterface(iid, object);
  }
  ULONG ForwardAddRef() { return ControllingUnknown()->AddRef(); }
  ULONG ForwardRelease() { return ControllingUnknown()->Release(); }

 private:
  class Inner final : public IUnknown {
   public:
    explicit Inner(ComObject* owner) : m_owner(owner) {}
    HRESULT QueryInterface(const IID& iid, void** object) override {
      if (object == nullptr) return E_POINTER;
      *object = nullptr;
      if (iid == IID_IUnknown) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
      IUnknown* found = m_owner->FindInterface(iid);
      if (found == nullptr) return E_NOINTERFACE;
      found->AddRef();  // reaches the controlling unknown
      *object = found;
      return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
      const ULONG left = --m_references;
      if (left == 0) delete m_owner;
      return left;
    }

   private:
    ComObject* m_owner;
    std::atomic<ULONG> m_references{0};
  };

  Inner m_inner;
  IUnknown* m_outer;
};

}  // namespace fw
