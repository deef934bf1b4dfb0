#pragma once

#include "encoders/image_encoder.h"

// PNG through libpng's writer: 32-bit bitmaps as 8-bit RGB, or RGBA when the bitmap's alpha flag
// is set; 1- and 8-bit bitmaps as palette PNGs with their colour tables. The bitmap's colour
// profile, when it has one, goes into an iCCP chunk.
class CPNGEncoder : public CImageEncoder {
 public:
  // zlib's level, 0 (stored) to 9 (smallest, slowest).
  static constexpr int kDefaultCompressionLevel = 3;

  void SetCompressionLevel(int level) { m_level = level; }

 protected:
  void EncodeBody(const CImageBitmap& bitmap, CDataSink& sink) override;
  // Room for rows that do not compress at all (noise, tiny pictures) and for the profile.
  int64_t OutputCapacity(const CImageBitmap& bitmap) const override;

 private:
  int m_level = kDefaultCompressionLevel;
};
