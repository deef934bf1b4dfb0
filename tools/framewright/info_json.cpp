/*
 * Reads a fixed list of properties from the object behind a DispatchClient, one GetProperty call
 * each, and writes them as one JSON object whose keys follow the list's order. Integers and finite
 * doubles are written bare; everything else is quoted by JsonString.
 */
#include "info_json.h"

#include <cstdio>

#include "value_text.h"

namespace fw::command {
namespace {

constexpr const char* kProperties[] = {
    "MediaType", "Width",  "Height", "Duration", "BitRate", "Title",
    "Artist",    "Author", "Album",  "Genre",    "Comment", "ShortDescr",
};

}  // namespace

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      json += escape;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

bool InfoJson(DispatchClient& client, std::string& json, std::string& problem) {
  json.clear();
  json += '{';
  for (const char* name : kProperties) {
    ModuleVariant value(client.module());
    Failure failure;
    if (!client.GetProperty(name, value, failure)) {
      problem = FailureMessage(failure);
      // Stops at the first failing property, leaving json partly written.
      return false;
    }
    // A size above 1 means a member already follows the opening brace.
    if (json.size() > 1) json += ", ";
    json += JsonString(name) + ": ";
    const std::string text = ValueText(*value, client.module().sysStringLen);
    // Numbers as numbers; a double that is not finite has no JSON form.
    const VARTYPE type = (*value).vt;
    const bool number =
        type == VT_I2 || type == VT_I4 || type == VT_UI1 || type == VT_R4 ||
        (type == VT_R8 && text.find_first_not_of("-0123456789.e+") == std::string::npos);
    json += number ? text : JsonString(text);
  }
  json += "}\n";
  return true;
}

}  // namespace fw::command
