#pragma once

// ProgID <-> CLSID lookups in a registry. ProgIDFromCLSID and CLSIDFromProgID of com.h are
// these on the registry at its default location.

#include <string>
#include <string_view>

#include "automation/registry.h"
#include "framewright/com.h"

namespace fw {

// The default value of CLSID\{clsid}\ProgID; REGDB_E_CLASSNOTREG when absent or empty.
HRESULT ProgIdFromClsid(const Registry& registry, const CLSID& clsid, std::string& progId);

// The default value of <progId>\CLSID; a ProgID without a CLSID subkey is followed through its
// CurVer. CO_E_CLASSSTRING when the ProgID is unknown or its entries do not lead to a GUID.
HRESULT ClsidFromProgId(const Registry& registry, std::string_view progId, CLSID& clsid);

}  // namespace fw
