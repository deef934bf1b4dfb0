/*
 * Answers one request target with a picture, a folder's gallery page or a file's media
 * information, all served from the root folder. Answer parses and checks the target, sends bare
 * `info` queries to AnswerInfo, resolves the names under the root, and hands folders to
 * AnswerFolder and files to AnswerPicture. AnswerPicture creates a Framewright object and turns
 * every query parameter into a statement before any of them runs. It then runs the web defaults,
 * sets the time limit and starts a page whose output collects into a string, and loads, edits and
 * saves the picture. Each failure becomes a status through the http_status functions. One
 * deadline, fixed when Answer starts, bounds every object call the request makes, the gallery's
 * thumbnail measurements included.
 */
#include "page_server.h"

#include "core/time_limit.h"
#include "core/utf.h"
#include "dispatch_client.h"
#include "gallery_page.h"
#include "http_status.h"
#include "info_json.h"
#include "page_host.h"
#include "query_statements.h"
#include "request_target.h"
#include "statement.h"

namespace fw::command {
namespace {

HttpAnswer FailureAnswer(int status, const Failure& failure) {
  return TextAnswer(status, failure.description);
}

// Gives the object what is left of the request's time; false when nothing is left.
bool SetTimeLimit(DispatchClient& client,
                  const std::optional<std::chrono::steady_clock::time_point>& deadline,
                  Failure& failure) {
  // With no deadline the object keeps whatever TimeLimit it already has.
  if (!deadline) return true;
  // Truncates to whole milliseconds, so 0.9 ms left counts as 0 and is refused as out of time,
  // while 1.5 ms becomes a TimeLimit of 1.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      *deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    // Filled in as the object's own timeout would be, so ServerFailureStatus and LoadFailureStatus
    // both turn it into 503.
    failure.source = "TimeLimit";
    failure.description = fw::kTimeLimitText;
    failure.code = FW_E_TIMEOUT;
    return false;
  }
  Statement statement;
  statement.name = "TimeLimit";
  statement.kind = StatementKind::Assign;
  statement.values.push_back(IntegerValue(static_cast<int32_t>(left.count())));
  std::string printed;
  return client.Execute(statement, printed, failure);
}

// A load's description names the file as it was loaded; a client sees the name it asked for,
// not where the root lies on the server.
HttpAnswer LoadFailureAnswer(Failure failure, const std::string& file, const std::string& shown) {
  // The search resumes after the inserted name, so a shown name that itself contains the file's
  // path is not replaced again. For example, "/srv/pics/a.jpg" in the text becomes "/a.jpg".
  for (size_t at = failure.description.find(file); at != std::string::npos;
       at = failure.description.find(file, at + shown.size())) {
    failure.description.replace(at, file.size(), shown);
  }
  return FailureAnswer(LoadFailureStatus(failure.description), failure);
}

// The name of a file under the root as a client knows it.
std::string ShownName(const std::vector<std::string>& names) {
  // {"trips", "a.jpg"} gives "/trips/a.jpg"; no names give "".
  std::string shown;
  for (const std::string& name : names) shown += "/" + name;
  return shown;
}

Statement LoadStatement(const std::u16string& file) {
  return CallStatement("LoadFromFile", {TextValue(file)});
}

Statement ThumbnailStatement(const std::u16string& file, FittedSize box) {
  return CallStatement("LoadThumbnail",
                       {TextValue(file), IntegerValue(box.width), IntegerValue(box.height)});
}

// The page output of the answer: JPEG the way it always was, the other formats through the
// member that takes the format's name; lossless WebP asks for it first.
std::vector<Statement> SaveStatements(PictureFormat format) {
  if (format == PictureFormat::Jpeg) return {CallStatement("SaveToASPDocumentAsJpeg")};
  std::vector<Statement> statements;
  if (format == PictureFormat::WebpLossless) {
    // The lossless switch is assigned before the save so that the save already uses it.
    statements.push_back(AssignStatement("WebpLossless", BooleanValue(true)));
  }
  const std::string_view name = SaveFormatName(format);
  // The format's name is widened one char at a time into the text argument.
  statements.push_back(
      CallStatement("SaveToASPDocumentAs", {TextValue(std::u16string(name.begin(), name.end()))}));
  return statements;
}

// Runs statements in order; false with `failure` set at the first that fails.
bool ExecuteAll(DispatchClient& client, const std::vector<Statement>& statements,
                Failure& failure) {
  std::string printed;
  // All statements share one `printed` buffer. After the first failure the later statements do not
  // run.
  for (const Statement& statement : statements) {
    if (!client.Execute(statement, printed, failure)) return false;
  }
  return true;
}

bool ReadSide(DispatchClient& client, const char* name, int32_t& side) {
  ModuleVariant value(client.module());
  Failure failure;
  // Only a 4-byte integer counts; a side of 0 or less is treated as unreadable too.
  if (!client.GetProperty(name, value, failure) || (*value).vt != VT_I4) return false;
  side = (*value).lVal;
  return side > 0;
}

}  // namespace

