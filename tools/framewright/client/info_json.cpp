/*
 * Reads the info properties one by one through DispatchClient and writes them as the members of a
 * JSON object, quoting values that are not finite numbers.
 */
#include "info_json.h"

#include <cmath>
#include <cstdio>

#include "value_text.h"

namespace fw::command {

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

bool ReadInfoProperties(DispatchClient& client, std::vector<InfoProperty>& properties,
                        Failure& failure) {
  properties.clear();
  for (const char* name : kInfoProperties) {
    ModuleVariant value(client.module());
    if (!client.GetProperty(name, value, failure)) {
      // Cleared so that a caller never sees a partial list.
      properties.clear();
      return false;
    }
    const VARTYPE type = (*value).vt;
    // A double that is not finite has no JSON form: it is written as text.
    const bool number = type == VT_I2 || type == VT_I4 || type == VT_UI1 ||
                        (type == VT_R8 && std::isfinite((*value).dblVal));
    properties.push_back({ValueText(*value, client.module().sysStringLen), number});
  }
  return true;
}

std::string InfoJsonMembers(const std::vector<InfoProperty>& properties) {
  std::string json;
  // Bounded by both sizes, so a short list ends the object early instead of reading past it.
  for (size_t i = 0; i < properties.size() && i < kInfoPropertyCount; ++i) {
    if (i > 0) json += ", ";
    json += JsonString(kInfoProperties[i]) + ": " +
            (properties[i].number ? properties[i].text : JsonString(properties[i].text));
  }
  return json;
}

}  // namespace fw::command
