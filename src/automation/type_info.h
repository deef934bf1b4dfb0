#pragma once

#include "automation/type_description.h"

namespace fw {

// A new type information object (reference count 1) describing an interface of the library;
// GetRefTypeInfo leads from a parameter's enumeration type to the enumeration's description.
ITypeInfo* CreateTypeInfo(const TypeLibraryDesc& library, const InterfaceDesc& description);

}  // namespace fw
