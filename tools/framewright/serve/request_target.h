#pragma once

// The parts of an HTTP request target the page host uses: the path, decoded and split into
// names, and the query, split into name/value pairs in the order they were written. Both are
// decoded here from the raw target, not by the HTTP library, so that what is checked is exactly
// what is used.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw::command {

struct RequestTarget {
  std::vector<std::string> names;  // the decoded path segments; empty for "/"
  bool trailingSlash = false;      // "/pictures/" names a folder
  std::string query;               // raw, without the '?'
};

enum class TargetProblem { None, Malformed, Outside };

// Splits "/a/b%20c.png?x=1". Malformed: not origin-form, a bad %-escape. Outside: a segment that
// is empty, "." or ".." after decoding, or holds a NUL or '/' once decoded (an encoded slash
// would let one segment name a path).
TargetProblem ParseRequestTarget(std::string_view raw, RequestTarget& target);

// "%41+b" -> "A b". Null for a bad escape.
std::optional<std::string> DecodeQueryPart(std::string_view text);

// "a=1&b=2,3&c" -> {("a","1"), ("b","2,3"), ("c","")}; empty parts between '&' are skipped.
// Null for a bad escape.
std::optional<std::vector<std::pair<std::string, std::string>>> SplitQuery(std::string_view query);

// Percent-encodes everything but unreserved characters and '/', for links in the gallery page.
std::string EncodePath(std::string_view path);

}  // namespace fw::command
