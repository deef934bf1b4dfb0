#include "query_statements.h"

#include "core/ascii_case.h"
#include "number_text.h"
#include "request_target.h"

namespace fw::command {
namespace {

// Members a request may not name: the ones that take file names (the root is the only place a
// request may read, and a request never writes files), and the page's own hooks and output,
// which the server calls itself (format= chooses the output), and the time limit, which is the
// server's to set.
constexpr std::string_view kRefusedMembers[] = {
    "LoadFromFile",    "LoadThumbnail",    "SaveToFileAsJpeg",        "SaveToFileAsBmp",
    "SaveToFileAsPng", "SaveToFileAsWebp", "SaveToFileAsAvif",        "SavePicture",
    "OnStartPage",     "OnEndPage",        "SaveToASPDocumentAsJpeg", "SaveToASPDocumentAs",
    "TimeLimit",       "SaveToMemory",
};

bool IsRefused(std::string_view name) {
  for (const std::string_view refused : kRefusedMembers) {
    if (EqualsIgnoringAsciiCase(name, refused)) return true;
  }
  return false;
}

bool Refuse(QueryRefusal& refusal, std::string text) {
  refusal.status = 400;
  refusal.text = std::move(text);
  return false;
}

// The name of the parameter that asks for a thumbnail. It is the server's, not the object's, so
// it is matched exactly as written.
constexpr std::string_view kFitName = "fit";
// The same holds for the parameter that names the answer's format.
constexpr std::string_view kFormatName = "format";

// One side of fit=WxH: decimal digits without a sign or a leading zero, 1 to kMaxFitSide. One
// spelling per size keeps the URLs of equal thumbnails equal, for caches.
bool ParseFitSide(std::string_view text, int32_t& side) {
  if (text.starts_with('0')) return false;
  const std::optional<int32_t> number = ParseWholeNumber(text, 1, kMaxFitSide);
  if (number) side = *number;
  return number.has_value();
}

bool ParseFit(std::string_view text, FittedSize& box) {
  const size_t x = text.find('x');
  return x != std::string_view::npos && ParseFitSide(text.substr(0, x), box.width) &&
         ParseFitSide(text.substr(x + 1), box.height);
}

}  // namespace

bool FindRequestedFormat(const std::vector<std::pair<std::string, std::string>>& pairs,
                         RequestedFormat& requested, QueryRefusal& refusal) {
  requested.reset();
  bool seen = false;
  for (const auto& [name, value] : pairs) {
    if (name != kFormatName) continue;
    if (seen) return Refuse(refusal, "format may be given only once.");
    seen = true;
    if (!ParseRequestedFormat(value, requested)) {
      return Refuse(refusal, "format takes auto, jpeg, png, webp, avif or webp-lossless, not '" +
                                 value + "'.");
    }
  }
  return true;
}

bool ReadPictureQuery(std::string_view query, size_t maxStatements, PictureQuery& parsed,
                      QueryRefusal& refusal) {
  auto pairs = SplitQuery(query);
  if (!pairs) return Refuse(refusal, "The query holds a malformed %-escape.");
  if (pairs->size() > maxStatements) {
    return Refuse(refusal,
                  "A request may hold at most " + std::to_string(maxStatements) + " statements.");
  }
  parsed.fit.reset();
  if (!pairs->empty() && pairs->front().first == kFitName) {
    FittedSize fit;
    if (!ParseFit(pairs->front().second, fit)) {
      return Refuse(refusal, "fit takes WIDTHxHEIGHT, two whole numbers from 1 to " +
                                 std::to_string(kMaxFitSide) + ", as in fit=320x240.");
    }
    parsed.fit = fit;
    pairs->erase(pairs->begin());
  }
  for (const auto& pair : *pairs) {
    if (pair.first == kFitName) return Refuse(refusal, "fit must be the first parameter.");
  }
  if (!FindRequestedFormat(*pairs, parsed.format, refusal)) return false;
  std::erase_if(*pairs, [](const auto& pair) { return pair.first == kFormatName; });
  parsed.parameters = std::move(*pairs);
  return true;
}

bool ParameterStatement(const std::string& name, const std::string& value,
                        const MemberLookup& lookup, Statement& statement, QueryRefusal& refusal) {
  // ParseStatement checks the name's spelling; it is looked at first so that nothing but a
  // plain name is ever put in front of the value.
  Statement nameOnly;
  std::string error;
  if (ParseStatement(name, nameOnly, error) != ParseOutcome::Statement ||
      nameOnly.kind != StatementKind::Read || nameOnly.name != name) {
    return Refuse(refusal, "'" + name + "' is not a member name.");
  }
  if (IsRefused(name)) return Refuse(refusal, name + " cannot be used in a request.");
  const MemberKind kind = lookup(name);
  if (kind == MemberKind::Missing) return Refuse(refusal, "The object has no member " + name + ".");
  // A method's value is its argument list, so the statement must be a call with arguments: a
  // value that starts with '=' would make it an assignment to the method, and one that is only
  // blanks or a comment would drop the arguments unseen.
  const bool method = kind == MemberKind::Method;
  const size_t first = value.find_first_not_of(" \t");
  if (method && first != std::string::npos && value[first] == '=') {
    return Refuse(refusal, name + "=" + value + ": expected a value, found '='.");
  }
  std::string text = name;
  if (!value.empty()) text += (method ? " " : " = ") + value;
  if (ParseStatement(text, statement, error) != ParseOutcome::Statement) {
    return Refuse(refusal, name + "=" + value + ": " + error + ".");
  }
  if (method && !value.empty() && statement.kind != StatementKind::Call) {
    return Refuse(refusal, name + "=" + value + ": the value holds no arguments.");
  }
  statement.origin = name;
  statement.text = text;
  return true;
}

}  // namespace fw::command
