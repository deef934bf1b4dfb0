/*
 * Builds the HTML page for one folder: a title and heading from the folder's path, links to its
 * sub-folders (plus ".." below the root), then one figure per picture file. Each figure's image
 * asks the picture route for a 160 x 120 thumbnail of that same file. Every name goes through
 * Html, and each link is first passed through EncodePath and then escaped. IsPictureName decides
 * which files appear, and GIF depends on an environment setting that is read once.
 */
#include "gallery_page.h"

#include <algorithm>
#include <cstdlib>

#include "core/ascii_case.h"
#include "request_target.h"

namespace fw::command {
namespace {

// What a thumbnail is asked for: a box of 160 x 120 at a modest quality.
constexpr std::string_view kThumbnailQuery = "?Resize=160,120&Quality=75";

// Escapes the five characters that could close an attribute value or start markup, so a file named
// a"b.png lands as a&quot;b.png in both href and alt; every other byte, UTF-8 included, passes
// unchanged.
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
  // The static lambda runs once per process, so changing the variable after the first call has no
  // effect; only the exact value "1" turns GIF on.
  static const bool on = [] {
    const char* value = std::getenv("FRAMEWRIGHT_DECODE_LZW");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return on;
}

// The names {"a","b"} give "/a/b/", and an empty list gives "/", the root, whose page then has no
// ".." link.
std::string FolderPath(const std::vector<std::string>& names) {
  std::string path = "/";
  for (const std::string& name : names) path += name + "/";
  return path;
}

}  // namespace

bool IsPictureName(std::string_view name) {
  static constexpr std::string_view kExtensions[] = {
      "bmp", "dib",  "pcx", "tga", "pgm",  "pct", "pic", "pict", "wmf", "emf", "png",
      "jpg", "jpeg", "jpe", "tif", "tiff", "eps", "avi", "mp4",  "mov", "mpg", "mpeg",
  };
  // rfind takes the last dot, so "x.tar.png" is checked as "png"; lowercasing lets "PHOTO.JPG"
  // match "jpg", and a trailing dot leaves an empty extension that matches nothing.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = ToAsciiLower(name.substr(dot + 1));
  if (extension == "gif") return DecodesLzw();
  return std::find(std::begin(kExtensions), std::end(kExtensions), extension) !=
         std::end(kExtensions);
}

std::string GalleryPage(const std::vector<std::string>& names,
                        const std::vector<RootFolder::Listed>& entries) {
  const std::string folder = FolderPath(names);
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      Html(folder) +
      "</title>\n<style>\n"
      "body { font-family: sans-serif; margin: 1.5em; }\n"
      "ul.folders { list-style: none; padding: 0; }\n"
      "div.pictures { display: flex; flex-wrap: wrap; gap: 1em; }\n"
      "figure { margin: 0; width: 160px; }\n"
      "figcaption { font-size: 0.8em; overflow-wrap: anywhere; }\n"
      "</style>\n</head>\n<body>\n<h1>" +
      Html(folder) + "</h1>\n<ul class=\"folders\">\n";
  if (!names.empty()) page += "<li><a href=\"../\">..</a></li>\n";
  for (const RootFolder::Listed& entry : entries) {
    if (entry.kind != RootFolder::Kind::Folder) continue;
    page += "<li><a href=\"" + Html(EncodePath(folder + entry.name + "/")) + "\">" +
            Html(entry.name) + "/</a></li>\n";
  }
  page += "</ul>\n<div class=\"pictures\">\n";
  for (const RootFolder::Listed& entry : entries) {
    if (entry.kind != RootFolder::Kind::File || !IsPictureName(entry.name)) continue;
    const std::string link = Html(EncodePath(folder + entry.name));
    // The image source is the page link plus the thumbnail query, so the thumbnail's bytes come
    // from the picture route resizing that same file.
    page += "<figure><a href=\"" + link + "\"><img src=\"" + link + Html(kThumbnailQuery) +
            "\" width=\"160\" height=\"120\" alt=\"" + Html(entry.name) + "\"></a><figcaption>" +
            Html(entry.name) + "</figcaption></figure>\n";
  }
  page += "</div>\n</body>\n</html>\n";
  return page;
}

}  // namespace fw::command
