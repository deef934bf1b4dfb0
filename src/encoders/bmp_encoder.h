#pragma once

#include "encoders/image_encoder.h"

// Uncompressed Windows BMP with a 40-byte info header: 24-bit for 32-bit bitmaps (alpha is
// dropped), 1- and 8-bit with their colour tables.
class CBMPEncoder : public CImageEncoder {
 protected:
  void EncodeBody(const CImageBitmap& bitmap, CDataSink& sink) override;
};
