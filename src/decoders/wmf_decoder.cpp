#include "decoders/wmf_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bitmap/mem_bitmap.h"
#include "core/ascii_case.h"
#include "core/error_codes.h"
#include "core/pixel_limit.h"
#include "core/report.h"
#include "render/metafile_frame.h"
#include "render/metafile_render.h"

namespace {

constexpr int kPaletteEntries = 256;

fw::MetafileKind KindFromName(const char* name) {
  const std::string upper = fw::ToAsciiUpper(name != nullptr ? name : "");
  return upper.find(".EMF") != std::string::npos ? fw::MetafileKind::kEmf : fw::MetafileKind::kWmf;
}

bool ReadFrame(CDataSource& source, fw::MetafileFrame& frame) {
  const int32_t size = source.Remaining();
  return fw::ReadMetafileFrame(source.CurrentPointer(), size > 0 ? size_t(size) : 0,
                               KindFromName(source.GetName()), frame);
}

// The colour table: the metafile's entries first, the rest black; blue, green, red, 255.
void BuildTable(const std::vector<uint32_t>& palette, uint8_t* table) {
  for (int i = 0; i < kPaletteEntries; ++i) {
    const uint32_t c = size_t(i) < palette.size() ? palette[size_t(i)] : 0;
    table[4 * i] = static_cast<uint8_t>(c >> 16);
    table[4 * i + 1] = static_cast<uint8_t>(c >> 8);
    table[4 * i + 2] = static_cast<uint8_t>(c);
    table[4 * i + 3] = 255;
  }
}

// The nearest table entry to a pixel, by squared distance; the first of equals wins.
uint8_t NearestEntry(const uint8_t* table, const uint8_t* pixel) {
  int best = 0;
  int bestDistance = 1 << 30;
  for (int i = 0; i < kPaletteEntries; ++i) {
    const int db = int(table[4 * i]) - pixel[0];
    const int dg = int(table[4 * i + 1]) - pixel[1];
    const int dr = int(table[4 * i + 2]) - pixel[2];
    const int distance = db * db + dg * dg + dr * dr;
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
      if (distance == 0) break;
    }
  }
  return static_cast<uint8_t>(best);
}

void CopyOut32(const uint8_t* pixels, size_t stride, CImageBitmap& bitmap) {
  fw::BitmapLock lock(bitmap, false, true);
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* in = pixels + size_t(y) * stride;
    uint8_t* out = bitmap.Row(y);
    std::memcpy(out, in, size_t(bitmap.Width()) * 4);
    // The canvas is opaque; cairo's operators may have left other alpha values behind.
    for (int32_t x = 0; x < bitmap.Width(); ++x) out[4 * size_t(x) + 3] = 255;
  }
}

void CopyOutPalette(const uint8_t* pixels, size_t stride, const uint8_t* table,
                    CImageBitmap& bitmap) {
  bitmap.SetPalette(table);
  fw::BitmapLock lock(bitmap, false, true);
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* in = pixels + size_t(y) * stride;
    uint8_t* out = bitmap.Row(y);
    // Neighbouring pixels mostly share a colour: reuse the last match.
    uint32_t last = 0xFFFFFFFF;
    uint8_t lastIndex = 0;
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      const uint8_t* p = in + 4 * size_t(x);
      const uint32_t key = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
      if (key != last) {
        last = key;
        lastIndex = NearestEntry(table, p);
      }
      out[x] = lastIndex;
    }
  }
}

}  // namespace

bool CWMFDecoder::MeasureSize(CDataSource& source, int32_t& width, int32_t& height) {
  fw::MetafileFrame frame;
  if (!ReadFrame(source, frame)) return false;
  width = frame.width;
  height = frame.height;
  return true;
}

namespace {

// Whether the bitmap's rows lie one after the other, top row first, so that the player can
// draw straight into them.
bool RowsAreContiguous(CImageBitmap& bitmap) {
  const size_t stride = size_t(bitmap.Width()) * 4;
  for (int32_t y = 1; y < bitmap.Height(); ++y) {
    if (bitmap.Row(y) != bitmap.Row(0) + size_t(y) * stride) return false;
  }
  return true;
}

void ForceOpaque(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) pixels[4 * i + 3] = 255;
}

}  // namespace

void CWMFDecoder::DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                             CDataSource& source) {
  fw::MetafileFrame frame;
  if (!ReadFrame(source, frame)) {
    ReportFailure(ERR_UNSUPPORTED_FORMAT, "Windows Metafile functions failed to load this image.");
  }
  const int64_t pixels = int64_t{frame.width} * frame.height;
  if (!fw::WithinPixelLimit(pixels)) fw::ReportImageTooLarge();
  const uint8_t* data = source.CurrentPointer();
  const size_t size = size_t(std::max(source.Remaining(), 0));
  const size_t stride = size_t(frame.width) * 4;
  const bool hasPalette = !frame.palette.empty() && frame.palette.size() < kPaletteEntries;
  if (bpp == 0) bpp = hasPalette ? 8 : 32;

  // The usual case: 32 bits straight into the bitmap's own rows.
  if (bpp == 32) {
    bitmap.Create(frame.width, frame.height, 32, true);
    if (RowsAreContiguous(bitmap)) {
      fw::BitmapLock lock(bitmap, false, true);
      uint8_t* first = bitmap.Row(0);
      std::memset(first, 0xFF, stride * size_t(frame.height));  // white, opaque
      fw::PlayMetafile(data, size, frame, {first, frame.width, frame.height, stride});
      // cairo's blending operators may leave alpha values below opaque behind.
      ForceOpaque(first, size_t(pixels));
      return;
    }
  }

  fw::HeapBlock canvas;
  if (!canvas.Allocate(stride * size_t(frame.height))) {
    ReportFailure(ERR_NO_MEMORY, "Cannot allocate memory bitmap.");
  }
  std::memset(canvas.data(), 0xFF, canvas.size());  // white, opaque
  fw::PlayMetafile(data, size, frame, {canvas.data(), frame.width, frame.height, stride});

  if (hasPalette && bpp < 24) {
    if (!auxiliary.Allocate(4 * kPaletteEntries)) {
      ReportFailure(ERR_NO_MEMORY, "Cannot allocate palette info.");
    }
    BuildTable(frame.palette, auxiliary.data());
    bitmap.Create(frame.width, frame.height, 8, false);
    CopyOutPalette(canvas.data(), stride, auxiliary.data(), bitmap);
    if (bpp != 8) {  // any other small depth: the library's own conversion from those pixels
      CMemBitmap eight;
      eight.CopyFrom(bitmap, 0);
      bitmap.CopyFrom(eight, bpp);
    }
    return;
  }
  if (bpp == 32) {
    bitmap.Create(frame.width, frame.height, 32, true);
    CopyOut32(canvas.data(), stride, bitmap);
    return;
  }
  // Other requests without a palette: the library's own conversion from the 32-bit picture.
  CMemBitmap full;
  full.Create(frame.width, frame.height, 32, true);
  CopyOut32(canvas.data(), stride, full);
  bitmap.CopyFrom(full, bpp);
}
