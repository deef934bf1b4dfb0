/*
 * Keeps a DIB's header block and its pixel section in two separate heap blocks, and gives each new
 * section a handle from a process-wide counter. AllocateStorage checks the geometry, fills the
 * header block, allocates the section, then points the palette and pixel pointers into them and
 * sets the geometry; ReleaseStorage undoes all of it and zeroes the handle.
 */
#include "bitmap/dib_bitmap.h"

#include <atomic>

#include "bitmap/dib_header.h"
#include "core/error_codes.h"
#include "core/report.h"

namespace {

CDibBitmap::Handle NewHandle() {
  // Starts at 1 so that 0 can mean no storage; the atomic add gives each call a distinct value.
  static std::atomic<CDibBitmap::Handle> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

CDibBitmap::CDibBitmap(const CImageBitmap& source) : CPackedDibBitmap(NoStorage{}) {
  CopyFrom(source, 0);
}

CDibBitmap::~CDibBitmap() {
  CDibBitmap::ReleaseStorage();
}

void CDibBitmap::AllocateStorage(int32_t width, int32_t height, int bpp, bool alpha) {
  CheckGeometry(width, height, bpp);
  AllocateHeaderBlock(width, height, bpp, 0);
  if (!m_section.Allocate(static_cast<size_t>(PaddedRowBytes(width, bpp)) * size_t(height))) {
    // The header block is freed before failing, so a failed allocation leaves no half-made
    // storage.
    m_block.Release();
    ReportFailure(ERR_NO_MEMORY, "Out of memory creating bitmap.");
  }
  m_handle = NewHandle();
  LocateBlocks();
  SetGeometry(width, height, bpp, alpha);
}

void CDibBitmap::ReleaseStorage() {
  m_rows.clear();
  m_block.Release();
  m_section.Release();
  m_palette = nullptr;
  m_pixels = nullptr;
  m_handle = 0;
  ForgetGeometry();
}

void CDibBitmap::LocateBlocks() {
  // Reads the bit count back from offset 14 of the info header; depths below 16 have their colour
  // table right after the 40-byte header.
  const int bpp = fw::GetLE16(m_block.data() + 14);
  m_palette = bpp < 16 ? m_block.data() + fw::kInfoHeaderSize : nullptr;
  m_pixels = m_section.data();
}

fw::HeapBlock CDibBitmap::ExportGlobalDib() const {
  return ExportDib("Out of memory creating bitmap.");
}
