#pragma once

// What a failure code means, for messages of the command when no description came with it.

#include <string>

#include "framewright/com.h"

namespace fw::command {

// A sentence for the codes the automation layer and the component return ("Type mismatch."),
// and a generic one for others.
std::string HResultText(HRESULT hr);

// "0x80020005": eight upper-case hexadecimal digits.
std::string HResultHex(HRESULT hr);

}  // namespace fw::command
