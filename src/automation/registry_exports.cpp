// The runtime's entry points over the class registry at its default location: ProgID and CLSID
// lookups for clients, and creation for clients that link the module.
#include <cstdlib>
#include <cstring>
#include <new>

#include "automation/creation.h"
#include "automation/prog_id.h"
#include "automation/unicode.h"

FW_API HRESULT ProgIDFromCLSID(const CLSID& clsid, OLECHAR** progId) try {
  if (progId == nullptr) return E_POINTER;
  *progId = nullptr;
  fw::Registry registry;
  HRESULT hr = registry.Load(fw::Registry::DefaultPath());
  if (FAILED(hr)) return hr;
  std::string name;
  hr = fw::ProgIdFromClsid(registry, clsid, name);
  if (FAILED(hr)) return hr;
  const std::u16string text = fw::Utf16FromUtf8(name);
  // The caller frees it with CoTaskMemFree, which is free().
  auto* copy = static_cast<OLECHAR*>(std::malloc((text.size() + 1) * sizeof(OLECHAR)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
  *progId = copy;
  return S_OK;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

FW_API HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid) try {
  if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
  *clsid = GUID_NULL;
  fw::Registry registry;
  const HRESULT hr = registry.Load(fw::Registry::DefaultPath());
  if (FAILED(hr)) return hr;
  return fw::ClsidFromProgId(registry, fw::Utf8FromOleString(progId), *clsid);
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

// Creation for clients that link the module: the class is looked up in the registry at its
// default location, as any other registered class would be.
FW_API HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t /*context*/,
                                const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  fw::Registry registry;
  if (const HRESULT hr = registry.Load(fw::Registry::DefaultPath()); FAILED(hr)) return hr;
  return fw::CreateInstanceFromRegistry(registry, clsid, iid, out);
}
