#pragma once

// The HTML page of a folder: its sub-folders as links and its pictures as thumbnails, each
// thumbnail made by the picture route itself, so the page shows what a client would get.

#include <string>
#include <vector>

#include "root_folder.h"

namespace fw::command {

// `names`: the folder under the root; `entries`: what it holds.
std::string GalleryPage(const std::vector<std::string>& names,
                        const std::vector<RootFolder::Listed>& entries);

// Whether a file name has the extension of a format the component loads (GIF only when LZW
// decoding is switched on).
bool IsPictureName(std::string_view name);

}  // namespace fw::command
