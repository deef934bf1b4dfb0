/*
 * Maps each PictureFormat to its format= name and media type through one table indexed by the
 * enum's value, and uses it to parse format= and --formats values. It also chooses a request's
 * answer format from the requested format, the Accept header and the server's auto list.
 */
#include "picture_format.h"

#include <algorithm>
#include <array>

#include "accept_header.h"

namespace fw::command {
namespace {

struct FormatNames {
  PictureFormat format;
  std::string_view name;
  std::string_view mediaType;
};

// Rows must stay in enum order, since NamesOf indexes by the enum's value. Lossy Webp comes before
// WebpLossless, so a search by "image/webp" finds lossy Webp first.
constexpr std::array<FormatNames, 5> kFormats = {{
    {PictureFormat::Jpeg, "jpeg", "image/jpeg"},
    {PictureFormat::Png, "png", "image/png"},
    {PictureFormat::Webp, "webp", "image/webp"},
    {PictureFormat::Avif, "avif", "image/avif"},
    {PictureFormat::WebpLossless, "webp-lossless", "image/webp"},
}};

const FormatNames& NamesOf(PictureFormat format) {
  return kFormats[static_cast<size_t>(format)];
}

std::optional<PictureFormat> FormatNamed(std::string_view name) {
  for (const FormatNames& names : kFormats) {
    if (names.name == name) return names.format;
  }
  return std::nullopt;
}

}  // namespace

std::string_view FormatName(PictureFormat format) {
  return NamesOf(format).name;
}

std::string_view SaveFormatName(PictureFormat format) {
  return format == PictureFormat::WebpLossless ? FormatName(PictureFormat::Webp)
                                               : FormatName(format);
}

std::string_view FormatMediaType(PictureFormat format) {
  return NamesOf(format).mediaType;
}

// The first row that matches wins, so "image/webp" gives Webp and never WebpLossless.
std::optional<PictureFormat> FormatOfMediaType(std::string_view mediaType) {
  for (const FormatNames& names : kFormats) {
    if (names.mediaType == mediaType) return names.format;
  }
  return std::nullopt;
}

// On an unknown name, `requested` keeps its earlier value and the result is false.
bool ParseRequestedFormat(std::string_view value, RequestedFormat& requested) {
  if (value == "auto") {
    requested.reset();
    return true;
  }
  const std::optional<PictureFormat> format = FormatNamed(value);
  if (format) requested = format;
  return format.has_value();
}

// "avif,webp" gives [Avif, Webp]. "avif,avif", "png" and "webp," (its empty last name) each return
// false and leave `formats` untouched.
bool ParseAutoFormats(std::string_view text, AutoFormats& formats) {
  AutoFormats parsed;
  if (!text.empty() && text != "none") {
    while (true) {
      const size_t comma = text.find(',');
      const std::optional<PictureFormat> format = FormatNamed(text.substr(0, comma));
      if (!format || (*format != PictureFormat::Avif && *format != PictureFormat::Webp) ||
          std::find(parsed.begin(), parsed.end(), *format) != parsed.end()) {
        return false;
      }
      parsed.push_back(*format);
      if (comma == std::string_view::npos) break;
      text.remove_prefix(comma + 1);
    }
  }
  formats = std::move(parsed);
  return true;
}

// With the default list [Avif, Webp] and an Accept header that lists only image/webp, Avif is
// skipped and Webp is chosen. With no Accept header, the answer is JPEG.
PictureFormat ChooseFormat(const RequestedFormat& requested,
                           const std::optional<std::string_view>& accept,
                           const AutoFormats& autoFormats) {
  if (requested) return *requested;
  if (!accept) return PictureFormat::Jpeg;
  for (const PictureFormat format : autoFormats) {
    if (AcceptListsMediaType(*accept, FormatMediaType(format))) return format;
  }
  return PictureFormat::Jpeg;
}

}  // namespace fw::command