HttpAnswer TextAnswer(int status, std::string_view text) {
  HttpAnswer answer;
  answer.status = status;
  answer.body = std::string(text) + "\n";
  return answer;
}

HttpAnswer PageServer::Answer(std::string_view rawTarget, const LinkFor& linkFor, int timeLimitMs,
                              const std::optional<std::string_view>& accept) const {
  // Without a positive time limit the deadline stays empty and no TimeLimit is set.
  Deadline deadline;
  if (timeLimitMs > 0) {
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
  }
  RequestTarget target;
  switch (ParseRequestTarget(rawTarget, target)) {
    case TargetProblem::None:
      break;
    case TargetProblem::Malformed:
      return TextAnswer(400, "The request target is malformed.");
    case TargetProblem::Outside:
      return TextAnswer(404, "Not found.");
  }
  // Checked on the raw query before it is split.
  if (target.query.size() > m_limits.maxQueryBytes) {
    return TextAnswer(
        414, "The query is longer than " + std::to_string(m_limits.maxQueryBytes) + " bytes.");
  }
  // A query that does not split is not an information request; it goes on to ReadPictureQuery,
  // which judges it as a picture query.
  if (const auto pairs = SplitQuery(target.query)) {
    // Decided before the names are resolved, so `?info` on a file reaches AnswerInfo and not
    // AnswerPicture.
    if (auto file = InformationFile(target.names, *pairs)) return AnswerInfo(*file);
  }
  const RootFolder::Entry entry = m_root.Resolve(target.names);
  switch (entry.kind) {
    case RootFolder::Kind::Missing:
      return TextAnswer(404, "Not found.");
    case RootFolder::Kind::Folder:
      if (!m_limits.folderPages) return TextAnswer(403, "Folder pages are switched off.");
      return AnswerFolder(target.names, linkFor, deadline);
    case RootFolder::Kind::File:
      // "/a.jpg/" names no picture, so it answers 404.
      if (target.trailingSlash) return TextAnswer(404, "Not found.");
      return AnswerPicture(entry.path, ShownName(target.names), target.query, deadline, accept);
  }
  return TextAnswer(500, "Unexpected request.");
}

std::optional<std::vector<std::string>> PageServer::InformationFile(
    const std::vector<std::string>& names,
    const std::vector<std::pair<std::string, std::string>>& query) const {
  // Exactly one parameter besides `sig`, a bare "info".
  size_t asked = 0;
  // `sig` is ignored. "?info&sig=x" counts one bare `info` and qualifies; "?info=1" and
  // "?w=10&info" do not.
  bool info = false;
  for (const auto& [name, value] : query) {
    if (name == "sig") continue;
    ++asked;
    info = name == "info" && value.empty();
  }
  if (asked == 1 && info) return names;
  // The older form, kept only where it names nothing under the root.
  if (names.size() > 1 && names.front() == "info" &&
      m_root.Resolve({"info"}).kind == RootFolder::Kind::Missing) {
    return std::vector<std::string>(names.begin() + 1, names.end());
  }
  return std::nullopt;
}

