#pragma once

// The HTML page of a folder: its sub-folders as links and its pictures as thumbnails, each
// thumbnail made by the picture route itself, so the page shows what a client would get.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fitted_sizes.h"
#include "root_folder.h"

namespace fw::command {

// The box a gallery thumbnail is fitted into.
constexpr FittedSize kThumbnailBox{160, 120};

// A picture's thumbnail size by its name in the folder; null when unknown.
using ThumbnailSizeOf = std::function<std::optional<FittedSize>(const std::string& name)>;

// What a link on the page points to, given the encoded path and query it would otherwise have
// (a server that signs its links adds the signature here).
using LinkFor = std::function<std::string(const std::string& target)>;

// `names`: the folder under the root; `entries`: what it holds. A thumbnail whose size is known
// carries it as its width and height, so the browser lays the page out before the thumbnails
// arrive; one without is shown at its natural size. Empty functions: no sizes, links as they are.
std::string GalleryPage(const std::vector<std::string>& names,
                        const std::vector<RootFolder::Listed>& entries,
                        const ThumbnailSizeOf& thumbnailSize = {}, const LinkFor& linkFor = {});

// The query of a gallery thumbnail, without the '?'.
std::string ThumbnailQuery();

// Whether a file name has the extension of a format the component loads (GIF only when LZW
// decoding is switched on).
bool IsPictureName(std::string_view name);

}  // namespace fw::command
