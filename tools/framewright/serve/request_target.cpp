/*
 * Splits a request target into its decoded path names, with a trailing-slash flag, and its raw
 * query. It splits a query into decoded name/value pairs, and percent-encodes paths for links.
 * Path names and query parts share PercentDecode; only the query reads '+' as a space.
 */
#include "request_target.h"

namespace fw::command {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes; with `plusIsSpace` a '+' is a space, as in form-encoded queries.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Needs two characters after the '%': in "a%4", i=1 and i+2=3 is not below the size 3, so it
      // is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // "%2F" gives 2*16+15 = 47, which is '/'.
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      decoded += ' ';
    } else {
      decoded += c;
    }
  }
  return decoded;
}

}  // namespace

TargetProblem ParseRequestTarget(std::string_view raw, RequestTarget& target) {
  target = RequestTarget{};
  const size_t question = raw.find('?');
  std::string_view path = raw.substr(0, question);
  // The query is kept undecoded; SplitQuery decodes each part later.
  if (question != std::string_view::npos) target.query = std::string(raw.substr(question + 1));
  // Fragments never reach a server; a '#' here is a client's mistake.
  if (path.empty() || path.front() != '/' || path.find('#') != std::string_view::npos) {
    return TargetProblem::Malformed;
  }
  path.remove_prefix(1);
  // Only one slash is taken off. "/a/" gives names [a] with trailingSlash set, and "/" gives no
  // names.
  if (!path.empty() && path.back() == '/') {
    target.trailingSlash = true;
    path.remove_suffix(1);
  }
  if (path.empty()) return TargetProblem::None;
  size_t start = 0;
  // `<=` lets the last segment run; after it, start is size+1 and the loop ends. "a//b" yields an
  // empty name and is answered Outside.
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::optional<std::string> name = PercentDecode(path.substr(start, end - start), false);
    if (!name) return TargetProblem::Malformed;
    // Checked after decoding, so "%2E%2E", a "%2F" or an embedded NUL within one name is refused
    // too.
    if (name->empty() || *name == "." || *name == ".." ||
        name->find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
      return TargetProblem::Outside;
    }
    target.names.push_back(*name);
    start = end + 1;
  }
  return TargetProblem::None;
}

std::optional<std::string> DecodeQueryPart(std::string_view text) {
  return PercentDecode(text, true);
}

std::optional<std::vector<std::pair<std::string, std::string>>> SplitQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  // Empty parts are skipped, so "a=1&&b" gives two pairs, b with an empty value. Only the first
  // '=' splits, so "x=a=b" gives the value "a=b".
  while (start <= query.size()) {
    const size_t end = std::min(query.find('&', start), query.size());
    const std::string_view part = query.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    const size_t equals = part.find('=');
    std::optional<std::string> name = DecodeQueryPart(part.substr(0, equals));
    std::optional<std::string> value =
        equals == std::string_view::npos ? std::string() : DecodeQueryPart(part.substr(equals + 1));
    if (!name || !value) return std::nullopt;
    pairs.emplace_back(std::move(*name), std::move(*value));
  }
  return pairs;
}

// Keeps letters, digits, "-._~" and '/', and writes every other byte as uppercase %XX: "a b/c"
// becomes "a%20b/c".
std::string EncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~' || c == '/';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 15];
    }
  }
  return encoded;
}

}  // namespace fw::command