HttpAnswer PageServer::AnswerPicture(const std::string& file, const std::string& shown,
                                     std::string_view query, const Deadline& deadline,
                                     const std::optional<std::string_view>& accept) const {
  PictureQuery parsed;
  // A refused query answers with the refusal's own status and text before any object is created.
  if (QueryRefusal refusal; !ReadPictureQuery(query, m_limits.maxStatements, parsed, refusal)) {
    return TextAnswer(refusal.status, refusal.text);
  }
  const std::optional<FittedSize>& fit = parsed.fit;
  const PictureFormat format = ChooseFormat(parsed.format, accept, m_autoFormats);
  const std::optional<std::u16string> wideFile = Utf16FromUtf8Strict(file);
  // A path that is not valid UTF-8 cannot be passed to the object, so it answers 404.
  if (!wideFile) return TextAnswer(404, "Not found.");

  CreatedObject created;
  std::string detail;
  if (const HRESULT hr = m_pictures.Create(created, detail); FAILED(hr)) {
    return TextAnswer(500, "The Framewright object cannot be created. " + detail);
  }
  DispatchClient client(created.object.get(), *created.module);

  // Every statement is checked before anything runs.
  const MemberLookup lookup = [&client](const std::string& name) {
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(client.IdOf(name, id))) return MemberKind::Missing;
    return client.IsMethod(id) ? MemberKind::Method : MemberKind::Property;
  };
  std::vector<Statement> statements;
  // Every parameter is checked before the load, so one bad parameter answers its refusal without
  // any picture having been read.
  for (const auto& [name, value] : parsed.parameters) {
    Statement statement;
    QueryRefusal refusal;
    if (!ParameterStatement(name, value, lookup, statement, refusal)) {
      return TextAnswer(refusal.status, refusal.text);
    }
    statements.push_back(std::move(statement));
  }

  Failure failure;
  // The defaults run before the time limit, so their time and the object's creation are already
  // taken from what SetTimeLimit leaves.
  if (!ExecuteAll(client, m_webDefaults, failure)) return FailureAnswer(500, failure);
  if (!SetTimeLimit(client, deadline, failure))
    return FailureAnswer(ServerFailureStatus(failure.code), failure);
  std::string picture;
  ResponseOutput output(picture);
  PageHost page;
  // Once Start succeeds, End runs on every path below, after failures as well.
  if (!page.Start(client, output, failure)) return FailureAnswer(500, failure);
  HttpAnswer answer;
  std::string printed;
  // A fitted size turns the load into LoadThumbnail with the box's width and height.
  const Statement load = fit ? ThumbnailStatement(*wideFile, *fit) : LoadStatement(*wideFile);
  if (!client.Execute(load, printed, failure)) {
    answer = LoadFailureAnswer(failure, file, shown);
  } else {
    for (const Statement& statement : statements) {
      if (!client.Execute(statement, printed, failure)) {
        answer = FailureAnswer(StatementFailureStatus(failure.code), failure);
        break;
      }
    }
    // An empty body means nothing has failed yet: every failure answer goes through TextAnswer,
    // which always appends a newline.
    if (answer.body.empty()) {
      if (!ExecuteAll(client, SaveStatements(format), failure)) {
        answer = FailureAnswer(ServerFailureStatus(failure.code), failure);
      } else if (output.error() != 0 || picture.empty()) {
        answer = TextAnswer(500, "The picture could not be written to the response.");
      }
    }
  }
  // End's failure is reported only when nothing failed before it, so the first failure is the one
  // answered.
  if (!page.End(client, failure) && answer.body.empty()) answer = FailureAnswer(500, failure);
  if (!answer.body.empty()) return answer;
  answer.status = 200;
  answer.contentType = FormatMediaType(format);
  answer.body = std::move(picture);
  answer.format = format;
  // True only when the query named no format and automatic formats are on, so the Accept header
  // chose the format.
  answer.negotiated = !parsed.format.has_value() && !m_autoFormats.empty();
  return answer;
}

