#pragma once

#include <cstdint>

#include "bitmap/packed_dib_bitmap.h"

// A DIB whose pixels live in a section of their own, apart from the header block (info header
// and colour table), and which carries a handle that identifies the section to picture objects.
// Same row layout as CPackedDibBitmap: bottom-up, padded to 4 bytes.
class CDibBitmap : public CPackedDibBitmap {
 public:
  using Handle = uintptr_t;

  // A copy of source at its own depth.
  explicit CDibBitmap(const CImageBitmap& source);
  ~CDibBitmap() override;

  void AllocateStorage(int32_t width, int32_t height, int bpp, bool alpha) override;
  void ReleaseStorage() override;
  fw::HeapBlock ExportGlobalDib() const override;
  void LocateBlocks() override;

  // Non-zero while the bitmap has storage; a new value for every new section.
  Handle GetHBITMAP() const { return m_handle; }

 private:
  fw::HeapBlock m_section;
  Handle m_handle = 0;
};
