#pragma once

// The properties of an InfoRetriever after RetrieveInfo, as one JSON object.

#include <string>

#include "dispatch_client.h"

namespace fw::command {

// False with `problem` set when a property cannot be read.
bool InfoJson(DispatchClient& client, std::string& json, std::string& problem);

// A JSON string literal for UTF-8 text (quotes included).
std::string JsonString(std::string_view text);

}  // namespace fw::command
