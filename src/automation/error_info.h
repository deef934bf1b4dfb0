#pragma once

// Error information: CreateErrorInfo makes the object a failing method fills in, SetErrorInfo
// parks it for the calling thread, GetErrorInfo hands it to the caller once. One slot per thread,
// so two objects failing on two threads never report each other's error; whatever a thread
// leaves in its slot is released when the thread ends.

#include <string_view>

#include "framewright/com.h"

namespace fw {

// Creates an error object with the given interface, source and description (UTF-8) and stores
// it as the calling thread's error information, replacing any earlier one.
HRESULT SetThreadErrorInfo(const GUID& interfaceId, std::string_view source,
                           std::string_view description);

}  // namespace fw
