#pragma once

// What `framewright serve` does for one request, apart from HTTP itself: the path names a file
// or folder under the root, and
//   /<file>?<statements>   runs the statements on a new Framewright object hosted as a page and
//                          answers the picture that SaveToASPDocumentAsJpeg (or, for another
//                          format, SaveToASPDocumentAs) writes; a first parameter fit=WxH loads
//                          the picture with LoadThumbnail (upright and fitted inside W x H)
//                          instead of LoadFromFile, and format= chooses the format;
//   /<folder>/             a page of thumbnails of the pictures in the folder (unless folder
//                          pages are switched off);
//   /<file>?info           the InfoRetriever properties of the file as JSON; the older form
//                          /info/<file> answers the same while the root holds nothing named
//                          "info", which would otherwise be unreachable.
// Every request has its own object, made and released on the calling thread, with the web
// defaults (web_defaults.h) set before the request's own statements.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "fitted_sizes.h"
#include "gallery_page.h"
#include "object_creation.h"
#include "picture_format.h"
#include "root_folder.h"
#include "web_defaults.h"

namespace fw::command {

struct HttpAnswer {
  int status = 500;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  // A picture's answer: its format, and whether the Accept header chose it (format=auto with a
  // modern format to choose from).
  std::optional<PictureFormat> format;
  bool negotiated = false;
};

struct ServeLimits {
  size_t maxQueryBytes = 4096;
  size_t maxStatements = 32;
  size_t maxListed = 1000;  // entries on a gallery page
  bool folderPages = true;  // false: a folder answers 403 instead of its page
};

class PageServer {
 public:
  // `autoFormats`: the modern formats format=auto may answer in, in order of preference.
  // `quality`: the Quality every picture object starts with.
  PageServer(const ObjectFactory& pictures, const ObjectFactory* information,
             const RootFolder& root, ServeLimits limits,
             AutoFormats autoFormats = kDefaultAutoFormats, int quality = kDefaultWebQuality)
      : m_pictures(pictures),
        m_information(information),
        m_root(root),
        m_limits(limits),
        m_autoFormats(std::move(autoFormats)),
        m_webDefaults(WebDefaultStatements(quality)) {}

  // `linkFor` turns each link on a gallery page into the one the page shows (identity when
  // empty): a server that signs its links passes its signer. `timeLimitMs` (0: none) bounds the
  // work: it is the picture object's TimeLimit, and a gallery page stops measuring thumbnails
  // when it has passed. `accept` is the request's Accept header, for format=auto.
  HttpAnswer Answer(std::string_view rawTarget, const LinkFor& linkFor = {}, int timeLimitMs = 0,
                    const std::optional<std::string_view>& accept = std::nullopt) const;

  const AutoFormats& autoFormats() const { return m_autoFormats; }

  // The names of the file whose information a request with this path and query asks for; null
  // when it asks for something else. A `sig` parameter is no part of the question.
  std::optional<std::vector<std::string>> InformationFile(
      const std::vector<std::string>& names,
      const std::vector<std::pair<std::string, std::string>>& query) const;

 private:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  // `file` is where the picture lies, `shown` the name the client asked for.
  HttpAnswer AnswerPicture(const std::string& file, const std::string& shown,
                           std::string_view query, const Deadline& deadline,
                           const std::optional<std::string_view>& accept) const;
  HttpAnswer AnswerFolder(const std::vector<std::string>& names, const LinkFor& linkFor,
                          const Deadline& deadline) const;
  // The size of the picture's gallery thumbnail, learnt by loading it as its thumbnail request
  // will: exact by construction, orientation included.
  Measurement MeasureThumbnail(const std::string& file, const Deadline& deadline) const;
  HttpAnswer AnswerInfo(const std::vector<std::string>& names) const;

  const ObjectFactory& m_pictures;
  const ObjectFactory* m_information;  // null when InfoRetriever is not available
  const RootFolder& m_root;
  ServeLimits m_limits;
  AutoFormats m_autoFormats;
  std::vector<Statement> m_webDefaults;
};

// A plain-text answer: the status and one line of text.
HttpAnswer TextAnswer(int status, std::string_view text);

}  // namespace fw::command
