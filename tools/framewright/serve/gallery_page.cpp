#include "gallery_page.h"

#include <algorithm>
#include <cstdlib>

#include "core/ascii_case.h"
#include "request_target.h"

namespace fw::command {
namespace {

std::string Html(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// GIF pictures load only when the module decodes LZW data; it reads the same setting (which
// `serve --decode-lzw` sets before the module is loaded), so a page never shows a thumbnail the
// picture route would refuse.
bool DecodesLzw() {
  static const bool on = [] {
    const char* value = std::getenv("FRAMEWRIGHT_DECODE_LZW");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return on;
}

std::string FolderPath(const std::vector<std::string>& names) {
  std::string path = "/";
  for (const std::string& name : names) path += name + "/";
  return path;
}

// Each thumbnail sits centred in a box of the thumbnail size, so pictures of any aspect line up
// in rows of equal boxes, each at its own proportions.
std::string PageStyle() {
  const std::string width = std::to_string(kThumbnailBox.width) + "px";
  const std::string height = std::to_string(kThumbnailBox.height) + "px";
  return "<style>\n"
         "body { font-family: sans-serif; margin: 1.5em; }\n"
         "ul.folders { list-style: none; padding: 0; }\n"
         "div.pictures { display: flex; flex-wrap: wrap; gap: 1em; }\n"
         "figure { margin: 0; width: " +
         width +
         "; }\n"
         "figure a { display: flex; align-items: center; justify-content: center; width: " +
         width + "; height: " + height +
         "; }\n"
         "figcaption { font-size: 0.8em; overflow-wrap: anywhere; }\n"
         "</style>\n";
}

std::string Link(const LinkFor& linkFor, const std::string& target) {
  return Html(linkFor ? linkFor(target) : target);
}

// The width and height attributes of a thumbnail, when its size is known.
std::string SizeAttributes(const std::optional<FittedSize>& size) {
  if (!size) return "";
  return " width=\"" + std::to_string(size->width) + "\" height=\"" + std::to_string(size->height) +
         "\"";
}

}  // namespace

std::string ThumbnailQuery() {
  // Fitted into the box with the picture's own aspect, at a modest quality.
  return "fit=" + std::to_string(kThumbnailBox.width) + "x" + std::to_string(kThumbnailBox.height) +
         "&Quality=75";
}

bool IsPictureName(std::string_view name) {
  static constexpr std::string_view kExtensions[] = {
      "bmp", "dib",  "pcx", "tga", "pgm",  "pct", "pic", "pict", "wmf", "emf", "png",
      "jpg", "jpeg", "jpe", "tif", "tiff", "eps", "avi", "mp4",  "mov", "mpg", "mpeg",
  };
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = ToAsciiLower(name.substr(dot + 1));
  if (extension == "gif") return DecodesLzw();
  return std::find(std::begin(kExtensions), std::end(kExtensions), extension) !=
         std::end(kExtensions);
}

std::string GalleryPage(const std::vector<std::string>& names,
                        const std::vector<RootFolder::Listed>& entries,
                        const ThumbnailSizeOf& thumbnailSize, const LinkFor& linkFor) {
  const std::string folder = FolderPath(names);
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      Html(folder) + "</title>\n" + PageStyle() + "</head>\n<body>\n<h1>" + Html(folder) +
      "</h1>\n<ul class=\"folders\">\n";
  if (!names.empty()) {
    const std::vector<std::string> parent(names.begin(), names.end() - 1);
    page += "<li><a href=\"" + Link(linkFor, EncodePath(FolderPath(parent))) + "\">..</a></li>\n";
  }
  for (const RootFolder::Listed& entry : entries) {
    if (entry.kind != RootFolder::Kind::Folder) continue;
    page += "<li><a href=\"" + Link(linkFor, EncodePath(folder + entry.name + "/")) + "\">" +
            Html(entry.name) + "/</a></li>\n";
  }
  page += "</ul>\n<div class=\"pictures\">\n";
  for (const RootFolder::Listed& entry : entries) {
    if (entry.kind != RootFolder::Kind::File || !IsPictureName(entry.name)) continue;
    const std::string path = EncodePath(folder + entry.name);
    const std::optional<FittedSize> size = thumbnailSize ? thumbnailSize(entry.name) : std::nullopt;
    const std::string picture = Link(linkFor, path);
    const std::string thumbnail = Link(linkFor, path + "?" + ThumbnailQuery());
    page += "<figure><a href=\"" + picture + "\"><img src=\"" + thumbnail + "\"" +
            SizeAttributes(size) + " alt=\"" + Html(entry.name) + "\"></a><figcaption>" +
            Html(entry.name) + "</figcaption></figure>\n";
  }
  page += "</div>\n</body>\n</html>\n";
  return page;
}

}  // namespace fw::command
