#pragma once

#include <cstdint>
#include <memory>

#include "decoders/image_decoder.h"
#include "decoders/thumbnail_geometry.h"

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

  // Thumbnails. With a box set (both sides at least 1) every decode also reads the picture's
  // EXIF orientation and decodes at the largest DCT reduction whose result, turned upright,
  // still covers twice the picture fitted inside the box (fw::DctReduction). Off (0 x 0) by
  // default: the full size, as every other caller wants it.
  void SetThumbnailBox(fw::PictureSize box) { m_thumbnailBox = box; }
  // What the last decode found: the picture's size before any reduction, the reduction it took
  // (1, 2, 4 or 8) and the EXIF orientation (1 when it has none, or when no box was set).
  fw::PictureSize FullSize() const { return m_fullSize; }
  int Reduction() const { return m_reduction; }
  int Orientation() const { return m_orientation; }

 protected:
  void DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                  CDataSource& source) override;

 private:
  std::unique_ptr<fw::JpegDecompression> m_library;
  fw::PictureSize m_thumbnailBox;
  fw::PictureSize m_fullSize;
  int m_reduction = 1;
  int m_orientation = 1;
};
