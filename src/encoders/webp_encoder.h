#pragma once

#include <cstdint>

#include "encoders/image_encoder.h"

// WebP through libwebp's advanced interface: lossy at the quality set (libwebp's own scale, which
// at the same number gives pictures about as faithful as libjpeg's and smaller), or lossless when
// asked; alpha is kept when the bitmap's alpha flag is set. The bitmap's colour profile, when it
// has one, goes into an ICCP chunk. Only 32-bit bitmaps can be written.
class CWebPEncoder : public CImageEncoder {
 public:
  // What quality 0 stands for: libwebp's own default, as cwebp uses it.
  static constexpr int kDefaultQuality = 75;
  // libwebp's speed/size trade-off (0 fastest, 6 smallest). 4 is cwebp's and libvips's default:
  // going to 5 or 6 costs far more time than it saves bytes, which a server cannot afford.
  static constexpr int kMethod = 4;

  // 1-100; 0 keeps the default (75). Values above 100 count as 100. Quality 100 is still lossy:
  // a photograph at 100 would otherwise come out several times the size of its JPEG.
  void SetQuality(uint32_t quality) { m_quality = quality; }
  // Every pixel back exactly (the quality is then ignored).
  void SetLossless(bool lossless) { m_lossless = lossless; }
  // 0-6; for measuring the trade-off, the component keeps kMethod.
  void SetMethod(int method) { m_method = method; }

 protected:
  void EncodeBody(const CImageBitmap& bitmap, CDataSink& sink) override;

 private:
  uint32_t m_quality = 0;
  bool m_lossless = false;
  int m_method = kMethod;
};
