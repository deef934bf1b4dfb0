/*
 * Implements the four IDispatch methods for any dual interface by handing them to the shared
 * automation dispatcher, with the interface's description supplied by the derived class through
 * Description(). Each method except GetTypeInfoCount first loads the registered type library and
 * returns its failure unchanged. Type information has one entry, at index 0, and GetIDsOfNames
 * accepts only GUID_NULL as its interface argument.
 */
#pragma once

// IDispatch of a dual interface, served from the module's type library.

#include "automation/dispatcher.h"
#include "automation/type_info.h"
#include "component/type_library.h"

template <typename Interface>
class DualInterface : public Interface {
 public:
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }

  HRESULT GetTypeInfo(uint32_t index, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    if (const HRESULT hr = LoadRegisteredTypeLibrary(); hr < 0) return hr;
    *info = fw::CreateTypeInfo(FramewrightTypeLibrary(), Description());
    // A null result from CreateTypeInfo is reported as out of memory, with info left null.
    return *info != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, uint32_t count, LCID,
                        DISPID* ids) override {
    if (iid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (const HRESULT hr = LoadRegisteredTypeLibrary(); hr < 0) return hr;
    return fw::DispatchGetIDsOfNames(Description(), names, count, ids);
  }

  HRESULT Invoke(DISPID id, const IID& iid, LCID, uint16_t flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, uint32_t* argumentError) override {
    if (const HRESULT hr = LoadRegisteredTypeLibrary(); hr < 0) return hr;
    return fw::DispatchInvoke(Description(), this, id, iid, flags, params, result, exception,
                              argumentError);
  }

 protected:
  virtual const fw::InterfaceDesc& Description() const = 0;
};
