#pragma once

#include "bitmap/image_bitmap.h"
#include "core/heap_block.h"

// The plain heap bitmap: rows top-down, one after the other, without padding.
class CMemBitmap : public CImageBitmap {
 public:
  // Starts as a 16 x 16, 8-bit picture with the grey-ramp colour table.
  CMemBitmap();
  ~CMemBitmap() override;

  int64_t StorageSize() const override;
  int32_t RowStride() const override;
  void AllocateStorage(int32_t width, int32_t height, int bpp, bool alpha) override;
  void ReleaseStorage() override;
  void BuildRowTable() override;

  // Exchanges the whole picture (geometry, pixels, colour table, rows) with another heap bitmap
  // without copying pixels; lock counts and modes stay with their objects.
  void SwapStorage(CMemBitmap& other);

 private:
  fw::HeapBlock m_pixels;
  fw::HeapBlock m_paletteBlock;
};
