/*
 * A bitmap kept as one packed DIB block: info header, colour table, then rows bottom-up padded to
 * 4 bytes. AllocateStorage checks the geometry, allocates the block and writes the header, then
 * takes a lock. LocateBlocks reads the depth back from that header to find the colour table and
 * pixels, and SetGeometry builds the row table. ReleaseStorage drops that lock again. ExportDib
 * writes a new block from the geometry and rows instead of copying the stored one.
 */
#include "bitmap/packed_dib_bitmap.h"

#include <cstring>

#include "bitmap/dib_header.h"
#include "core/error_codes.h"
#include "core/report.h"

namespace {
constexpr int64_t kDibAllowance = 48;  // fixed part of the size estimate
}

CPackedDibBitmap::CPackedDibBitmap() {
  CPackedDibBitmap::AllocateStorage(16, 16, 8, false);
}

CPackedDibBitmap::~CPackedDibBitmap() {
  CPackedDibBitmap::ReleaseStorage();
}

// Example: 3 pixels at 8 bits are 3 bytes, padded to 4.
int32_t CPackedDibBitmap::RowStride() const {
  return static_cast<int32_t>(PaddedRowBytes(Width(), BitsPerPixel()));
}

int64_t CPackedDibBitmap::StorageSize() const {
  return int64_t{RowStride()} * Height() + fw::kInfoHeaderSize +
         4 * int64_t{PaletteEntries(BitsPerPixel())} + kDibAllowance;
}

void CPackedDibBitmap::AllocateHeaderBlock(int32_t width, int32_t height, int bpp, size_t extra) {
  const size_t bytes = fw::kInfoHeaderSize + 4 * size_t(PaletteEntries(bpp)) + extra;
  if (!m_block.Allocate(bytes)) ReportFailure(ERR_NO_MEMORY, "Out of memory creating bitmap.");
  fw::PutInfoHeader(m_block.data(), width, height, bpp);
}

void CPackedDibBitmap::AllocateStorage(int32_t width, int32_t height, int bpp, bool alpha) {
  CheckGeometry(width, height, bpp);
  AllocateHeaderBlock(width, height, bpp,
                      static_cast<size_t>(PaddedRowBytes(width, bpp)) * size_t(height));
  // This lock is held for as long as the block exists and is released only by ReleaseStorage.
  Lock(true, true);
  LocateBlocks();
  SetGeometry(width, height, bpp, alpha);
}

void CPackedDibBitmap::ReleaseStorage() {
  // Without a block there is no lock to release, so a second release, such as the destructor's,
  // does nothing.
  if (m_block.empty()) return;
  m_block.Release();
  m_rows.clear();
  m_palette = nullptr;
  m_pixels = nullptr;
  Unlock();
  ForgetGeometry();
}

void CPackedDibBitmap::LocateBlocks() {
  const int bpp = fw::GetLE16(m_block.data() + 14);
  m_palette = bpp < 16 ? m_block.data() + fw::kInfoHeaderSize : nullptr;
  // At 32 bits there are no colour entries, so the pixels follow the info header directly.
  m_pixels = m_block.data() + fw::kInfoHeaderSize + 4 * size_t(PaletteEntries(bpp));
}

void CPackedDibBitmap::BuildRowTable() {
  const auto stride = static_cast<size_t>(RowStride());
  const auto height = static_cast<size_t>(Height());
  m_rows.resize(height);
  // Row 0 is the top row but the last stored row: with height 3, row 0 sits at 2 * stride.
  for (size_t y = 0; y < height; ++y) m_rows[y] = m_pixels + (height - 1 - y) * stride;
}

fw::HeapBlock CPackedDibBitmap::ExportDib(const char* failureText) const {
  fw::HeapBlock block;
  if (!block.Allocate(static_cast<size_t>(StorageSize())))
    ReportFailure(ERR_NO_MEMORY, failureText);
  fw::BitmapLock lock(*this, true, false);
  // The header is written from the geometry rather than copied, so that a bitmap whose storage
  // is gone (after a failed Create) still exports a consistent, empty DIB.
  const size_t paletteBytes = 4 * size_t(PaletteEntries(BitsPerPixel()));
  const size_t headerBytes = fw::kInfoHeaderSize + paletteBytes;
  fw::PutInfoHeader(block.data(), Width(), Height(), BitsPerPixel());
  if (Palette() != nullptr)
    std::memcpy(block.data() + fw::kInfoHeaderSize, Palette(), paletteBytes);
  // Rows in memory order: the bottom row first.
  const auto stride = static_cast<size_t>(RowStride());
  uint8_t* out = block.data() + headerBytes;
  // Walking from the last row down writes the bottom row first, matching the stored order.
  for (int32_t y = Height() - 1; y >= 0; --y, out += stride) std::memcpy(out, Row(y), stride);
  return block;
}

fw::HeapBlock CPackedDibBitmap::ExportGlobalDib() const {
  return ExportDib("Can't allocate global memory block.");
}
