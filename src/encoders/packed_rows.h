#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/image_bitmap.h"
#include "core/heap_block.h"

namespace fw {

// A bitmap's rows as one block of equally spaced rows from the top, which is how the WebP and
// AVIF libraries take pixels. A bitmap whose rows already lie that way is used in place; any
// other (a bottom-up DIB) is copied into a block of our own, which the memory budget counts.
class PackedRows {
 public:
  explicit PackedRows(const CImageBitmap& bitmap);
  PackedRows(const PackedRows&) = delete;
  PackedRows& operator=(const PackedRows&) = delete;

  const uint8_t* Data() const { return m_data; }
  size_t Stride() const { return m_stride; }

 private:
  const uint8_t* m_data = nullptr;
  size_t m_stride = 0;
  HeapBlock m_copy;
};

}  // namespace fw
