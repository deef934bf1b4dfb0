#pragma once

#include <cstdint>

#include "decoders/image_decoder.h"

// Portable grey maps: binary ("P5") and text ("P2") samples. Samples scale to 0-255 by the
// file's maximum; binary files with a maximum above 255 hold 16-bit big-endian samples. Decodes
// to 8 bits with a grey ramp unless 32 bits are requested.
class CPGMDecoder : public CImageDecoder {
 public:
  struct Header {
    bool binary = false;  // "P5"; "P2" otherwise
    int32_t width = 0;
    int32_t height = 0;
    int32_t maximum = 255;  // 1 to 65535
  };

  // Reads the magic and the three numbers (trace "Decoding PGM."), leaving the source just past
  // the single character that ended the maximum. Fails with code 2 ("PGM decoder: Is not the
  // correct identifier P5 or P2.") for another magic and with code 1 for a header number that is
  // missing or above 2^31 - 1, or a maximum above 65535; a maximum below 1 becomes 255.
  static Header ReadHeader(CDataSource& source);

 protected:
  void DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                  CDataSource& source) override;
};
