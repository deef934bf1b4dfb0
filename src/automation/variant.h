#pragma once

// VARIANT handling: VariantInit, VariantClear, VariantCopy and VariantChangeType with OLE
// Automation's coercion rules, as the dispatcher needs them to convert arguments.

#include <string>

#include "framewright/com.h"

namespace fw {

// Types a VARIANT may legitimately carry, BYREF and ARRAY forms included; anything else is
// refused by VariantClear and VariantCopy.
bool IsValidVariantType(VARTYPE type);

// Half-way values go to the even neighbour, as every double-to-integer conversion of a VARIANT
// does (79.5 -> 80, 78.5 -> 78). Independent of the floating-point rounding mode.
double RoundHalfEven(double value);

// Decimal text of a number the way VARIANT conversions write it: at most `digits` significant
// digits, no trailing zeros, exponent form "1E+21" only where the plain form needs more digits.
std::string FormatNumber(double value, int digits);

}  // namespace fw
