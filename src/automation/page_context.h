#pragma once

// The page context a host hands to OnStartPage: a scripting context whose Response writes the
// bytes of BinaryWrite into a sink the host supplies (standard output, a file, an HTTP response).
//
// The array handed to BinaryWrite belongs to the object's module, so it is locked for reading by
// that module's runtime: the host names the two functions, and the context itself calls no
// runtime function. A host that drives a module through dlopen passes the ones it resolved from
// it; one linked with the runtime passes SafeArrayAccessData and SafeArrayUnaccessData.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "framewright/framewright.h"

namespace fw {

// Receives the bytes of one BinaryWrite; a failure is returned to the writer.
using ResponseSink = std::function<HRESULT(const uint8_t* data, size_t size)>;

struct ArrayAccess {
  HRESULT (*access)(SAFEARRAY* array, void** data);
  HRESULT (*unaccess)(SAFEARRAY* array);
};

// A new context with a reference count of 1.
IScriptingContext* CreatePageContext(ResponseSink sink, ArrayAccess access);

}  // namespace fw
