#pragma once

// Reading the few things tests look for in the gallery page's HTML: tags and their quoted
// attribute values. The page is the server's own, written with double quotes throughout.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fwtest {

inline std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Every tag that starts with `start` (e.g. "<img "), up to its closing '>'.
inline std::vector<std::string> Tags(const std::string& html, std::string_view start) {
  std::vector<std::string> tags;
  for (size_t at = html.find(start); at != std::string::npos; at = html.find(start, at + 1)) {
    const size_t end = html.find('>', at);
    if (end == std::string::npos) break;
    tags.push_back(html.substr(at, end + 1 - at));
  }
  return tags;
}

// The value of ` name="..."` in a tag, as written.
inline std::optional<std::string> Attribute(const std::string& tag, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const size_t at = tag.find(key);
  if (at == std::string::npos) return std::nullopt;
  const size_t start = at + key.size();
  const size_t end = tag.find('"', start);
  if (end == std::string::npos) return std::nullopt;
  return tag.substr(start, end - start);
}

}  // namespace fwtest
