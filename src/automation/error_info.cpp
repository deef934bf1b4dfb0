/*
 * Implements the error-information API on a per-thread slot. CreateErrorInfo makes an ErrorInfo
 * object that is filled through ICreateErrorInfo and read through IErrorInfo. SetErrorInfo stores
 * a reference in the calling thread's slot, and GetErrorInfo takes it out again, leaving the slot
 * empty. SetThreadErrorInfo chains these steps for code reporting an error from UTF-8 texts.
 */
#include "automation/error_info.h"

#include <atomic>
#include <new>

#include "automation/bstr.h"
#include "automation/unicode.h"

namespace {

class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
      // IUnknown always answers with the same pointer: that is the object's identity.
      *object = static_cast<IErrorInfo*>(this);
    } else if (iid == IID_ICreateErrorInfo) {
      *object = static_cast<ICreateErrorInfo*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_references; }
  ULONG Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetGUID(GUID* guid) override {
    if (guid == nullptr) return E_INVALIDARG;
    *guid = m_guid;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return Hand(m_source, source); }
  HRESULT GetDescription(BSTR* description) override { return Hand(m_description, description); }
  HRESULT GetHelpFile(BSTR* helpFile) override { return Hand(m_helpFile, helpFile); }
  HRESULT GetHelpContext(uint32_t* helpContext) override {
    if (helpContext == nullptr) return E_INVALIDARG;
    *helpContext = m_helpContext;
    return S_OK;
  }

  HRESULT SetGUID(const GUID& guid) override {
    m_guid = guid;
    return S_OK;
  }
  HRESULT SetSource(const OLECHAR* source) override { return Keep(source, m_source); }
  HRESULT SetDescription(const OLECHAR* description) override {
    return Keep(description, m_description);
  }
  HRESULT SetHelpFile(const OLECHAR* helpFile) override { return Keep(helpFile, m_helpFile); }
  HRESULT SetHelpContext(uint32_t helpContext) override {
    m_helpContext = helpContext;
    return S_OK;
  }

 private:
  // The texts arrive as plain zero-terminated strings, not BSTRs.
  static HRESULT Keep(const OLECHAR* text, fw::Bstr& field) {
    // SysAllocString gives null for a null text, which clears the field; null from a non-null text
    // can only mean allocation failed.
    BSTR copy = SysAllocString(text);
    if (text != nullptr && copy == nullptr) return E_OUTOFMEMORY;
    field.reset(copy);
    return S_OK;
  }
  static HRESULT Hand(const fw::Bstr& field, BSTR* out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (field.get() == nullptr) return S_OK;
    *out = fw::BstrFromBytes(field.get(), SysStringByteLen(field.get()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  // Starts at 1 because the creator owns the first reference; CreateErrorInfo hands it out without
  // calling AddRef.
  std::atomic<ULONG> m_references{1};
  GUID m_guid = GUID_NULL;
  fw::Bstr m_source;
  fw::Bstr m_description;
  fw::Bstr m_helpFile;
  uint32_t m_helpContext = 0;
};

// The thread's pending error information; its destructor runs at thread exit.
struct ThreadSlot {
  IErrorInfo* info = nullptr;
  ~ThreadSlot() {
    if (info != nullptr) info->Release();
  }
};
// thread_local gives each thread its own pending error, so one thread's SetErrorInfo never
// replaces another's.
thread_local ThreadSlot t_slot;

}  // namespace

extern "C" {

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  *info = new (std::nothrow) ErrorInfo;
  return *info != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  // AddRef comes first so that storing the object already in the slot does not free it when the
  // previous one is released.
  if (info != nullptr) info->AddRef();
  IErrorInfo* previous = t_slot.info;
  t_slot.info = info;
  // Released last: the previous object's Release may itself report an error on this thread.
  if (previous != nullptr) previous->Release();
  return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
  if (reserved != 0 || info == nullptr) return E_INVALIDARG;
  *info = t_slot.info;
  // Ownership of the slot's reference passes to the caller, who must Release it; a second call
  // then yields S_FALSE with null.
  t_slot.info = nullptr;
  return *info != nullptr ? S_OK : S_FALSE;
}

}  // extern "C"

namespace fw {

HRESULT SetThreadErrorInfo(const GUID& interfaceId, std::string_view source,
                           std::string_view description) {
  ICreateErrorInfo* create = nullptr;
  if (const HRESULT hr = CreateErrorInfo(&create); hr < 0) return hr;
  Bstr sourceText(BstrFromUtf8(source));
  Bstr descriptionText(BstrFromUtf8(description));
  // Both texts are converted before any setter runs; from here on, each step runs only while hr is
  // still a success.
  HRESULT hr =
      sourceText.get() != nullptr && descriptionText.get() != nullptr ? S_OK : E_OUTOFMEMORY;
  if (hr >= 0) hr = create->SetGUID(interfaceId);
  if (hr >= 0) hr = create->SetSource(sourceText.get());
  if (hr >= 0) hr = create->SetDescription(descriptionText.get());
  IErrorInfo* info = nullptr;
  if (hr >= 0) hr = create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  // The QueryInterface reference is dropped once SetErrorInfo has taken its own, and create's
  // reference is dropped last, so on success the thread slot is left as the only owner.
  if (hr >= 0) {
    hr = SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
  return hr;
}

}  // namespace fw