HttpAnswer PageServer::AnswerFolder(const std::vector<std::string>& names, const LinkFor& linkFor,
                                    const Deadline& deadline) const {
  const auto thumbnailSize = [&](const std::string& name) -> std::optional<FittedSize> {
    std::vector<std::string> path = names;
    path.push_back(name);
    const RootFolder::Entry entry = m_root.Resolve(path);
    // Only files get a size. Each file's size is asked of the shared FittedSizes, with
    // MeasureThumbnail as the way to measure it.
    if (entry.kind != RootFolder::Kind::File) return std::nullopt;
    return FittedSizes::Shared().SizeOf(
        entry.path, [&](const std::string& file) { return MeasureThumbnail(file, deadline); });
  };
  HttpAnswer answer;
  answer.status = 200;
  answer.contentType = "text/html; charset=utf-8";
  // The listing is capped at maxListed entries.
  answer.body = GalleryPage(names, m_root.List(names, m_limits.maxListed), thumbnailSize, linkFor);
  return answer;
}

Measurement PageServer::MeasureThumbnail(const std::string& file, const Deadline& deadline) const {
  const std::optional<std::u16string> wideFile = Utf16FromUtf8Strict(file);
  // An empty Measurement means "no size this time"; Unloadable is kept only for files that can
  // never load.
  if (!wideFile) return {Measurement::Kind::Unloadable, {}};
  CreatedObject created;
  std::string detail;
  if (FAILED(m_pictures.Create(created, detail))) return {};
  DispatchClient client(created.object.get(), *created.module);
  std::string printed;
  Failure failure;
  // Past the page's time limit the rest of the pictures go without a size, measured on a later
  // view.
  if (!SetTimeLimit(client, deadline, failure)) return {};
  if (!client.Execute(ThumbnailStatement(*wideFile, kThumbnailBox), printed, failure)) {
    // Only a picture the decoders refused stays refused until its file changes.
    const int status = LoadFailureStatus(failure.description);
    if (status == 415 || status == 422) return {Measurement::Kind::Unloadable, {}};
    return {};
  }
  Measurement measured;
  // Width and Height are read after the thumbnail load, so they are the sides of the fitted
  // picture.
  if (!ReadSide(client, "Width", measured.size.width) ||
      !ReadSide(client, "Height", measured.size.height)) {
    return {};
  }
  measured.kind = Measurement::Kind::Fitted;
  return measured;
}

HttpAnswer PageServer::AnswerInfo(const std::vector<std::string>& names) const {
  // Without an InfoRetriever factory every information request answers 501.
  if (m_information == nullptr) {
    return TextAnswer(501, "Media information is not available: InfoRetriever cannot be created.");
  }
  const RootFolder::Entry entry = m_root.Resolve(names);
  if (entry.kind != RootFolder::Kind::File) return TextAnswer(404, "Not found.");
  const std::optional<std::u16string> wideFile = Utf16FromUtf8Strict(entry.path);
  if (!wideFile) return TextAnswer(404, "Not found.");

  CreatedObject created;
  std::string detail;
  if (const HRESULT hr = m_information->Create(created, detail); FAILED(hr)) {
    return TextAnswer(500, "The InfoRetriever object cannot be created. " + detail);
  }
  DispatchClient client(created.object.get(), *created.module);
  // Built as a load statement and renamed, so RetrieveInfo gets the same single text argument.
  Statement retrieve = LoadStatement(*wideFile);
  retrieve.name = "RetrieveInfo";
  std::string printed;
  Failure failure;
  if (!client.Execute(retrieve, printed, failure)) {
    // Hides the root's location just as a failed picture load does.
    return LoadFailureAnswer(failure, entry.path, ShownName(names));
  }
  std::vector<InfoProperty> properties;
  if (!ReadInfoProperties(client, properties, failure)) return FailureAnswer(500, failure);
  HttpAnswer answer;
  // InfoJsonMembers yields only the members; the braces and final newline are added here.
  answer.body = "{" + InfoJsonMembers(properties) + "}\n";
  answer.status = 200;
  answer.contentType = "application/json";
  return answer;
}

}  // namespace fw::command
