#pragma once

#include <cstddef>
#include <cstdint>

#include "render/metafile_frame.h"

namespace fw {

// The picture a metafile is played onto: 32-bit pixels (bytes blue, green, red, alpha), top row
// first, rows stride bytes apart; the caller prepares the background.
struct MetafileCanvas {
  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  size_t stride = 0;
};

// Plays the metafile data (the whole file, as read by ReadMetafileFrame into frame) onto canvas:
// an enhanced metafile's frame, or the box of what a Windows metafile's records draw through
// their own mapping, stretched over the whole canvas. Damaged records end or skip drawing;
// nothing fails.
void PlayMetafile(const uint8_t* data, size_t size, const MetafileFrame& frame,
                  const MetafileCanvas& canvas);

}  // namespace fw
