#include "automation/prog_id.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "automation/guid.h"
#include "automation/unicode.h"

namespace fw {
namespace {

// CurVer normally leads one step, from the version-independent ProgID to the current one; a
// longer chain is a loop or damage.
constexpr int kMaxCurVerSteps = 8;

}  // namespace

HRESULT ProgIdFromClsid(const Registry& registry, const CLSID& clsid, std::string& progId) {
  auto value = registry.GetValue("CLSID\\" + GuidToString(clsid) + "\\ProgID", "");
  if (!value || value->empty()) return REGDB_E_CLASSNOTREG;
  progId = std::move(*value);
  return S_OK;
}

HRESULT ClsidFromProgId(const Registry& registry, std::string_view progId, CLSID& clsid) {
  std::string name(progId);
  for (int step = 0; step <= kMaxCurVerSteps; ++step) {
    // A ProgID is a top-level key: with a '\' it would reach into some other key.
    if (name.find('\\') != std::string::npos || !registry.KeyExists(name)) break;
    const std::string clsidKey = name + "\\CLSID";
    if (registry.KeyExists(clsidKey)) {
      const auto value = registry.GetValue(clsidKey, "");
      if (value && GuidFromString(*value, clsid)) return S_OK;
      break;
    }
    const auto next = registry.GetValue(name + "\\CurVer", "");
    if (!next) break;
    name = *next;
  }
  return CO_E_CLASSSTRING;
}

}  // namespace fw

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
