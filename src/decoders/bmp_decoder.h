#pragma once

#include <cstdint>

#include "decoders/image_decoder.h"

// Windows bitmaps: 1, 2, 4, 8, 16, 24 and 32 bits per pixel, uncompressed, RLE4, RLE8, bit fields
// with or without alpha (16 and 32 bits) and the RLE24 of OS/2 2.x, with an info header of 40
// bytes or more, the 12-byte core header of OS/2 1.x or the 16-byte short header of OS/2 2.x.
// Rows stored bottom-up (positive height) or top-down (negative height).
class CBMPDecoder : public CImageDecoder {
 public:
  // The core header: unsigned 16-bit sizes, no compression, palette entries of 3 bytes.
  static constexpr uint32_t kCoreHeaderSize = 12;
  // The OS/2 2.x header cut after the bit count: no compression, the full palette.
  static constexpr uint32_t kShortOs2HeaderSize = 16;

  struct Headers {
    uint32_t dataOffset = 0;
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;  // as stored: negative for top-down files
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;

    bool IsCoreHeader() const { return headerSize == kCoreHeaderSize; }
  };

  // Reads the file header and the info header (its first 40 bytes, or the whole of a shorter
  // one), with their checks; the measuring path needs nothing more.
  static Headers ReadHeaders(CDataSource& source);

 protected:
  void DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                  CDataSource& source) override;
};
