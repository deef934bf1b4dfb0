#pragma once

#include <string>
#include <string_view>

#include "framewright/com.h"

namespace fw {

// The registry spelling of a GUID: "{C4EF2DBF-971D-4F70-AAF2-7DFBA3BACB1A}", upper-case hex.
std::string GuidToString(const GUID& guid);

// Reads exactly that shape (hex digits of either case), braces included and nothing around it,
// so a value read from a file either names a GUID completely or is refused. `guid` is only
// written on success.
bool GuidFromString(std::string_view text, GUID& guid);

}  // namespace fw
