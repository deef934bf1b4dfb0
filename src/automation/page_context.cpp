/*
 * Builds the scripting context handed to a page: a PageContext holding one Response, both
 * reference counted through RefCounted, with IDispatch entries from VtableOnly that expose no type
 * information or names. BinaryWrite checks the array's shape, locks it with the host's access
 * function, passes the bytes to the sink and unlocks it. The context owns one reference on its
 * Response and hands out more through get_Response.
 */
#include "automation/page_context.h"

#include <atomic>
#include <new>
#include <utility>

namespace fw {
namespace {

// IDispatch entries of objects that are used through their vtables only.
template <typename Interface>
class VtableOnly : public Interface {
 public:
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, uint32_t, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, const IID&, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

template <typename Interface>
class RefCounted : public VtableOnly<Interface> {
 public:
  explicit RefCounted(const IID& iid) : m_iid(iid) {}
  virtual ~RefCounted() = default;
  // The same interface pointer answers IUnknown, IDispatch and the IID given at construction; each
  // success adds a reference the caller must release.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == m_iid) {
      *object = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_references; }
  ULONG Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Held by reference, so the IID passed to the constructor must outlive the object.
  const IID& m_iid;
  std::atomic<ULONG> m_references{1};
};

class Response final : public RefCounted<IResponse> {
 public:
  Response(ResponseSink sink, ArrayAccess access)
      : RefCounted(IID_IResponse), m_sink(std::move(sink)), m_access(access) {}

  HRESULT BinaryWrite(VARIANT data) override {
    SAFEARRAY* array = nullptr;
    // Accepts a byte array by value or by reference; any other VARIANT type is refused before
    // anything is locked.
    if (data.vt == (VT_ARRAY | VT_UI1)) {
      array = data.parray;
    } else if (data.vt == (VT_ARRAY | VT_UI1 | VT_BYREF) && data.pparray != nullptr) {
      array = *data.pparray;
    } else {
      return DISP_E_TYPEMISMATCH;
    }
    if (array == nullptr || array->cDims != 1 || array->cbElements != 1) return E_INVALIDARG;
    void* bytes = nullptr;
    if (const HRESULT hr = m_access.access(array, &bytes); hr < 0) return hr;
    // The size is the element count of the single dimension, which with one-byte elements is the
    // byte count.
    const HRESULT hr = m_sink(static_cast<const uint8_t*>(bytes), array->rgsabound[0].cElements);
    // Unlocked whatever the sink returned, and the sink's result is what the writer sees; a failed
    // lock returns before the sink or the unlock runs.
    m_access.unaccess(array);
    return hr;
  }

 private:
  ResponseSink m_sink;
  ArrayAccess m_access;
};

class PageContext final : public RefCounted<IScriptingContext> {
 public:
  explicit PageContext(IResponse* response)
      : RefCounted(IID_IScriptingContext), m_response(response) {}
  ~PageContext() override { m_response->Release(); }

  HRESULT get_Response(IResponse** response) override {
    if (response == nullptr) return E_POINTER;
    m_response->AddRef();
    *response = m_response;
    return S_OK;
  }
  HRESULT get_Request(IDispatch** out) override { return None(out); }
  HRESULT get_Server(IDispatch** out) override { return None(out); }
  HRESULT get_Session(IDispatch** out) override { return None(out); }
  HRESULT get_Application(IDispatch** out) override { return None(out); }

 private:
  static HRESULT None(IDispatch** out) {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }

  IResponse* m_response;
};

}  // namespace

IScriptingContext* CreatePageContext(ResponseSink sink, ArrayAccess access) {
  auto* response = new (std::nothrow) Response(std::move(sink), access);
  if (response == nullptr) return nullptr;
  auto* context = new (std::nothrow) PageContext(response);
  // Dropping the only reference deletes the Response, so nothing leaks when the context cannot be
  // made; on success the context holds that reference.
  if (context == nullptr) response->Release();
  return context;
}

}  // namespace fw
