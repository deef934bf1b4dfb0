#pragma once

#include <cstdint>

#include "decoders/image_decoder.h"
#include "decoders/tiff_memory_client.h"
#include "decoders/tiff_sample_converter.h"

// TIFF pictures through libtiff, read in place from the source's current position to the end of
// the input (so the TIFF preview of an EPS file decodes once the source stands at the preview).
//
// Untiled single-sample pictures of 1, 2, 4 or 8 bits decode to palette bitmaps (1 bit for
// bilevel pictures, 8 bits otherwise) unless 32 bits are requested. Floating-point grey and RGB
// samples, CIE L*a*b* of every TIFF encoding and 16-bit CMYK are read as plain samples and
// converted here (tiff_sample_converter.h) into a 32-bit bitmap. Everything else goes through
// libtiff's RGBA interface into a 32-bit bitmap. Both 32-bit paths set the alpha flag when the
// picture has an alpha channel. LZW-compressed pictures are refused with the LZW notice under code
// 12 unless LZW decoding is switched on (FRAMEWRIGHT_DECODE_LZW=1); then libtiff decodes them like
// any other. Classic TIFF and BigTIFF are read alike.
class CTIFFDecoder : public CImageDecoder {
 public:
  // The picture's size from the source's current position; multi-sample, deeper than 8-bit and
  // tiled pictures are measured through the RGBA interface unless their samples are converted
  // here. Returns false, with width and height 0, when libtiff cannot open the data or cannot
  // start the RGBA interface; never throws.
  bool MeasureSize(CDataSource& source, int32_t& width, int32_t& height);

  // How the bitmap of the last decode still has to be turned to stand upright, numbered like the
  // Orientation tag (1-8; 1 when it is upright already or the tag is missing or out of range).
  // The RGBA path's bitmap is partly turned already, see DecodeTIFF; the others are as stored.
  int Orientation() const { return m_orientation; }

 protected:
  void DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                  CDataSource& source) override;
  // Chooses between the palette path and the RGBA path for the opened picture.
  virtual void DecodeTIFF(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                          CDataSource& source, TIFF* tiff);

 private:
  void DoLoColor(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp, TIFF* tiff);
  void DecodeRGBA(CImageBitmap& bitmap, int& bpp, TIFF* tiff);
  void DecodeSamples(CImageBitmap& bitmap, int& bpp, TIFF* tiff,
                     const fw::TiffSampleFormat& format);

  int m_orientation = 1;
};
