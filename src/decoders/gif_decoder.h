#pragma once

#include <cstdint>

#include "decoders/image_decoder.h"

// GIF pictures through giflib. Every image of the file is drawn over the previous ones onto one
// screen of 8-bit palette indices (transparency and disposal are not applied); the colour table is
// the last image's local map when it has one, else the global map. A request of 32 converts the
// result to 32 bits.
//
// The framework measures GIF files with MeasureSize; it loads them through this class only when
// LZW decoding is switched on (FRAMEWRIGHT_DECODE_LZW=1), and refuses them with the LZW notice
// otherwise.
class CGIFDecoder : public CImageDecoder {
 public:
  // Reads the signature and the screen descriptor from the source's current position and gives
  // the screen's width and height. A file giflib cannot open is reported under code 1; the end
  // of the input under code 11.
  void MeasureSize(CDataSource& source, int32_t& width, int32_t& height);

 protected:
  void DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                  CDataSource& source) override;
};
