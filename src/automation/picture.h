#pragma once

// The picture object handed out by SavePicture: it owns a packed 32-bit DIB (40-byte info header,
// then the rows bottom-up), so it stays valid after the object that made it is gone.

#include <cstdint>
#include <vector>

#include "framewright/framewright.h"

namespace fw {

// A new picture object with a reference count of 1, or null when memory is short. handle is an
// opaque non-zero value naming the bitmap.
IPictureDisp* CreatePictureObject(std::vector<uint8_t> dib, int32_t width, int32_t height,
                                  uint32_t handle);

// HIMETRIC units (0.01 mm) of a pixel count at 96 dpi, rounded to the nearest unit.
int32_t PixelsToHimetric(int32_t pixels);

}  // namespace fw
