#pragma once

// The page context a host hands to OnStartPage: a scripting context whose Response writes the
// bytes of BinaryWrite into a sink the host supplies (standard output, a file, an HTTP response).

#include <cstddef>
#include <cstdint>
#include <functional>

#include "framewright/framewright.h"

namespace fw {

// Receives the bytes of one BinaryWrite; a failure is returned to the writer.
using ResponseSink = std::function<HRESULT(const uint8_t* data, size_t size)>;

// A new context with a reference count of 1.
IScriptingContext* CreatePageContext(ResponseSink sink);

}  // namespace fw
