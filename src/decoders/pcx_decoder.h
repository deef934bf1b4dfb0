#pragma once

#include <cstdint>

#include "decoders/image_decoder.h"

// ZSoft PCX: run-length coded scan lines of one to four 1-bit planes, one plane of 1, 2, 4 or
// 8-bit packed pixels, or three 8-bit planes (red, green, blue). Always decodes to 32 bits.
class CPCXDecoder : public CImageDecoder {
 public:
  static constexpr int32_t kHeaderSize = 128;

  struct Header {
    int32_t width = 0;   // xmax - xmin + 1
    int32_t height = 0;  // ymax - ymin + 1
    uint8_t bitsPerPixel = 0;
    uint8_t planes = 0;
    uint16_t bytesPerLine = 0;  // per plane and scan line
    uint8_t palette[48] = {};   // 16 triples red, green, blue
  };

  // Reads the 128-byte header with its checks: manufacturer 10 (code 1, "Error decoding pcx:
  // Not a PCX file."), encoding 1 (code 1, "File has unknown encoding scheme.") and a size that
  // is not negative. The measuring path needs nothing more.
  static Header ReadHeader(CDataSource& source);

 protected:
  void DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                  CDataSource& source) override;
};
