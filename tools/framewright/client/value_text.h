#pragma once

// How `framewright run` prints a value it read: numbers in decimal (doubles in the shortest form
// that reads back to the same value), booleans as True and False, text as it is, objects as
// <object> (Nothing when null).

#include <string>

#include "framewright/com.h"

namespace fw::command {

// `stringLength` is the SysStringLen of the module that made the value: a BSTR's length comes
// from its prefix, which only its allocator defines.
std::string ValueText(const VARIANT& value, uint32_t (*stringLength)(BSTR));

}  // namespace fw::command
