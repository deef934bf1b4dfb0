// A request target of `framewright serve` on its way to statements, as the server takes it
// before any object or file is involved: the target split into path names and query, the query
// limits, the thumbnail box of a leading fit=WxH, and each parameter turned into a statement.
// Whether a name is a method or a property comes from a table of the picture object's members,
// so no module is loaded.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ascii_case.h"
#include "fuzz_base.h"
#include "http_cache.h"
#include "query_statements.h"
#include "request_target.h"
#include "statement.h"

namespace {

using namespace fw::command;

// The server's own limits (ServeLimits' defaults).
constexpr size_t kMaxQueryBytes = 4096;
constexpr size_t kMaxStatements = 32;

constexpr std::string_view kMethods[] = {
    "Resize",
    "Crop",
    "Rotate",
    "FastResize",
    "TextOut",
    "Flip",
    "HighlightedTextOut",
    "LoadFromFile",
    "LoadThumbnail",
    "SavePicture",
    "SaveToASPDocumentAs",
    "SaveToFileAsWebp",
};
constexpr std::string_view kProperties[] = {
    "Quality",  "SmoothFactor", "OptimizationOn", "BackGroundColor", "FontColor",
    "FontName", "FontHeight",   "FontItalicOn",   "AngleUnit",       "Width",
    "Height",   "StartTime",    "TimeLimit",
};

// The object matches member names without regard to case.
MemberKind LookUp(const std::string& name) {
  for (const std::string_view method : kMethods) {
    if (fw::EqualsIgnoringAsciiCase(name, method)) return MemberKind::Method;
  }
  for (const std::string_view property : kProperties) {
    if (fw::EqualsIgnoringAsciiCase(name, property)) return MemberKind::Property;
  }
  return MemberKind::Missing;
}

// Links on gallery pages are the names put back together with EncodePath: they must name the
// same file.
void CheckTargetNames(const RequestTarget& target) {
  std::string link;
  for (const std::string& name : target.names) {
    fuzz::Require(!name.empty() && name != "." && name != "..",
                  "a target's path holds an empty, '.' or '..' name");
    fuzz::Require(name.find_first_of(std::string_view("/\0", 2)) == std::string::npos,
                  "a target's path name holds a '/' or a NUL");
    link += "/" + EncodePath(name);
  }
  if (link.empty() || target.trailingSlash) link += "/";
  RequestTarget reread;
  fuzz::Require(ParseRequestTarget(link, reread) == TargetProblem::None &&
                    reread.names == target.names && reread.query.empty(),
                "a path written back with EncodePath names another file");
}

// The query text that tags a picture's answer must read back as the same parameters, without
// the signature.
void CheckCanonicalQuery(const std::vector<std::pair<std::string, std::string>>& pairs) {
  const auto reread = SplitQuery(CanonicalQuery(pairs));
  fuzz::Require(reread.has_value(), "a canonical query does not split");
  size_t at = 0;
  for (const auto& pair : pairs) {
    if (pair.first == "sig") continue;
    fuzz::Require(at < reread->size() && (*reread)[at] == pair,
                  "a canonical query reads back as other parameters");
    ++at;
  }
  fuzz::Require(at == reread->size(), "a canonical query holds more parameters");
}

void CheckStatement(const std::string& name, const std::string& value, const Statement& statement) {
  fuzz::Require(statement.name == name, "a parameter became a statement of another member");
  const MemberKind kind = LookUp(name);
  fuzz::Require(kind != MemberKind::Missing, "a statement was made for a missing member");
  StatementKind expected = StatementKind::Read;
  if (!value.empty())
    expected = kind == MemberKind::Method ? StatementKind::Call : StatementKind::Assign;
  fuzz::Require(statement.kind == expected, "a parameter became a statement of the wrong kind");
  fuzz::Require(statement.kind != StatementKind::Assign || statement.values.size() == 1,
                "a property parameter set more than one value");
  for (const std::string_view refused : {"LoadFromFile", "LoadThumbnail", "SavePicture",
                                         "TimeLimit", "SaveToASPDocumentAs", "SaveToFileAsWebp"}) {
    fuzz::Require(!fw::EqualsIgnoringAsciiCase(statement.name, refused),
                  "a request was allowed a member reserved to the server");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::LimitResources();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  // The same bytes as an Accept header: read within their bounds, whatever they hold.
  (void)ChooseFormat(std::nullopt, raw, kDefaultAutoFormats);
  RequestTarget target;
  if (ParseRequestTarget(raw, target) != TargetProblem::None) return 0;
  CheckTargetNames(target);
  if (target.query.size() > kMaxQueryBytes) return 0;
  if (const auto pairs = SplitQuery(target.query)) CheckCanonicalQuery(*pairs);
  // Information requests and folder pages run no statements.
  if (target.trailingSlash || (!target.names.empty() && target.names.front() == "info")) return 0;

  PictureQuery query;
  QueryRefusal refusal;
  if (!ReadPictureQuery(target.query, kMaxStatements, query, refusal)) {
    fuzz::Require(refusal.status == 400 && !refusal.text.empty(),
                  "a query was refused without a 400 and a reason");
    return 0;
  }
  fuzz::Require(query.parameters.size() <= kMaxStatements, "a query holds too many statements");
  if (query.fit) {
    fuzz::Require(query.fit->width >= 1 && query.fit->width <= kMaxFitSide &&
                      query.fit->height >= 1 && query.fit->height <= kMaxFitSide,
                  "a thumbnail box outside 1 to 16384");
  }
  for (const auto& [name, value] : query.parameters) {
    fuzz::Require(name != "fit", "fit was left among the statements");
    fuzz::Require(name != "format", "format was left among the statements");
    Statement statement;
    if (ParameterStatement(name, value, LookUp, statement, refusal)) {
      CheckStatement(name, value, statement);
    } else {
      fuzz::Require(refusal.status == 400 && !refusal.text.empty(),
                    "a parameter was refused without a 400 and a reason");
    }
  }
  return 0;
}
