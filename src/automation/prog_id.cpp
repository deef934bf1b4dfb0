#include "automation/prog_id.h"

#include "automation/guid.h"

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
