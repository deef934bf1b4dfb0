#pragma once

// IDispatch served from a type description: names to DISPIDs, and Invoke with OLE Automation's
// argument conversion and error rules.

#include "automation/type_description.h"

namespace fw {

// The first name is a member, the others its parameters (their positions). Unknown names give
// DISPID_UNKNOWN and DISP_E_UNKNOWNNAME.
HRESULT DispatchGetIDsOfNames(const InterfaceDesc& description, OLECHAR** names, uint32_t count,
                              DISPID* ids);

// Finds the member for id and flags, converts the arguments to its parameter types, calls it
// and stores its [out, retval] value into result. A failing member gives DISP_E_EXCEPTION with
// exception filled from the thread's error information.
HRESULT DispatchInvoke(const InterfaceDesc& description, IDispatch* object, DISPID id,
                       const IID& iid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* exception, uint32_t* argumentError);

}  // namespace fw
