#pragma once

#include <cstdint>

#include "decoders/image_decoder.h"

// Windows metafiles (plain or placeable) and enhanced metafiles, told apart by the source name
// (".EMF" anywhere in it means enhanced), played by our own metafile player onto a white canvas
// of the size the header gives at 96 pixels per inch. The result has 32 bits with opaque
// alpha, or 8 bits with the metafile's own palette when it has one of 1-255 entries and the
// request is 0.
class CWMFDecoder : public CImageDecoder {
 public:
  // The canvas size the header gives, for the measuring path; false (sizes untouched) when the
  // input is not a metafile of the kind its name says.
  static bool MeasureSize(CDataSource& source, int32_t& width, int32_t& height);

 protected:
  void DecodeBody(CImageBitmap& bitmap, fw::HeapBlock& auxiliary, int& bpp,
                  CDataSource& source) override;
};
