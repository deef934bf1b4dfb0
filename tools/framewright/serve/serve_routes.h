#pragma once

// How `framewright serve` answers a request, decided on the network thread: signatures are
// checked and "not modified" is answered there, before any file is opened; the rest becomes
// work for a picture slot, answered with the page server and labelled for caches.

#include <string>

#include "http_cache.h"
#include "http_server.h"
#include "page_server.h"
#include "root_folder.h"

namespace fw::command {

struct RouteSettings {
  int maxAgeSeconds = 3600;
  int timeLimitMs = 10000;  // 0: none
  std::string signingKey;   // empty: no signature needed
  std::string version;      // part of every entity tag: a new build makes new pictures
};

class ServeRoutes {
 public:
  ServeRoutes(const PageServer& pages, const RootFolder& root, RouteSettings settings)
      : m_pages(pages), m_root(root), m_settings(std::move(settings)) {}

  HttpDecision Decide(const HttpRequest& request) const;

 private:
  struct Picture;
  bool Refuse(const HttpRequest& request, HttpResponse& refusal) const;
  std::optional<Picture> Identify(const HttpRequest& request) const;
  void Tag(Picture& picture, const FileContent& content) const;
  // Whether the client's copy is current; `response` is then the 304 to send.
  bool NotModifiedAnswer(const HttpRequest& request, const Picture& picture,
                         HttpResponse& response) const;
  HttpResponse Work(const HttpRequest& request, const std::optional<Picture>& picture) const;
  void Label(HttpResponse& response, const Picture& picture) const;

  const PageServer& m_pages;
  const RootFolder& m_root;
  RouteSettings m_settings;
};

}  // namespace fw::command
