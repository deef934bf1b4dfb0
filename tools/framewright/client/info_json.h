#pragma once

// The properties of an InfoRetriever after RetrieveInfo, read through IDispatch, and their JSON
// form; `framewright info` and the server's /info/ route both print them.

#include <string>
#include <string_view>
#include <vector>

#include "dispatch_client.h"

namespace fw::command {

// Every property, in the order they are shown.
inline constexpr const char* kInfoProperties[] = {
    "MediaType", "Width",  "Height", "Duration", "BitRate", "Title",
    "Artist",    "Author", "Album",  "Genre",    "Comment", "ShortDescr",
};
inline constexpr size_t kInfoPropertyCount = std::size(kInfoProperties);

struct InfoProperty {
  std::string text;     // as `framewright run` prints it
  bool number = false;  // a finite number, written bare in JSON
};

// One entry per name of kInfoProperties; false with `failure` set when one cannot be read.
bool ReadInfoProperties(DispatchClient& client, std::vector<InfoProperty>& properties,
                        Failure& failure);

// "\"MediaType\": 1, \"Width\": 640, ...": the members of a JSON object, without its braces.
std::string InfoJsonMembers(const std::vector<InfoProperty>& properties);

// A JSON string literal for UTF-8 text (quotes included).
std::string JsonString(std::string_view text);

}  // namespace fw::command
