#pragma once

#include <cstdint>

#include "decoders/image_decoder.h"

// GIF pictures through giflib: the first image of the file composited onto its logical screen,
// as Pillow, ImageMagick and browsers show a GIF that is not animated. Later images are not
// read. The result is 8-bit palette indices, or 32 bits when 32 is requested; the colour table
// is the first image's local map when it has one, else the global map.
//
// The picture is the logical screen, except that a screen side shorter than the image's grows to
// the image's extent; an image that reaches past the screen's edges is clipped there (see
// PictureSide in the source). Pixels the image does not cover take
// its transparent index when it has one, else the background index. At 32 bits the transparent
// index gives alpha 0, and the alpha flag is set when some pixel is transparent; the 8-bit result
// keeps its indices and an opaque colour table, as a PNG palette picture's does.
//
// The framework measures GIF files with MeasureSize; it loads them through this class only when
// LZW decoding is switched on (FRAMEWRIGHT_DECODE_LZW=1), and refuses them with the LZW notice
// otherwise.
class CGIFDecoder : public CImageDecoder {
 public:
  // Reads the signature, the screen descriptor and the records up to the first image descriptor
  // from the source's current position, and gives the size of the picture a decode makes: the
  // screen's, grown for the first image as DecodeBody grows it (the screen's alone when no image
  // descriptor can be read). A file giflib cannot open is reported under code 1.
  void MeasureSize(CDataSource& source, int32_t& width, int32_t& height);

 protected:
  void DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                  CDataSource& source) override;
};
