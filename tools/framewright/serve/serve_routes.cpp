#include "serve_routes.h"

#include <ctime>

#include "content_digest.h"
#include "http_cache.h"
#include "picture_format.h"
#include "query_statements.h"
#include "request_target.h"
#include "url_signature.h"

namespace fw::command {

// A picture request's file as it was when the request arrived, the format of its answer and
// the tag of that answer.
struct ServeRoutes::Picture {
  std::string path;
  FileIdentity identity;
  PictureFormat format = PictureFormat::Jpeg;
  bool negotiated = false;  // chosen by the Accept header
  std::string canonicalQuery;
  std::string etag;  // empty until the file's digest is known
};

namespace {

HttpResponse Plain(int status, const std::string& text) {
  HttpResponse response;
  response.status = status;
  response.body = text + "\n";
  return response;
}

std::optional<std::string_view> View(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

bool ServeRoutes::Refuse(const HttpRequest& request, HttpResponse& refusal) const {
  // With a key everything needs a signature: pictures, information and folder pages alike (a
  // page links to every picture under it).
  if (m_settings.signingKey.empty()) return false;
  switch (CheckSignature(m_settings.signingKey, request.target)) {
    case SignatureCheck::Valid:
      return false;
    case SignatureCheck::Missing:
      refusal = Plain(403, "This request needs a signature (sig=).");
      return true;
    case SignatureCheck::Wrong:
      refusal = Plain(403, "The signature does not match the request.");
      return true;
  }
  return false;
}

// Only a well-formed request for a file under the root is a picture; anything else is left to
// the page server, which explains what is wrong with it.
std::optional<ServeRoutes::Picture> ServeRoutes::Identify(const HttpRequest& request) const {
  RequestTarget parsed;
  if (ParseRequestTarget(request.target, parsed) != TargetProblem::None || parsed.trailingSlash) {
    return std::nullopt;
  }
  const auto pairs = SplitQuery(parsed.query);
  if (!pairs || m_pages.InformationFile(parsed.names, *pairs)) return std::nullopt;
  RequestedFormat requested;
  if (QueryRefusal refusal; !FindRequestedFormat(*pairs, requested, refusal)) return std::nullopt;
  const RootFolder::Entry entry = m_root.Resolve(parsed.names);
  if (entry.kind != RootFolder::Kind::File) return std::nullopt;
  const std::optional<FileIdentity> identity = IdentityOf(entry.path);
  if (!identity) return std::nullopt;
  Picture picture{entry.path, *identity, PictureFormat::Jpeg, false, CanonicalQuery(*pairs), {}};
  // The format is worked out from the header alone, as the page server will: a conditional
  // request is answered without decoding anything.
  picture.format = ChooseFormat(requested, View(request.accept), m_pages.autoFormats());
  // With no modern format to choose from, auto is JPEG whatever the header says.
  picture.negotiated = !requested.has_value() && !m_pages.autoFormats().empty();
  // Tagged now when the file's digest is known already: a conditional request is then answered
  // without a slot. Otherwise the slot digests the file first.
  if (const auto content = ContentDigests::Shared().Known(picture.path, picture.identity)) {
    Tag(picture, *content);
  }
  return picture;
}

void ServeRoutes::Tag(Picture& picture, const FileContent& content) const {
  picture.etag =
      StrongEtag(content, picture.canonicalQuery, m_settings.version, FormatName(picture.format));
}

bool ServeRoutes::NotModifiedAnswer(const HttpRequest& request, const Picture& picture,
                                    HttpResponse& response) const {
  if (picture.etag.empty() ||
      !NotModified(View(request.ifNoneMatch), View(request.ifModifiedSince), picture.etag,
                   LastModifiedSeconds(picture.identity, std::time(nullptr)))) {
    return false;
  }
  response.status = 304;
  response.contentType.clear();
  Label(response, picture);
  return true;
}

void ServeRoutes::Label(HttpResponse& response, const Picture& picture) const {
  if (picture.negotiated) response.headers.emplace_back("Vary", "Accept");
  response.headers.emplace_back("ETag", picture.etag);
  response.headers.emplace_back(
      "Last-Modified", HttpDate(LastModifiedSeconds(picture.identity, std::time(nullptr))));
  response.headers.emplace_back("Cache-Control",
                                "public, max-age=" + std::to_string(m_settings.maxAgeSeconds));
}

HttpDecision ServeRoutes::Decide(const HttpRequest& request) const {
  HttpDecision decision;
  if (Refuse(request, decision.response)) return decision;
  std::optional<Picture> picture = Identify(request);
  if (picture && NotModifiedAnswer(request, *picture, decision.response)) return decision;
  decision.work = [this, request, picture = std::move(picture)]() mutable {
    if (picture && picture->etag.empty()) {
      // A file seen for the first time (or changed): its digest is learnt here, once, and a
      // client that holds the answer already still gets no picture made.
      if (const auto content = ContentDigests::Shared().Learn(picture->path, picture->identity)) {
        Tag(*picture, *content);
      }
      HttpResponse notModified;
      if (NotModifiedAnswer(request, *picture, notModified)) return notModified;
    }
    return Work(request, picture);
  };
  return decision;
}

HttpResponse ServeRoutes::Work(const HttpRequest& request,
                               const std::optional<Picture>& picture) const {
  int timeLimitMs = 0;
  if (m_settings.timeLimitMs > 0) {
    // The time spent waiting for the slot counts: the client waits through both.
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - request.arrived);
    timeLimitMs = m_settings.timeLimitMs - static_cast<int>(waited.count());
    if (timeLimitMs <= 0) return Plain(503, "The request waited longer than its time limit.");
  }
  LinkFor linkFor;
  if (!m_settings.signingKey.empty()) {
    linkFor = [this](const std::string& target) {
      return SignTarget(m_settings.signingKey, target);
    };
  }
  // The signature has been checked; it is not a statement.
  const std::string target =
      m_settings.signingKey.empty() ? request.target : UnsignedTarget(request.target);
  HttpAnswer answer = m_pages.Answer(target, linkFor, timeLimitMs, View(request.accept));
  HttpResponse response;
  response.status = answer.status;
  response.contentType = std::move(answer.contentType);
  response.body = std::move(answer.body);
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // Only a picture whose file did not change while it was made, in the format its tag was
  // made for, gets the tag.
  if (response.status == 200 && picture && !picture->etag.empty() &&
      answer.format == picture->format && IdentityOf(picture->path) == picture->identity) {
    Label(response, *picture);
  } else {
    if (answer.negotiated) response.headers.emplace_back("Vary", "Accept");
    response.headers.emplace_back("Cache-Control", "no-store");
  }
  return response;
}

}  // namespace fw::command
