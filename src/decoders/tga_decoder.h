#pragma once

#include <cstdint>

#include "decoders/image_decoder.h"

// Truevision TGA: colour-mapped (1, 9), true-colour (2, 10) and grey (3, 11) pictures,
// uncompressed or run-length coded, with 8, 15, 16, 24 or 32-bit pixels (16-bit grey pixels are a
// grey byte and an alpha byte), from any of the four corners. 8-bit pictures decode to 8 bits
// with their colour map or grey ramp unless 32 bits are requested; all others to 32.
class CTGADecoder : public CImageDecoder {
 public:
  static constexpr int32_t kHeaderSize = 18;

  struct Header {
    uint8_t idLength = 0;
    uint8_t colourMapType = 0;
    uint8_t imageType = 0;
    uint16_t colourMapFirst = 0;
    uint16_t colourMapLength = 0;
    uint8_t colourMapEntrySize = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixelDepth = 0;
    uint8_t descriptor = 0;

    // The first stored row is the top row (else the bottom one).
    bool TopOrigin() const { return (descriptor & 0x20) != 0; }
    // Each row is stored from its right end (else from its left end).
    bool RightOrigin() const { return (descriptor & 0x10) != 0; }
  };

  // Reads the 18-byte header (trace "Decoding TGA."); no field is checked here, so only a file
  // shorter than the header fails (code 11). The measuring path needs nothing more.
  static Header ReadHeader(CDataSource& source);

 protected:
  void DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                  CDataSource& source) override;
};
