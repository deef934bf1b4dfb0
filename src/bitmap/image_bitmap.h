#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/root_object.h"

// A rectangle of 1, 8 or 32-bit pixels reached through a table of row pointers (row 0 is the top
// row in every class), with a colour table of 4-byte entries (blue, green, red, fourth byte) for
// depths below 16. 32-bit pixels are the bytes blue, green, red, alpha; alpha means something only
// when the alpha flag is set.
//
// Producers call Create, fill the colour table, then write rows between Lock and Unlock;
// consumers read the same way. Rows and colour table are not bounds-checked: callers keep to
// Width, Height and RowStride.
class CImageBitmap : public CRootObject {
 public:
  static constexpr int kDefaultPaletteMode = 2;  // the fixed palette
  static constexpr int kDefaultDitherMode = 0;   // no dithering

  CImageBitmap() = default;
  // Bitmaps own their storage through the row table: copy them with CopyFrom.
  CImageBitmap(const CImageBitmap&) = delete;
  CImageBitmap& operator=(const CImageBitmap&) = delete;

  // Releases the current storage and allocates new storage; the pixel bytes start at zero and
  // the colour table holds the grey ramp. Fails with code 9 above the pixel limit.
  virtual void Create(int32_t width, int32_t height, int bpp, bool alpha);
  virtual int64_t StorageSize() const = 0;
  virtual int32_t RowStride() const = 0;
  virtual void Lock(bool forRead, bool forWrite) const;
  virtual void Unlock() const;
  virtual void AllocateStorage(int32_t width, int32_t height, int bpp, bool alpha) = 0;
  virtual void ReleaseStorage() = 0;
  virtual void BuildRowTable() = 0;

  // Stores the geometry, rebuilds the row table and puts the grey ramp into the colour table.
  void SetGeometry(int32_t width, int32_t height, int bpp, bool alpha);
  // Copies source into this bitmap, converting to bpp unless bpp is 0 or the source's depth.
  void CopyFrom(const CImageBitmap& source, int bpp);
  // Copies 2^bpp colour table entries of 4 bytes; returns the count.
  int SetPalette(const uint8_t* entries);
  uint32_t GetPixel(int32_t x, int32_t y) const;
  void SetPixel(int32_t x, int32_t y, uint32_t value);

  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  int BitsPerPixel() const { return m_bpp; }
  bool HasAlpha() const { return m_alpha; }
  uint8_t* Palette() { return m_palette; }
  const uint8_t* Palette() const { return m_palette; }
  uint8_t* Row(int32_t y) { return m_rows[static_cast<size_t>(y)]; }
  const uint8_t* Row(int32_t y) const { return m_rows[static_cast<size_t>(y)]; }
  int32_t LockCount() const { return m_lockCount; }
  int DitherMode() const { return m_ditherMode; }
  int PaletteMode() const { return m_paletteMode; }

  // The ICC profile of the colour space the pixels are in, as the picture's file carried it;
  // empty when the file had none (taken as sRGB). It belongs to the picture, not to its storage:
  // Create and the editing operations keep it, CopyFrom copies it, and writers that can embed
  // a profile embed this one.
  const std::vector<uint8_t>& ColorProfile() const;
  void SetColorProfile(std::vector<uint8_t> profile);

  // Colour table entries for a depth: 2^bpp below 16 bits, none otherwise.
  static int PaletteEntries(int bpp) { return bpp < 16 ? 1 << bpp : 0; }
  // Pixel bytes of one row without padding: ceil(width * bpp / 8).
  static int64_t PixelBytes(int32_t width, int bpp) {
    return (static_cast<int64_t>(width) * bpp + 7) / 8;
  }

 protected:
  // Refuses geometry that no storage can hold: negative sizes, unknown depths (code 7), more
  // pixels than the configured limit or rows too long to address (code 9).
  static void CheckGeometry(int32_t width, int32_t height, int bpp);
  // Called by ReleaseStorage: a bitmap without storage reports a size of 0 x 0, so that nobody
  // walks rows that are gone.
  void ForgetGeometry() { m_width = m_height = 0; }
  // Exchanges geometry, colour table pointer and row table with another bitmap, for a class that
  // also exchanges the blocks these point into. Lock count and the two modes stay where they are.
  void SwapGeometry(CImageBitmap& other);

  uint8_t* m_palette = nullptr;
  std::vector<uint8_t*> m_rows;

 private:
  void ConvertFrom(const CImageBitmap& source);

  int32_t m_width = 0;
  int32_t m_height = 0;
  uint16_t m_bpp = 0;
  bool m_alpha = false;
  mutable int32_t m_lockCount = 0;
  int m_ditherMode = kDefaultDitherMode;
  int m_paletteMode = kDefaultPaletteMode;
  // Shared, since copies of a picture far outnumber changes of its profile.
  std::shared_ptr<const std::vector<uint8_t>> m_colorProfile;
};

namespace fw {

// Lock for the lifetime of a scope, so that the count is lowered again when an exception passes.
class BitmapLock {
 public:
  BitmapLock(const CImageBitmap& bitmap, bool forRead, bool forWrite) : m_bitmap(bitmap) {
    m_bitmap.Lock(forRead, forWrite);
  }
  ~BitmapLock() { m_bitmap.Unlock(); }
  BitmapLock(const BitmapLock&) = delete;
  BitmapLock& operator=(const BitmapLock&) = delete;

 private:
  const CImageBitmap& m_bitmap;
};

}  // namespace fw
