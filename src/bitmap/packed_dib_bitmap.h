#pragma once

#include "bitmap/image_bitmap.h"
#include "core/heap_block.h"

// A packed DIB: one block holding a 40-byte info header, the colour table and the pixel rows.
// Rows are stored bottom-up, each padded to a multiple of 4 bytes; row 0 of the row table is still
// the top row. The storage stays locked while it exists.
class CPackedDibBitmap : public CImageBitmap {
 public:
  // Starts as a 16 x 16, 8-bit picture with the grey-ramp colour table.
  CPackedDibBitmap();
  ~CPackedDibBitmap() override;

  int64_t StorageSize() const override;
  int32_t RowStride() const override;
  void AllocateStorage(int32_t width, int32_t height, int bpp, bool alpha) override;
  void ReleaseStorage() override;
  void BuildRowTable() override;

  // A packed DIB copy (info header, colour table, rows bottom-up) in a new block of
  // StorageSize() bytes that the caller owns.
  virtual fw::HeapBlock ExportGlobalDib() const;
  // Points the colour table (and, here, the pixels) into the storage, after its info header.
  virtual void LocateBlocks();

  // The info header followed by the colour table.
  const uint8_t* Header() const { return m_block.data(); }

 protected:
  struct NoStorage {};
  explicit CPackedDibBitmap(NoStorage) {}

  static int64_t PaddedRowBytes(int32_t width, int bpp) {
    return (PixelBytes(width, bpp) + 3) / 4 * 4;
  }
  // Allocates the header block (info header and colour table, plus extra bytes) and fills the
  // info header; fails with code 10 when memory is short.
  void AllocateHeaderBlock(int32_t width, int32_t height, int bpp, size_t extra);
  fw::HeapBlock ExportDib(const char* failureText) const;

  fw::HeapBlock m_block;
  uint8_t* m_pixels = nullptr;
};
