#pragma once

// The formats `framewright serve` answers a picture in, and how one is chosen for a request:
// format= in the query names one, or leaves it to the request's Accept header ("auto"), which
// picks the first of the server's modern formats (--formats, AVIF then WebP by default) that
// the client lists, and JPEG, which every client takes, otherwise. Lossless WebP is a format of
// its own for format= ("webp-lossless"); auto never picks it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::command {

enum class PictureFormat { Jpeg, Png, Webp, Avif, WebpLossless };

// The name of the format as format= spells it: "jpeg", "png", "webp", "avif", "webp-lossless".
std::string_view FormatName(PictureFormat format);

// The format's name as SaveToASPDocumentAs takes it: lossless WebP is "webp" (with the object's
// WebpLossless set), the others their own names.
std::string_view SaveFormatName(PictureFormat format);

// "image/jpeg", "image/png", "image/webp", "image/avif"; "image/webp" for lossless WebP.
std::string_view FormatMediaType(PictureFormat format);

// The format whose media type is `mediaType` exactly (lossy WebP for "image/webp"); null for any
// other text.
std::optional<PictureFormat> FormatOfMediaType(std::string_view mediaType);

// What a request asks for: a format, or none for "auto".
using RequestedFormat = std::optional<PictureFormat>;

// The value of format=: "auto" or one of the five names, in lower case, exactly (one spelling
// per picture keeps the links of equal pictures equal, for caches). False for anything else.
bool ParseRequestedFormat(std::string_view value, RequestedFormat& requested);

// The modern formats auto may pick, in order of preference.
using AutoFormats = std::vector<PictureFormat>;

inline const AutoFormats kDefaultAutoFormats = {PictureFormat::Avif, PictureFormat::Webp};

// The value of --formats: a comma list of "avif" and "webp", each at most once, in order of
// preference; "" or "none" for none (auto then always answers JPEG). False for anything else.
bool ParseAutoFormats(std::string_view text, AutoFormats& formats);

// The format of an answer: the requested one, or under auto the first of `autoFormats` whose
// media type `accept` lists (see AcceptListsMediaType), else JPEG.
PictureFormat ChooseFormat(const RequestedFormat& requested,
                           const std::optional<std::string_view>& accept,
                           const AutoFormats& autoFormats);

}  // namespace fw::command
