#pragma once

#include <cstdint>

#include "decoders/image_decoder.h"
#include "decoders/jpeg_decoder.h"

// Macintosh QuickDraw pictures (version 1 and 2, behind the 512-byte file leader). The opcode
// stream is walked, every drawing opcode skipped by its length, and the first raster becomes
// the picture: a 1-bit bitmap, an indexed or 16-bit pixmap, 32-bit direct pixels, or an
// embedded JPEG stream handed to the JPEG decoder. A picture without any raster fails.
class CPICTDecoder : public CImageDecoder {
 public:
  // The JPEG decoder serves pictures that embed JPEG data; not owned, may be null.
  explicit CPICTDecoder(CJPEGDecoder* jpeg = nullptr) : m_jpeg(jpeg) {}

  // The picture frame's size (right - left by bottom - top, 0 for an inverted edge pair), read
  // from the header that follows the leader; fails as TakeBytes does on a short input.
  static void MeasureFrame(CDataSource& source, int32_t& width, int32_t& height);

 protected:
  void DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                  CDataSource& source) override;

 private:
  CJPEGDecoder* m_jpeg;
};
