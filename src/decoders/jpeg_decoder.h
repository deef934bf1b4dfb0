#pragma once

#include <cstdint>
#include <memory>

#include "decoders/image_decoder.h"

namespace fw {
struct JpegDecompression;
}

// Baseline and progressive JPEG pictures through libjpeg. Colour pictures always come out at 32
// bits (blue, green, red, 0); CMYK and YCCK pictures are converted to RGB; greyscale pictures
// come out at 8 bits unless 32 is requested.
//
// The library works on the source's memory in place: nothing of the input is copied. One
// decompression object serves every decode of this decoder and stays usable after a failure.
class CJPEGDecoder : public CImageDecoder {
 public:
  CJPEGDecoder();
  ~CJPEGDecoder() override;
  CJPEGDecoder(const CJPEGDecoder&) = delete;
  CJPEGDecoder& operator=(const CJPEGDecoder&) = delete;

  // Reads the header from the source's current position and gives the picture's size. Returns
  // false, with width and height 0, when the input is no readable JPEG header; never throws.
  bool MeasureSize(CDataSource& source, int32_t& width, int32_t& height);

 protected:
  void DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                  CDataSource& source) override;

 private:
  std::unique_ptr<fw::JpegDecompression> m_library;
};
