#include "accept_header.h"

#include <algorithm>
#include <optional>

#include "core/ascii_case.h"

namespace fw::command {
namespace {

std::string_view TrimSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The text up to the next `separator` outside a quoted string (parameter values may be quoted
// and hold commas or semicolons); `rest` moves past the separator.
std::string_view NextPart(std::string_view& rest, char separator) {
  bool quoted = false;
  size_t at = 0;
  for (; at < rest.size(); ++at) {
    const char c = rest[at];
    if (quoted && c == '\\') {
      ++at;  // an escaped character, whatever it is
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      break;
    }
  }
  const std::string_view part = rest.substr(0, std::min(at, rest.size()));
  rest = at < rest.size() ? rest.substr(at + 1) : std::string_view();
  return part;
}

// A weight, "0" to "1" with up to three decimals ("0.5", "1.000"), in thousandths; null when
// malformed.
std::optional<int> ParseWeight(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return std::nullopt;
  int thousandths = (text[0] - '0') * 1000;
  if (text.size() == 1) return thousandths;
  if (text[1] != '.' || text.size() > 5) return std::nullopt;
  int scale = 100;
  for (const char c : text.substr(2)) {
    if (c < '0' || c > '9') return std::nullopt;
    thousandths += (c - '0') * scale;
    scale /= 10;
  }
  if (thousandths > 1000) return std::nullopt;  // "1.5"
  return thousandths;
}

// The weight of one member's parameters ("q=0.5;level=1"): 1000 when none is given, null when
// it is malformed. Parameters after the weight are extensions and do not matter here.
std::optional<int> MemberWeight(std::string_view parameters) {
  while (!parameters.empty()) {
    const std::string_view parameter = TrimSpaces(NextPart(parameters, ';'));
    const size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (EqualsIgnoringAsciiCase(TrimSpaces(parameter.substr(0, equals)), "q")) {
      return ParseWeight(TrimSpaces(parameter.substr(equals + 1)));
    }
  }
  return 1000;
}

}  // namespace

bool AcceptListsMediaType(std::string_view accept, std::string_view mediaType) {
  bool listed = false;
  while (!accept.empty()) {
    std::string_view member = NextPart(accept, ',');
    if (!EqualsIgnoringAsciiCase(TrimSpaces(NextPart(member, ';')), mediaType)) continue;
    const std::optional<int> weight = MemberWeight(member);
    if (!weight) continue;
    if (*weight == 0) return false;
    listed = true;
  }
  return listed;
}

}  // namespace fw::command
