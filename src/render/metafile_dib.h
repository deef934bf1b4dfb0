#pragma once

#include <cstdint>
#include <vector>

#include "render/metafile_bytes.h"
#include "render/metafile_objects.h"

namespace fw {

// How the colour table of a bitmap is to be read.
enum class DibColorUsage { kRgb, kPaletteIndexes };
// The colour usage value of the records that means a table of palette indexes (0 means RGB).
inline constexpr uint32_t kDibPaletteColors = 1;

struct DibOptions {
  DibColorUsage usage = DibColorUsage::kRgb;
  // The palette selected at the time, for tables of palette indexes (COLORREF values).
  const std::vector<uint32_t>* palette = nullptr;
  // 32-bit bitmaps: take the fourth byte as alpha (for alpha blending) instead of ignoring it.
  bool keepAlpha = false;
};

// Decodes a device-independent bitmap: header (core or info form, any later extension) with its
// masks and colour table, and the pixel rows (bottom-up unless the height is negative;
// uncompressed 1, 4, 8, 16, 24 and 32 bits, bit fields, 8- and 4-bit run lengths). The result
// is a premultiplied ARGB32 surface with the top row first; rows the data does not hold stay
// transparent. Returns null for bitmaps that are damaged, of a form not handled, or larger than
// the pixel limit.
SharedSurface DecodeDib(const MetafileBytes& header, const MetafileBytes& bits,
                        const DibOptions& options);

}  // namespace fw
