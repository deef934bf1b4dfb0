#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fw {

enum class MetafileKind { kWmf, kEmf };

// The screen the pictures are made for: pixels per inch in both directions.
inline constexpr int kMetafileScreenDpi = 96;
// The canvas of a metafile that names no size of its own.
inline constexpr int32_t kDefaultMetafileWidth = 320;
inline constexpr int32_t kDefaultMetafileHeight = 200;

struct MetafileRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// What the header of a metafile says about its picture, and the canvas size that follows.
struct MetafileFrame {
  MetafileKind kind = MetafileKind::kEmf;
  int32_t width = 0;  // canvas size in pixels, never 0 or less
  int32_t height = 0;
  size_t recordsOffset = 0;  // where the first record starts

  // Windows metafiles.
  bool placeable = false;
  MetafileRect bounds;  // placeable header bounds, in the metafile's logical units
  uint16_t unitsPerInch = 0;
  uint16_t objectCount = 0;  // object table size the header announces

  // Enhanced metafiles.
  MetafileRect deviceBounds;  // rclBounds, reference device pixels
  MetafileRect frame;         // rclFrame, 0.01 mm
  int32_t deviceCx = 0, deviceCy = 0;
  int32_t millimetresCx = 0, millimetresCy = 0;

  // The metafile's own palette (COLORREF values), from the end-of-file record of an enhanced
  // metafile; empty when it has none.
  std::vector<uint32_t> palette;
};

// Reads the header of data as the given kind and computes the canvas size: for a placeable WMF
// its bounds at its units per inch on the 96 dpi screen, for other WMFs the window extent the
// records set first (1 unit = 1 pixel), for an EMF its frame on its reference device; a size of
// 0 or less becomes 320 x 200. Returns false when data is not a metafile of that kind.
bool ReadMetafileFrame(const uint8_t* data, size_t size, MetafileKind kind, MetafileFrame& out);

}  // namespace fw
