#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>

#include "render/metafile_mapping.h"
#include "render/metafile_objects.h"

namespace fw {

// Text alignment bits.
enum : uint32_t {
  kAlignUpdateCp = 1,
  kAlignRight = 2,
  kAlignCenter = 6,
  kAlignHorizontalMask = 6,
  kAlignBottom = 8,
  kAlignBaseline = 24,
  kAlignVerticalMask = 24,
};

// Values of the records that set a mode of the device context.
enum : uint32_t {
  kBackgroundOpaque = 2,  // background mode: the background is painted (1: transparent)
  kFillWinding = 2,       // polygon fill mode: winding (1: alternate, even-odd)
  kArcsClockwise = 2,     // arc direction: clockwise (1: counter-clockwise)
};

// Everything SaveDC keeps and RestoreDC brings back (the clip is kept by cairo's own save).
struct MetafileDcState {
  MetafileMapping mapping;
  cairo_matrix_t world{1, 0, 0, 1, 0, 0};

  std::shared_ptr<const MetafilePen> pen;
  std::shared_ptr<const MetafileBrush> brush;
  std::shared_ptr<const MetafileLogFont> font;
  std::shared_ptr<const MetafilePalette> palette;

  uint32_t textColor = 0x000000;
  uint32_t backgroundColor = 0xFFFFFF;
  bool opaqueBackground = true;
  bool windingFill = false;  // polygon fill mode: alternate (even-odd) or winding
  uint32_t textAlign = 0;
  bool clockwiseArcs = false;
  double miterLimit = 10;
  MetafilePoint position{0, 0};  // the current position, logical units
};

}  // namespace fw
