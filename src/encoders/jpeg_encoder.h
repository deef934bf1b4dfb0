#pragma once

#include <memory>

#include "encoders/image_encoder.h"

namespace fw {
struct JpegCompression;
}

// Baseline JFIF through libjpeg: 32-bit bitmaps (blue, green, red; alpha is dropped), float DCT,
// the library's default 2x2 chroma subsampling. The bitmap's colour profile, when it is an RGB one,
// is embedded in APP2 markers. One compression object serves every encoding of this encoder and
// stays usable after a failure.
class CJPEGEncoder : public CImageEncoder {
 public:
  CJPEGEncoder();
  ~CJPEGEncoder() override;
  CJPEGEncoder(const CJPEGEncoder&) = delete;
  CJPEGEncoder& operator=(const CJPEGEncoder&) = delete;

  // 1-100; 0 keeps the library's default (75).
  void SetQuality(int quality) { m_quality = quality; }
  // Huffman tables computed for the picture instead of the standard ones.
  void SetOptimize(bool optimize) { m_optimize = optimize; }
  // The library's input smoothing, 0 (none) to 100.
  void SetSmoothing(int smoothing) { m_smoothing = smoothing; }

 protected:
  void EncodeBody(const CImageBitmap& bitmap, CDataSink& sink) override;

 private:
  std::unique_ptr<fw::JpegCompression> m_library;
  int m_quality = 0;
  bool m_optimize = false;
  int m_smoothing = 0;
};
