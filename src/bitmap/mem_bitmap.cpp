/*
 * Heap storage for a bitmap: AllocateStorage checks the geometry, allocates unpadded pixel rows
 * and, for depths up to 8, a 4-byte-per-entry colour table, then SetGeometry stores the sizes and
 * has BuildRowTable point row y at y times the stride. ReleaseStorage frees both blocks and zeroes
 * the size. SwapStorage trades blocks and geometry together, so the row pointers stay valid.
 */
#include "bitmap/mem_bitmap.h"

#include <utility>

#include "core/error_codes.h"
#include "core/report.h"

namespace {
constexpr int64_t kMemAllowance = 88;  // fixed part of the size estimate
}

// The qualified call names this class's version; an override in a derived class would not run
// during construction anyway.
CMemBitmap::CMemBitmap() {
  CMemBitmap::AllocateStorage(16, 16, 8, false);
}

CMemBitmap::~CMemBitmap() {
  CMemBitmap::ReleaseStorage();
}

int32_t CMemBitmap::RowStride() const {
  return static_cast<int32_t>(PixelBytes(Width(), BitsPerPixel()));
}

// Example: 10 x 4 at 8 bits gives 10 * 4 + 4 * 256 + 88 = 1152 bytes.
int64_t CMemBitmap::StorageSize() const {
  return int64_t{RowStride()} * Height() + 4 * int64_t{PaletteEntries(BitsPerPixel())} +
         kMemAllowance;
}

void CMemBitmap::AllocateStorage(int32_t width, int32_t height, int bpp, bool alpha) {
  CheckGeometry(width, height, bpp);
  const auto bytes = static_cast<size_t>(PixelBytes(width, bpp)) * static_cast<size_t>(height);
  if (!m_pixels.Allocate(bytes)) {
    ReportFailure(ERR_NO_MEMORY, "Out of memory creating bitmap.");
  }
  const int entries = PaletteEntries(bpp);
  if (bpp <= 8) {
    if (!m_paletteBlock.Allocate(4 * size_t(entries))) {
      ReportFailure(ERR_NO_MEMORY, "Out of memory creating bitmap.");
    }
    m_palette = m_paletteBlock.data();
  } else {
    // Deeper pixels have no colour table, so the old one is dropped and the pointer cleared.
    m_paletteBlock.Release();
    m_palette = nullptr;
  }
  SetGeometry(width, height, bpp, alpha);
}

void CMemBitmap::ReleaseStorage() {
  m_pixels.Release();
  m_paletteBlock.Release();
  m_palette = nullptr;
  m_rows.clear();
  ForgetGeometry();
}

void CMemBitmap::BuildRowTable() {
  const auto stride = static_cast<size_t>(RowStride());
  m_rows.resize(static_cast<size_t>(Height()));
  // Rows follow each other top-down: 3 pixels at 32 bits give a stride of 12, so row 2 starts at
  // byte 24.
  for (size_t y = 0; y < m_rows.size(); ++y) m_rows[y] = m_pixels.data() + y * stride;
}

void CMemBitmap::SwapStorage(CMemBitmap& other) {
  std::swap(m_pixels, other.m_pixels);
  std::swap(m_paletteBlock, other.m_paletteBlock);
  SwapGeometry(other);
}
