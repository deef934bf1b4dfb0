#pragma once

#include <cstdint>

#include "encoders/image_encoder.h"

// AVIF through libavif with the AOM encoder: 8-bit YUV 4:2:0 converted from the bitmap's rows,
// alpha kept (losslessly) when the bitmap's alpha flag is set, the bitmap's colour profile
// embedded when it has one, else the picture marked as sRGB. Only 32-bit bitmaps can be written.
class CAVIFEncoder : public CImageEncoder {
 public:
  // What quality 0 stands for.
  static constexpr int kDefaultQuality = 60;
  // AOM's speed setting as libavif maps it (0 slowest, 10 fastest); see the README for the
  // measurements it was chosen by.
  static constexpr int kSpeed = 8;

  // 1-100 on JPEG's scale: at the same Quality an AVIF picture is about as faithful as libjpeg's
  // and much smaller (QuantizerForQuality); 0 keeps the default (60). Values above 100 count as
  // 100.
  void SetQuality(uint32_t quality) { m_quality = quality; }
  // 0-10; for measuring the trade-off, the component keeps kSpeed.
  void SetSpeed(int speed) { m_speed = speed; }

  // The quantizer (0 best to 63 worst) a quality stands for: 23 at 80, 0 at 100.
  static int QuantizerForQuality(uint32_t quality);

 protected:
  void EncodeBody(const CImageBitmap& bitmap, CDataSink& sink) override;

 private:
  uint32_t m_quality = 0;
  int m_speed = kSpeed;
};
